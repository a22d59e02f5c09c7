#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Evenset need,
# when any of them is missing.
set -euo pipefail

packages=(
  cmake g++ ninja-build pkg-config ccache git lld
  juce-modules-source
  libflac-dev libmpg123-dev zlib1g-dev libpng-dev libjpeg-dev libcurl4-openssl-dev
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
  libmp3lame0 fonts-inter
  libgtest-dev libebur128-dev libssl-dev openssl clang libclang-rt-dev
  sox flac lame ffmpeg xvfb xauth imagemagick xdotool x11-utils zenity openbox wmctrl
  stress-ng python3-fusepy
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get -o DPkg::Lock::Timeout=600 update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
fi
