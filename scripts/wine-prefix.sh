#!/usr/bin/env bash
# Makes the private, headless Wine prefix the tests run in (once per build folder).
set -euo pipefail
prefix="$1"
export WINEPREFIX="$prefix" WINEDEBUG=-all
if [ ! -f "$prefix/.qantrel-ready" ]; then
    mkdir -p "$prefix"
    # No Mono or Gecko: the tests need neither, and there is no network to fetch them.
    WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i </dev/null >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
    wineserver -w
    touch "$prefix/.qantrel-ready"
fi
