#!/usr/bin/env bash
# Remakes the sample data's binary files after a release build: each scene description
# (NAME.p3d.txt makes NAME.p3d, NAME.anj.txt makes NAME.anj) with the scene-file writer, and
# each walk-area outline of a place (NAME_outline.txt makes NAME.map) with walkarea.
set -euo pipefail
cd "$(dirname "$0")"
writer=${1:-../build/release/bin/p3d_writer}
walkarea=${2:-$(dirname "$writer")/walkarea}
find . -name '*.p3d.txt' -o -name '*.anj.txt' | sort | while read -r src; do
    "$writer" "$src" "${src%.txt}"
done
find ./Track* -name '*_outline.txt' | sort | while read -r src; do
    "$walkarea" build "$src" "${src%_outline.txt}.map"
done
