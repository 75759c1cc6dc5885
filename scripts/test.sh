#!/usr/bin/env bash
# The test command: installs what is missing, builds QANTREL.DLL, the stand-ins and the
# test programs, and runs every test (the DLL under Wine, the text rules natively).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QANTREL_BUILD:-$root/build}"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-mingw.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" -- --no-print-directory >/dev/null

export WINEPREFIX="$build/wineprefix"
"$root/scripts/wine-prefix.sh" "$WINEPREFIX"
# One persistent wineserver for the whole run; its helpers must not hold ctest's pipes.
wineserver -p </dev/null >/dev/null 2>&1
WINEDEBUG=-all wine cmd /c exit </dev/null >/dev/null 2>&1 || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

cd "$build"
ctest --output-on-failure -j"$(nproc)" "$@"
