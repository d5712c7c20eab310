#!/usr/bin/env bash
# Seeds for the mpeg target: the shared MP3 fixtures and short files made by
# lame at MPEG 1, 2 and 2.5 rates, constant and variable bit rate, with and
# without tags. Usage: mpeg.sh OUTDIR
set -eu
out=$1 fixtures=${MELLIX_FIXTURES:-$(dirname "$0")/../../../shared/fixtures}
mkdir -p "$out"
cp "$fixtures"/mp3/*.mp3 "$out"/ 2>/dev/null || true
wav=$(mktemp --suffix=.wav)
trap 'rm -f "$wav"' EXIT
sox -n -r 44100 -c 2 -b 16 "$wav" synth 0.2 sine 440 2>/dev/null
lame --quiet -b 128 "$wav" "$out/cbr128.mp3" || true
lame --quiet -V 5 "$wav" "$out/vbr-xing.mp3" || true
lame --quiet -t -b 64 "$wav" "$out/no-info-frame.mp3" || true
lame --quiet -b 32 --resample 22.05 -m m "$wav" "$out/mpeg2-mono.mp3" || true
lame --quiet -b 8 --resample 8 "$wav" "$out/mpeg25.mp3" || true
lame --quiet -b 128 --tt Title --ta Artist --add-id3v2 "$wav" "$out/tagged.mp3" || true
ffmpeg -v quiet -y -f lavfi -i sine=d=0.2 -c:a mp2 -b:a 64k "$out/layer2.mp2" || true
