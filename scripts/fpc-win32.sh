#!/usr/bin/env bash
# A Free Pascal compiler for win32 with its run-time library, for the Delphi-dialect test
# host: Debian's i386 compiler (unpacked, not installed: installing it would remove the
# amd64 compilers) and the win32 RTL built from Debian's Free Pascal sources. Made once in
# the folder given (default /opt/qantrel/fpc-win32); quick and quiet when it is there.
set -euo pipefail
dest="${1:-/opt/qantrel/fpc-win32}"
[ -x "$dest/ppc386" ] && [ -f "$dest/units/i386-win32/windows.ppu" ] && exit 0

version="$(fpc -iV)"  # the version of the installed Free Pascal and its sources
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
apt-get download "fp-compiler-$version:i386" >/dev/null 2>&1 || {
    echo "fpc-win32: cannot download fp-compiler-$version:i386" >&2; exit 1; }
dpkg-deb -x fp-compiler-"$version"_*_i386.deb root
ppc386="$work/root/usr/lib/i386-linux-gnu/fpc/$version/ppc386"

cp -r "/usr/share/fpcsrc/$version/rtl" .
# Debian's sources lack the list of the i386 include files the win32 makefile wants.
incs=$(cd rtl/i386 && ls *.inc | sed 's/\.inc$//' | tr '\n' ' ')
printf 'CPUNAMES=%s\nCPUINCNAMES=$(addsuffix .inc,$(CPUNAMES))\n' "$incs" > rtl/i386/makefile.cpu
(cd rtl/win32 && fpcmake -Twin32 >/dev/null && make all OS_TARGET=win32 CPU_TARGET=i386 FPC="$ppc386" >build.log 2>&1) || {
    tail -20 rtl/win32/build.log >&2; echo "fpc-win32: building the win32 RTL failed" >&2; exit 1; }

mkdir -p "$dest"
cp "$ppc386" "$dest/ppc386"
rm -rf "$dest/units"
cp -r rtl/units "$dest/units"
