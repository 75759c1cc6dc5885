#!/usr/bin/env bash
# The call-overhead benchmark under Wine: scripts/bench.sh [iterations per batch].
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QANTREL_BUILD:-$root/build}"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-mingw.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target qantrel_bench -j"$(nproc)" >/dev/null
export WINEPREFIX="$build/wineprefix"
"$root/scripts/wine-prefix.sh" "$WINEPREFIX"
cd "$build/bin"
"$root/tests/wine-run.sh" qantrel_bench.exe "${1:-500}"
wineserver -k >/dev/null 2>&1 || true
