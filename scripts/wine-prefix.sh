#!/usr/bin/env bash
# Makes the private, headless Wine prefix the tests run in (once per build folder).
set -euo pipefail
prefix="$1"
# Made under a Simplified Chinese locale: a prefix made under another keeps Western
# interface fonts, which show even code page 936 as empty squares.
export WINEPREFIX="$prefix" WINEDEBUG=-all LC_ALL=zh_CN.UTF-8
if [ ! -f "$prefix/.qantrel-ready" ]; then
    mkdir -p "$prefix"
    # No Mono or Gecko: the tests need neither, and there is no network to fetch them.
    WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i </dev/null >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
    wineserver -w
    touch "$prefix/.qantrel-ready"
fi
