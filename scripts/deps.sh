#!/usr/bin/env bash
# Installs the Debian packages the build and tests need; calls apt-get only when one is missing.
set -euo pipefail

PACKAGES=(
  cmake pkg-config g++ ccache clang libclang-rt-14-dev python3
  libsdl2-dev libsdl2-ttf-dev libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  libopenal-dev libsndfile1-dev
  libpng-dev libjpeg-dev libtiff-dev libwebp-dev zlib1g-dev libminizip-dev
  libtinyxml2-dev libxxhash-dev uthash-dev libglm-dev
  libfreetype-dev libfontconfig-dev libchipmunk-dev libcairo2-dev
  fonts-dejavu-core fonts-comfortaa fonts-wqy-microhei
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdg-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
