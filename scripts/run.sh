#!/usr/bin/env bash
# Builds the game and runs the sample data: in a window, or headless when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)"
exec build/release/bin/veskar "$@"
