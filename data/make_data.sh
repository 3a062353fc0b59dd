#!/usr/bin/env bash
# Remakes the sample data's binary files after a release build: the binary scene files from
# their descriptions (NAME.p3d.txt makes NAME.p3d, NAME.anj.txt makes NAME.anj) with the
# scene-file writer, the circuit Track01 (track01.p3d and kerb.tga) with track_gen, the
# looping sounds and the footstep with the WAV writer, the door sound with door_sound,
# Track01's intro film with film_maker,
# the font font_base (fonts/font_base.tga) with font_maker,
# and each walk-area outline of a place (NAME_outline.txt makes NAME.map) with walkarea.
set -euo pipefail
cd "$(dirname "$0")"
bin=${1:-../build/release/bin}
[ -d "$bin" ] || bin=$(dirname "$bin") # a path to p3d_writer itself names its folder
find . -name '*.p3d.txt' -o -name '*.anj.txt' | sort | while read -r src; do
    "$bin/p3d_writer" "$src" "${src%.txt}"
done
"$bin/track_gen" Track01/static
mkdir -p sound
"$bin/wav_writer" engine sound/engine.wav
"$bin/wav_writer" skid sound/skid.wav
mkdir -p sound/steps
"$bin/wav_writer" step sound/steps/step.wav
mkdir -p sound/doors
"$bin/door_sound" sound/doors/snd_s1_2t.mp3
mkdir -p Track01/extras
"$bin/film_maker" Track01/extras/intro.avi 1E3C78 C8A028 288C3C
find ./Track* -name '*_outline.txt' | sort | while read -r src; do
    "$bin/walkarea" build "$src" "${src%_outline.txt}.map"
done
mkdir -p fonts
"$bin/font_maker" fonts/font_base.tga
