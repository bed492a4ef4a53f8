#!/usr/bin/env bash
# Installs the Debian packages the program, its tests and its desktop tests need,
# skipping those already installed.
set -euo pipefail

packages=(
    cmake make g++ qt6-base-dev libqt6svg6 qt6-translations-l10n fonts-liberation2
    xvfb xdotool python3-xlib x11-utils imagemagick
    dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0
    appstream desktop-file-utils
    clang libclang-rt-14-dev
    time
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
