#!/usr/bin/env bash
# Seeds for the toc target: READ TOC replies (format 0, block addresses) of
# audio discs, a mixed disc, the largest disc and a disc starting past track 1.
# Usage: toc.sh OUTDIR
set -eu
out=$1
mkdir -p "$out"
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
def reply(first, tracks, lead_out, data_tracks=()):
    d = b""
    for i, start in enumerate(tracks):
        n = first + i
        d += struct.pack(">BBBBI", 0, 0x14 if n in data_tracks else 0x10, n, 0, start)
    d += struct.pack(">BBBBI", 0, 0x10, 0xAA, 0, lead_out)
    return struct.pack(">HBB", len(d) + 2, first, first + len(tracks) - 1) + d
open(f"{out}/audio.bin", "wb").write(reply(1, [0, 15000, 30000, 47000], 61000))
open(f"{out}/mixed.bin", "wb").write(reply(1, [0, 20000], 40000, data_tracks=(1,)))
open(f"{out}/full.bin", "wb").write(reply(1, [i * 3000 for i in range(99)], 99 * 3000 + 100))
open(f"{out}/late.bin", "wb").write(reply(5, [100, 9000], 12000))
PY
