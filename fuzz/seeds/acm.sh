#!/usr/bin/env bash
# Seeds for the acm target: the format chunk and the data of every wav seed,
# one after the other. Usage: acm.sh OUTDIR
set -eu
out=$1 here=$(dirname "$0")
wavs=$(mktemp -d)
trap 'rm -rf "$wavs"' EXIT
"$here/wav.sh" "$wavs"
mkdir -p "$out"
python3 - "$wavs" "$out" <<'PY'
import os, struct, sys
src, out = sys.argv[1:]
for name in sorted(os.listdir(src)):
    data = open(os.path.join(src, name), "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        continue
    at, fmt, pcm = 12, None, None
    while at + 8 <= len(data):
        cid, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if cid == b"fmt ": fmt = body if len(body) >= 18 else body + b"\0" * (18 - len(body))
        if cid == b"data": pcm = body
        at += 8 + size + (size & 1)
    if fmt and pcm is not None:
        open(os.path.join(out, name + ".acm"), "wb").write(fmt + pcm[:16384])
PY
