#!/usr/bin/env bash
# Installs the Debian packages the program, its tests and its desktop tests need,
# skipping those already installed.
#   scripts/install-deps.sh            what the Linux build and its tests need, the Debian
#                                      package's tools (dpkg-shlibdeps, lintian) among them,
#                                      and debootstrap, which makes the Debian root the
#                                      package is tried out on
#   scripts/install-deps.sh --windows  that, and what the Windows build needs: the mingw-w64
#                                      cross compiler, Wine to run its tests, what unpacks and
#                                      builds Qt's source, packs the archive and makes the
#                                      installer (NSIS) (scripts/windows.sh)
set -euo pipefail

packages=(
    cmake make g++ qt6-base-dev libxcb1-dev qt6-translations-l10n fonts-liberation2 librsvg2-bin
    xvfb xdotool python3-xlib x11-utils imagemagick twm
    dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0
    appstream desktop-file-utils
    dpkg-dev lintian
    clang libclang-rt-dev clang-format-19 clang-tidy-19
    time
    debootstrap fontconfig
    acl dosfstools fusefat
)
if [ "${1:-}" = --windows ]; then
    packages+=(g++-mingw-w64-x86-64-posix wine64 xz-utils zip unzip ninja-build nsis python3-fonttools)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
# another install on the machine may hold dpkg's lock for a while: wait for it
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 update -q
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
