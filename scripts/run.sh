#!/usr/bin/env bash
# Builds the game and runs the sample data: in a window, or headless when there is no display.
# Arguments go to veskar; without any, "-w" is given, which skips the start-up dialog and opens
# a 640 x 480 window. Run "scripts/run.sh --dialog" to get the dialog instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)" --target veskar renkor3d sample_data
# The game reads its data from the working directory and writes System.gsc and its logs there:
# the build's copy of data/ keeps the source tree clean.
cd build/release/data
# Without a display nobody can close the window: the run ends after 700 frames (10 seconds of
# the sample's 70 frames per second) unless VESKAR_CLOSE_AFTER_FRAME says otherwise.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ -n "${VESKAR_HEADLESS:-}" ]; then
    export VESKAR_CLOSE_AFTER_FRAME=${VESKAR_CLOSE_AFTER_FRAME:-700}
    echo "run.sh: no display, running headless; the game closes after frame $VESKAR_CLOSE_AFTER_FRAME"
fi
if [ "${1:-}" = "--dialog" ]; then
    shift
    exec ../bin/veskar "$@"
fi
[ $# -eq 0 ] && set -- -w
exec ../bin/veskar "$@"
