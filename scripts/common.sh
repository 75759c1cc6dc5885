# Shared by the scripts: the folders, configuring and building, and a Wine session.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QANTREL_BUILD:-$root/build}"

# Installs what is missing, configures the cross build and builds the given targets
# (all of them when none is given).
build_targets() {
    "$root/scripts/setup.sh"
    cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-mingw.cmake" \
          -DCMAKE_BUILD_TYPE=Release >/dev/null
    local targets=()
    for t in "$@"; do targets+=(--target "$t"); done
    cmake --build "$build" "${targets[@]}" -j"$(nproc)" -- --no-print-directory >/dev/null
}

# The private headless prefix and one persistent wineserver for the whole script, warmed
# up with its helpers' output away from our pipes; ended when the script exits.
start_wine() {
    export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
    "$root/scripts/wine-prefix.sh" "$WINEPREFIX"
    wineserver -p </dev/null >/dev/null 2>&1
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
    trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
}
