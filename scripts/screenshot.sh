#!/usr/bin/env bash
# Screenshots of an interactive backup under Xvfb with a CJK font: the progress window
# showing a message, then the result box. On a Simplified Chinese system (code page 936),
# qantrel.exe answered by the inspector: docs/images/progress.png and result.png. On a
# Western one (1252), whose tools library writes its messages in 1252 (the inspector's are
# Chinese), the scripted stand-in with a French message: progress-1252.png and result-1252.png.
set -euo pipefail
source "$(dirname "$0")/common.sh"
out="$root/docs/images"
build_targets qantrel_toolkit qantrel_scene
mkdir -p "$out"

# A prefix of its own with Wine's X11 driver (the test prefix uses the null driver), made
# under a Simplified Chinese locale: a prefix made under another stores the interface fonts
# with a Western character set, and even 936 then shows empty squares.
export WINEPREFIX="$build/wineprefix-x11" WINEDEBUG=-all
display=:77
Xvfb "$display" -screen 0 800x450x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'wineserver -k >/dev/null 2>&1 || true; kill $xvfb 2>/dev/null || true' EXIT
export DISPLAY="$display"
sleep 1
if [ ! -f "$WINEPREFIX/.qantrel-ready-zh_CN" ]; then
    rm -rf "$WINEPREFIX"
    LC_ALL=zh_CN.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
    # No window manager runs under Xvfb: Wine draws the title bars itself.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.qantrel-ready-zh_CN"
fi

# A Western system draws Chinese with the East Asian font its interface fonts link to, as
# Windows does with its own; here the CJK font the setup installs. Wine writes its own links
# when the code page changes, so ours go in under the locale of the run that follows.
link_cjk_font() {
    local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
    for face in "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma" "Microsoft Sans Serif" "System" "Segoe UI"; do
        LC_ALL="$1" wine reg add "$key" /v "$face" /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f \
            >/dev/null 2>&1
    done
}

# One backup under a locale (its command follows): the progress window 4 s in, the result
# box once it is up.
shoot() {
    local locale="$1" suffix="$2"
    shift 2
    link_cjk_font "$locale"
    (LC_ALL="$locale" "$@" >/dev/null 2>&1) &
    local backup=$!
    sleep 4
    import -window root "$build/progress-full.png"
    sleep 12
    import -window root "$build/result-full.png"
    wineserver -k >/dev/null 2>&1 || true
    wait "$backup" 2>/dev/null || true
    # Cut each window out of the black screen around it.
    for shot in progress result; do
        convert "$build/$shot-full.png" -fuzz 2% -trim +repage -bordercolor black -border 4 "$out/$shot$suffix.png"
    done
    echo "wrote $out/progress$suffix.png and $out/result$suffix.png"
}

cd "$build/kit"
QANTREL_PASSWORD=demo QANTREL_INSPECT_ANSWER=yes QANTREL_INSPECT_DELAY_MS=5000 \
QANTREL_INSPECT_LOG="$build/screenshot-inspector.log" \
    shoot zh_CN.UTF-8 "" wine qantrel.exe backup --db-dir 'C:\DEMO' --db-file sales.db --user dba --interactive
cd "$build/bin"
shoot en_US.UTF-8 -1252 wine qantrel_scene.exe "Sauvegarde de « sales.db » en cours…"
