#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian machine (as root).
# Quick and quiet when everything is already there.
set -euo pipefail

packages=(cmake make g++-mingw-w64-i686 binutils-mingw-w64-i686 googletest clang
          libclang-rt-dev wine wine32:i386 zip fp-compiler xvfb xauth fonts-wqy-microhei
          imagemagick lld llvm fpc-source fp-utils locales prometheus
          prometheus-node-exporter python3-yaml chromium)  # chromium: the report, headless
packages+=(clang-format-14)  # scripts/format.sh

# The Unix locales the screenshots run under: Wine reads a program's command line by the
# locale's character set, so a text beyond ASCII needs the locale itself (the tests need
# none: Wine takes the code page from the locale's name).
make_locales() {
    for name in zh_CN en_US; do
        locale -a 2>/dev/null | grep -qix "$name.utf8" && continue
        [ "$(id -u)" -eq 0 ] || { echo "missing locale $name.UTF-8 (run as root to make it)" >&2; return; }
        localedef -i "$name" -f UTF-8 "$name.UTF-8"
    done
}

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    make_locales
    # The win32 Free Pascal for the Delphi-dialect test host, made once per machine.
    [ "$(id -u)" -eq 0 ] && exec "$(dirname "$0")/fpc-win32.sh"
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
fi
echo "installing: ${missing[*]}"
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
make_locales
exec "$(dirname "$0")/fpc-win32.sh"
