#!/usr/bin/env bash
# Synthesizes the demo clip: a short plucked melody over a soft bass, 16-bit
# stereo 44.1 kHz, about six seconds.   make-demo.sh OUT.wav
set -euo pipefail
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
melody=(E4 G4 A4 B4 D5 B4 A4 G4 E4 G4 A4 E5 D5 B4 A4 G4)
bass=(E2 E2 C2 C2 G2 G2 D2 D2)
i=0
for n in "${melody[@]}"; do
  sox -n -r 44100 -b 16 -c 1 "$work/m$(printf %02d $i).wav" synth 0.36 pluck "$n" fade 0 0.36 0.12 vol 0.6
  i=$((i + 1))
done
i=0
for n in "${bass[@]}"; do
  sox -n -r 44100 -b 16 -c 1 "$work/b$(printf %02d $i).wav" synth 0.72 sine "$n" fade 0.02 0.72 0.2 vol 0.35
  i=$((i + 1))
done
sox "$work"/m*.wav "$work/melody.wav"
sox "$work"/b*.wav "$work/bass.wav"
# Melody a little to the right, bass a little to the left.
sox "$work/melody.wav" "$work/melody2.wav" remix 1v0.7 1v1.0
sox "$work/bass.wav" "$work/bass2.wav" remix 1v1.0 1v0.7
sox -m "$work/melody2.wav" "$work/bass2.wav" -b 16 "$out" reverb 30 norm -3 fade 0 0 0.8
