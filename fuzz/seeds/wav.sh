#!/usr/bin/env bash
# Seeds for the wav target: the shared WAV fixtures and one short file per
# format the converters take, made by sox and ffmpeg. Usage: wav.sh OUTDIR
set -eu
out=$1 fixtures=${MELLIX_FIXTURES:-$(dirname "$0")/../../../shared/fixtures}
mkdir -p "$out"
cp "$fixtures"/wav/*.wav "$out"/ 2>/dev/null || true
tone() { sox -n -r "$1" -c "$2" "${@:4}" "$out/$3" synth 0.05 sine 440 2>/dev/null || true; }
tone 8000 1 pcm8.wav -b 8 -e unsigned-integer
tone 22050 2 pcm16.wav -b 16 -e signed-integer
tone 44100 2 pcm24.wav -b 24 -e signed-integer
tone 44100 1 pcm32.wav -b 32 -e signed-integer
tone 48000 6 pcm16-6ch.wav -b 16 -e signed-integer
tone 8000 1 alaw.wav -e a-law
tone 8000 2 mulaw.wav -e u-law
tone 22050 1 ima-mono.wav -e ima-adpcm
tone 22050 2 ima-stereo.wav -e ima-adpcm
tone 22050 1 ms-mono.wav -e ms-adpcm
tone 44100 2 ms-stereo.wav -e ms-adpcm
tone 44100 1 float.wav -e floating-point
ffmpeg -v quiet -y -f lavfi -i sine=d=0.1 -c:a libmp3lame -b:a 32k -f wav "$out/mp3-in-wav.wav" || true
