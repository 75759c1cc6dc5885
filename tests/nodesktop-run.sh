#!/bin/sh
# Runs a cross-built test program under Wine as on a machine with no desktop to draw on: the
# X11 driver with DISPLAY unset, where no window can be created (as for a service, or a task
# run while nobody is logged on). Its prefix is a copy of the build's headless one, made once,
# with its own wineserver, which ends with the program.
set -e
: "${WINEPREFIX:=$(cd "$(dirname "$0")/.." && pwd)/build/wineprefix}"
prefix="$WINEPREFIX-nodisplay"
if [ ! -f "$prefix/.qantrel-ready" ]; then
    rm -rf "$prefix.new"
    cp -a "$WINEPREFIX" "$prefix.new"
    sed -i 's/^"Graphics"="null"$/"Graphics"="x11"/' "$prefix.new/user.reg"
    grep -q '^"Graphics"="x11"$' "$prefix.new/user.reg"
    rm -rf "$prefix"
    mv "$prefix.new" "$prefix"
fi
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX="$prefix" QANTREL_NO_DESKTOP=1
status=0
"$(dirname "$0")/wine-run.sh" "$@" || status=$?
wineserver -k >/dev/null 2>&1 || true
exit $status
