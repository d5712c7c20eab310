#!/usr/bin/env bash
# Seeds for the asf target: the first 16 KiB of every WMA fixture and of
# files ffmpeg writes with metadata. Usage: asf.sh OUTDIR
set -eu
out=$1 fixtures=${MELLIX_FIXTURES:-$(dirname "$0")/../../../shared/fixtures}
mkdir -p "$out"
for f in "$fixtures"/wma/*.wma; do [ -f "$f" ] && head -c 16384 "$f" >"$out/$(basename "$f")"; done
for codec in wmav1 wmav2; do
  ffmpeg -v quiet -y -f lavfi -i sine=d=0.1 -c:a $codec -b:a 32k -metadata title=Title -metadata artist=Artist \
    -metadata album=Album -metadata genre=Genre -metadata track=4 -metadata date=2004 "$out/$codec.wma" || true
  [ -f "$out/$codec.wma" ] && head -c 16384 "$out/$codec.wma" >"$out/$codec.head" && rm "$out/$codec.wma"
done
