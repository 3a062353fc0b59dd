#!/usr/bin/env bash
# Remakes the sample data's binary files after a release build: the binary scene files from
# their descriptions (NAME.p3d.txt makes NAME.p3d, NAME.anj.txt makes NAME.anj) with the
# scene-file writer, the circuit Track01 (track01.p3d and kerb.tga) with track_gen, the
# looping sounds, the footstep and the ring's sounds with the WAV writer, the door sound with
# door_sound, Track01's intro film with film_maker,
# the fonts font_base (fonts/font_base.tga) and sysfont (mpx/extras/sysfont.tga) with font_maker,
# the F1 help screen (info.bmp, from info.txt) with help_card,
# each walk-area outline of a place (NAME_outline.txt makes NAME.map) with walkarea, and
# Track02's speech with espeak-ng and lame when both are installed.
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
# Track02's draught in the Hall: the skid's hiss.
"$bin/wav_writer" skid sound/hall_draught.wav
mkdir -p sound/steps
"$bin/wav_writer" step sound/steps/step.wav
mkdir -p sound/doors
"$bin/door_sound" sound/doors/snd_s1_2t.mp3
"$bin/door_sound" sound/doors/snd_s1_2s.mp3
# The inventory ring's eight sounds: turning left and right, opening, closing, selecting,
# deselecting, a combination made and one refused.
mkdir -p sound/ring
i=0
for name in left right open close select deselect combined refused; do
    "$bin/wav_writer" chime $((440 + 110 * i)) sound/ring/ring_$name.wav
    i=$((i + 1))
done
mkdir -p Track01/extras
"$bin/film_maker" Track01/extras/intro.avi 1E3C78 C8A028 288C3C
find ./Track* -name '*_outline.txt' | sort | while read -r src; do
    "$bin/walkarea" build "$src" "${src%_outline.txt}.map"
done
# The speech panel's and icons' picture: image_fixtures' colour bands.
fixtures=$(mktemp -d)
"$bin/image_fixtures" "$fixtures"
mkdir -p Track02/panels
cp "$fixtures/bands.tga" Track02/panels/panel_bands.tga
# Track02's image_data picture (the same bands) and the hero's lip-sync frames.
mkdir -p Track02/images
cp "$fixtures/bands.tga" Track02/images/kit_notice.tga
cp "$fixtures"/mouth0?.tga "$fixtures/mout.tga" mpx/extras/
rm -rf "$fixtures"
mkdir -p fonts
"$bin/font_maker" --height 28 --bold fonts/font_base.tga
# The engine's system font, which the first scene preparation reads from the extras folder.
"$bin/font_maker" --height 14 mpx/extras/sysfont.tga
# The F1 help screen (info.bmp) from its text.
"$bin/help_card" --height 14 info.txt info.bmp
# The guard's line in Track02's intro (its first registered line), with espeak-ng and lame.
if command -v espeak-ng > /dev/null && command -v lame > /dev/null; then
    mkdir -p speech/Track02
    espeak-ng -v en -s 150 -w speech/Track02/Guard0000.wav "Halt! Who comes to the castle?"
    lame --quiet -m m -b 64 speech/Track02/Guard0000.wav speech/Track02/Guard0000.mp3
    rm speech/Track02/Guard0000.wav
fi
