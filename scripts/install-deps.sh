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
# The names are this release's (/etc/os-release): Debian 12 or 13 and later.
set -euo pipefail

case "$(. /etc/os-release && echo "${VERSION_CODENAME:-}")" in
    bookworm)
        # Liberation 2's metrics are fonts-liberation2's; fusefat's fusermount is fuse's
        release=(fonts-liberation2 fuse) ;;
    *)
        # fonts-liberation2 is a dummy from Debian 13 on, and fusermount3 comes with fuse3
        # only, which fusefat merely recommends
        release=(fonts-liberation fuse3) ;;
esac

packages=(
    cmake make g++ qt6-base-dev libxcb1-dev qt6-translations-l10n fonts-dejavu-core librsvg2-bin
    xvfb xdotool python3-xlib x11-utils imagemagick twm
    dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0 orca
    appstream desktop-file-utils
    dpkg-dev lintian
    clang libclang-rt-dev llvm clang-format-19 clang-tidy-19
    time
    debootstrap fontconfig
    acl e2fsprogs dosfstools fusefat
    "${release[@]}"
)
if [ "${1:-}" = --windows ]; then
    packages+=(g++-mingw-w64-x86-64-posix wine64 xz-utils zip unzip ninja-build nsis python3-fonttools)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

export DEBIAN_FRONTEND=noninteractive
sudo=()
# sudo drops the caller's environment: the setting goes with the command
[ "$(id -u)" -eq 0 ] || sudo=(sudo env DEBIAN_FRONTEND=noninteractive)
# another install on the machine may hold dpkg's lock for a while: wait for it
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 update -q
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
# what this script installed, so that it can be removed again (see the README)
# a root made for a build may run this with no HOME set
record=${XDG_CACHE_HOME:-${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}/.cache}/films/installed-packages.txt
mkdir -p "$(dirname "$record")"
printf '%s\n' "${missing[@]}" >> "$record"
