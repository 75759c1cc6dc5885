#!/usr/bin/env bash
# The test command: installs what is missing, builds QANTREL.DLL, the stand-ins, the toolkit
# and the test programs, and runs every test (the DLL under Wine, the text rules natively).
set -euo pipefail
source "$(dirname "$0")/common.sh"
build_targets
start_wine
# The soak and the shards of qantrel.exe's tests run in Wine prefixes of their own, each
# with its own wineserver (use_own_wine_prefix in tests/CMakeLists.txt, which lists them);
# made once per build folder, side by side.
making=()
while read -r own; do
    quietly "$root/scripts/wine-prefix.sh" "$build/wineprefix-$own" &
    making+=("$!")
done <"$build/own-wine-prefixes.txt"
for pid in "${making[@]}"; do wait "$pid"; done
cd "$build"
# Each test has its own time limit (tests/CMakeLists.txt, "How long each test may take").
ctest --output-on-failure -j"$(nproc)" "$@"
