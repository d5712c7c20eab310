#!/usr/bin/env bash
# Seeds for the apetag target: the last 8 KiB of every APE and MP3 fixture
# (where their tags are), and tags of both versions written by mutagen, one
# followed by an ID3v1 tag. Usage: apetag.sh OUTDIR
set -eu
out=$1 fixtures=${MELLIX_FIXTURES:-$(dirname "$0")/../../../shared/fixtures}
mkdir -p "$out"
for f in "$fixtures"/ape/*.ape "$fixtures"/ape/gen/*.ape "$fixtures"/mp3/ape*.mp3; do
  [ -f "$f" ] && tail -c 8192 "$f" >"$out/$(basename "$f")"
done
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
def tag(items, version, header=True):
    body = b"".join(struct.pack("<II", len(v), flags) + k + b"\0" + v for k, v, flags in items)
    size = len(body) + 32
    flags = 0x80000000 if header else 0
    head = b"APETAGEX" + struct.pack("<IIII", version, size, len(items), flags | 0x20000000) + b"\0" * 8
    foot = b"APETAGEX" + struct.pack("<IIII", version, size, len(items), flags) + b"\0" * 8
    return (head if header else b"") + body + foot
items = [(b"Title", "Ünïcode ✓".encode(), 0), (b"Artist", b"A\0B", 0), (b"Cover Art (Front)", b"x.jpg\0\xff\xd8", 2),
         (b"Track", b"3/12", 0), (b"Year", b"1999", 0), (b"Link", b"http://x", 4)]
open(f"{out}/v2.bin", "wb").write(b"\0" * 64 + tag(items, 2000))
open(f"{out}/v1.bin", "wb").write(b"\0" * 64 + tag([(b"Title", b"caf\xe9", 0)], 1000, header=False))
open(f"{out}/v2-id3v1.bin", "wb").write(tag(items[:2], 2000) + b"TAG" + b"\0" * 125)
PY
