#!/usr/bin/env bash
# Builds the distributable zip: QANTREL.DLL, qantrel.h, import libraries, the module
# definition, host-language declarations, qantrel.exe, the request inspector and the guides.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QANTREL_BUILD:-$root/build}"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-mingw.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target dist -j"$(nproc)" >/dev/null
ls -l "$build"/dist/*.zip
