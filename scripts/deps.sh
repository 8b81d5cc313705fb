#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when they are missing.
#   scripts/deps.sh            the Linux build, its tests and the demo
#   scripts/deps.sh windows    the same, and the Windows cross-build with Wine to run it
# Other names on the command line are packages to install as well (bench/run adds its own).
set -euo pipefail

packages=(cmake g++ make qt6-base-dev qt6-serialport-dev libgl-dev
          xvfb xauth trayer xdotool x11-utils imagemagick socat
          clang libclang-rt-14-dev
          qt6-svg-dev dpkg-dev file desktop-file-utils appstream lintian librsvg2-bin)
for group in "$@"; do
    case "$group" in
        windows)
            packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix ninja-build
                       wine wine64 fonts-wine zip unzip xz-utils) ;;
        *) packages+=("$group") ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
