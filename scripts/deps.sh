#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when missing.
# Usage: scripts/deps.sh [run|test]   (test adds the test and benchmark tools)
set -euo pipefail

packages=(build-essential cmake pkg-config
  libsoil-dev libstb-dev libspng-dev libfltk1.3-dev libfontconfig-dev libgl-dev libglu1-mesa-dev libopenmpt-dev libsdl2-dev
  libsystemd-dev libdeflate-dev zlib1g-dev
  libsodium-dev
  fonts-comic-neue fonts-urw-base35)
if [ "${1:-run}" = test ]; then
  packages+=(libgtest-dev libbenchmark-dev clang clang-format libclang-rt-14-dev
    xvfb xauth xdotool x11-utils openbox libosmesa6-dev imagemagick python3 python3-pil fonts-dejavu-core time file
    valgrind dbus-daemon xclip)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
