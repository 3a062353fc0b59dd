#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the game need, when any is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    libsdl2-dev libx11-dev libfreetype-dev fonts-dejavu-core libode-dev
    libsndfile1-dev libmpg123-dev
    libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
    xvfb x11-apps xdotool openbox python3
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
