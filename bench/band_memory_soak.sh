#!/usr/bin/env bash
# Memory of a long circle drive (GAS and the left turn held) on Track01 at 4 band threads
# against one thread: the highest resident size of each run, by /usr/bin/time. The 4-thread
# run must stay within 10 MB of the one-thread run.
#
#   bench/band_memory_soak.sh [BUILD_DIR] [FRAMES]     (build/release, 100000 frames)
set -euo pipefail
build=$(cd "${1:-build/release}" && pwd)
frames=${2:-100000}
limit_kb=$((10 * 1024))

peak_kb() {
    local threads=$1 report
    report=$(mktemp)
    (cd "$build/data" && VESKAR_HEADLESS=1 VESKAR_TICK_PER_FRAME=1 VESKAR_RASTER_THREADS="$threads" \
        VESKAR_CLOSE_AFTER_FRAME="$frames" VESKAR_KEYS="1:200+ 1:203+" \
        /usr/bin/time -v -o "$report" "$build/bin/veskar" -w > /dev/null 2>&1)
    sed -n 's/.*Maximum resident set size (kbytes): //p' "$report"
    rm -f "$report"
}

one=$(peak_kb 1)
four=$(peak_kb 4)
echo "$frames frames: 1 thread $one KB, 4 threads $four KB, difference $((four - one)) KB"
if ((four - one > limit_kb)); then
    echo "4 threads hold more than 10 MB over one thread" >&2
    exit 1
fi
