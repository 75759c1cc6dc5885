#!/usr/bin/env bash
# The test command: installs what is missing, builds QANTREL.DLL, the stand-ins, the toolkit
# and the test programs, and runs every test (the DLL under Wine, the text rules natively).
set -euo pipefail
source "$(dirname "$0")/common.sh"
build_targets
start_wine
# The soak and qantrel.exe's tests run in Wine prefixes of their own, each with its own
# wineserver (use_own_wine_prefix in tests/CMakeLists.txt); made once per build folder.
for own in soak cli; do
    quietly "$root/scripts/wine-prefix.sh" "$build/wineprefix-$own"
done
cd "$build"
ctest --output-on-failure --timeout 900 -j"$(nproc)" "$@"
