#!/usr/bin/env bash
# Installs every Debian package that TalvoUV needs to build, run and test.
# Safe to run again: it returns in seconds when everything is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libwxgtk3.2-dev libwxgtk-gl3.2-1
  liblua5.2-dev lua5.2
  libeigen3-dev libspectra-dev
  libboost-dev libboost-graph-dev
  libsuperlu-dev libsuitesparse-dev libopenblas-dev
  libembree-dev
  zlib1g-dev
  libglu1-mesa-dev freeglut3-dev
  xvfb xauth xz-utils
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
