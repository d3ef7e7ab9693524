#!/usr/bin/env bash
# Installs what the build needs (Debian 12) and configures + builds a tree.
# Usage: scripts/setup.sh BUILD_DIR [cmake options...]
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5opengl5-dev libqt5serialport5-dev
  libgdcm-dev libgdcm-tools zlib1g-dev
  libglew-dev libglm-dev libeigen3-dev cimg-dev libnanoflann-dev
  libgl-dev libgl1-mesa-dri libglx-mesa0 mesa-utils
  googletest libgtest-dev
  xvfb xauth x11-utils libxcb1-dev libx11-dev libxtst-dev
  fonts-dejavu-core
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"; shift
jobs="$(nproc)"
cmake -S "$root" -B "$build" "$@"
cmake --build "$build" -j "$jobs"
