#!/usr/bin/env bash
# Installs the Debian packages the build and tests need; calls apt-get only when one is missing.
set -euo pipefail

PACKAGES=(
  cmake ninja-build pkg-config g++ ccache clang libclang-rt-14-dev lld python3
  libsdl2-dev libsdl2-ttf-dev libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  libopenal-dev libsndfile1-dev libmpg123-dev
  libpng-dev libjpeg-dev libtiff-dev libwebp-dev zlib1g-dev libminizip-dev
  libtinyxml2-dev libxxhash-dev uthash-dev libglm-dev
  libfreetype-dev libfontconfig-dev libharfbuzz-dev libchipmunk-dev libcairo2-dev
  fonts-dejavu-core fonts-comfortaa fonts-wqy-microhei fonts-noto-color-emoji
  libsqlite3-dev libsodium-dev
  libicu-dev unicode-data
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdg-utils
)

# One query for them all: a returning player's start should not wait for one per package.
# Unknown names make dpkg-query fail, and simply do not show as installed.
installed=" $(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null \
  | awk '$2 == "install" && $3 == "ok" && $4 == "installed" { printf "%s ", $1 }' || true) "
missing=()
for p in "${PACKAGES[@]}"; do
  case "$installed" in
    *" $p "*) ;;
    *) missing+=("$p") ;;
  esac
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# apt-get, waiting while another install holds the package manager's lock (./scripts/play and
# ./scripts/test started together, or the system's own updates) instead of failing at once.
# Messages in English so the lock is recognised; any other failure ends the script.
apt_get() {
  local log status said=""
  log="$(mktemp)"
  while :; do
    status=0
    $SUDO env LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>"$log" || status=$?
    if [ "$status" -eq 0 ] || ! grep -qE "Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock" "$log"; then
      cat "$log" >&2
      rm -f "$log"
      return "$status"
    fi
    if [ -z "$said" ]; then
      echo "Another package install is running; waiting for it to finish..."
      said=1
    fi
    sleep 5
  done
}

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi
