#!/usr/bin/env bash
# Screenshots of an interactive backup under Xvfb with a CJK font: the progress window
# showing a message, then the result box. Writes docs/images/progress.png and result.png.
set -euo pipefail
source "$(dirname "$0")/common.sh"
out="$root/docs/images"
build_targets qantrel_toolkit
mkdir -p "$out"

# A prefix of its own with Wine's X11 driver (the test prefix uses the null driver).
export WINEPREFIX="$build/wineprefix-x11" WINEDEBUG=-all
display=:77
Xvfb "$display" -screen 0 800x450x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'wineserver -k >/dev/null 2>&1 || true; kill $xvfb 2>/dev/null || true' EXIT
export DISPLAY="$display"
sleep 1
if [ ! -f "$WINEPREFIX/.qantrel-ready" ]; then
    WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
    # No window manager runs under Xvfb: Wine draws the title bars itself.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.qantrel-ready"
fi

cd "$build/kit"
QANTREL_PASSWORD=demo QANTREL_INSPECT_ANSWER=yes QANTREL_INSPECT_DELAY_MS=5000 \
QANTREL_INSPECT_LOG="$build/screenshot-inspector.log" \
    env LC_ALL=zh_CN.UTF-8 wine qantrel.exe backup --db-dir 'C:\DEMO' --db-file sales.db --user dba --interactive \
    >/dev/null 2>&1 &
sleep 4
import -window root "$build/progress-full.png"
sleep 12
import -window root "$build/result-full.png"
# Cut each window out of the black screen around it.
for shot in progress result; do
    convert "$build/$shot-full.png" -fuzz 2% -trim +repage -bordercolor black -border 4 "$out/$shot.png"
done
echo "wrote $out/progress.png and $out/result.png"
