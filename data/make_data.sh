#!/usr/bin/env bash
# Remakes the sample data's binary scene files from their descriptions (NAME.p3d.txt makes
# NAME.p3d, NAME.anj.txt makes NAME.anj) with the scene-file writer of the build, and the
# circuit Track01 (track01.p3d and kerb.tga) with the build's track_gen.
set -euo pipefail
cd "$(dirname "$0")"
writer=${1:-../build/release/bin/p3d_writer}
find . -name '*.p3d.txt' -o -name '*.anj.txt' | sort | while read -r src; do
    "$writer" "$src" "${src%.txt}"
done
"$(dirname "$writer")/track_gen" Track01/static
