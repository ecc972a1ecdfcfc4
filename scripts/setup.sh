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
  zlib1g-dev libjpeg62-turbo-dev
  libglu1-mesa-dev freeglut3-dev
  xvfb xauth xz-utils imagemagick
  python3-numpy
  locales
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

# A locale whose decimal separator is a comma, so the tests can show that the number readers and
# writers ignore the process locale.
has_comma_locale() { locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; }

if [ ${#missing[@]} -eq 0 ] && has_comma_locale; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if ! has_comma_locale; then
  echo "Generating the locale de_DE.UTF-8"
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
