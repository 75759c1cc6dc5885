# Shared by the scripts: the folders, configuring and building, and a Wine session.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QANTREL_BUILD:-$root/build}"

# Runs a command with its output held back; on failure shows that output and what failed.
quietly() {
    local out
    if ! out=$("$@" 2>&1); then
        printf '%s\n' "$out" >&2
        echo "$(basename "$0"): failed: $*" >&2
        exit 1
    fi
}

# Installs what is missing, configures the cross build and builds the given targets
# (all of them when none is given).
build_targets() {
    "$root/scripts/setup.sh" || { echo "$(basename "$0"): installing the tools failed" >&2; exit 1; }
    quietly cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-mingw.cmake" \
          -DCMAKE_BUILD_TYPE=Release
    local targets=()
    for t in "$@"; do targets+=(--target "$t"); done
    quietly cmake --build "$build" "${targets[@]}" -j"$(nproc)" -- --no-print-directory
}

# The private headless prefix and one persistent wineserver for the whole script, warmed
# up with its helpers' output away from our pipes; ended when the script exits. A server
# that already runs for the prefix (from an earlier run) serves as well.
start_wine() {
    export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
    quietly "$root/scripts/wine-prefix.sh" "$WINEPREFIX"
    wineserver -p </dev/null >/dev/null 2>&1 || true
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
    trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
}
