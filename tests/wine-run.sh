#!/bin/sh
# Runs a cross-built test program under Wine, headless, in the build's private prefix,
# with the ANSI code page of a Simplified Chinese system (936), or of the system that
# QANTREL_LOCALE names (en_US.UTF-8: 1252, ja_JP.UTF-8: 932, zh_TW.UTF-8: 950,
# ko_KR.UTF-8: 949, hi_IN.UTF-8: 65001). Wine reads the name itself: the Unix locale
# need not be installed.
: "${WINEPREFIX:=$(cd "$(dirname "$0")/.." && pwd)/build/wineprefix}"
export WINEPREFIX
export WINEDEBUG=-all
export LC_ALL="${QANTREL_LOCALE:-zh_CN.UTF-8}"
exec wine "$@"
