#!/usr/bin/env bash
# Runs every fuzz target of a sanitizer build for a fixed time. Usage: fuzz.sh BUILD_DIR SECONDS
set -uo pipefail
build=${1:-build/asan}
seconds=${2:-20}
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

shopt -s nullglob
targets=("$build"/fuzz/*_fuzz)
if [ ${#targets[@]} -eq 0 ]; then
    echo "fuzz: no targets"
    exit 0
fi

run_one() {
    local bin=$1 seconds=$2 src=$3 work=$4
    local name corpus
    name=$(basename "$bin")
    corpus="$work/$name"
    mkdir -p "$corpus"
    if [ -d "$src/fuzz/corpus/$name" ]; then
        cp -r "$src/fuzz/corpus/$name/." "$corpus/"
    fi
    if "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
        -artifact_prefix="$work/$name-" "$corpus" >"$work/$name.log" 2>&1; then
        echo "fuzz $name: ok"
    else
        echo "fuzz $name: FAILED"
        tail -60 "$work/$name.log"
        for a in "$work/$name"-*; do echo "artifact: $a"; xxd "$a" | head -20; done
        return 1
    fi
}
export -f run_one

failed=0
printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$src" "$work" \
    > "$work/summary" || true
cat "$work/summary"
passed=$(grep -c ': ok$' "$work/summary" || true)
failed=$(grep -c ': FAILED$' "$work/summary" || true)
echo "fuzz targets: $passed ok, $failed failed"
[ "$failed" -eq 0 ]
