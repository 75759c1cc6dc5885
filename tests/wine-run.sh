#!/bin/sh
# Runs a cross-built test program under Wine, headless, in the build's private prefix,
# with the ANSI code page of a Simplified Chinese system (936).
: "${WINEPREFIX:=$(cd "$(dirname "$0")/.." && pwd)/build/wineprefix}"
export WINEPREFIX
export WINEDEBUG=-all
export LC_ALL=zh_CN.UTF-8
exec wine "$@"
