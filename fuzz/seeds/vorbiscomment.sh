#!/usr/bin/env bash
# Seeds for the vorbiscomment target: comment packet bodies (vendor, count,
# "NAME=value" entries, framing bit) with the names a player shows, in UTF-8,
# Latin-1 and with several values per name, and the packets of the Ogg
# fixtures. Usage: vorbiscomment.sh OUTDIR
set -eu
out=$1 fixtures=${MELLIX_FIXTURES:-$(dirname "$0")/../../../shared/fixtures}
mkdir -p "$out"
python3 - "$out" "$fixtures" <<'PY'
import glob, os, struct, sys
out, fixtures = sys.argv[1], sys.argv[2]
def packet(vendor, comments):
    b = struct.pack("<I", len(vendor)) + vendor + struct.pack("<I", len(comments))
    for c in comments: b += struct.pack("<I", len(c)) + c
    return b + b"\x01"
open(f"{out}/utf8.bin", "wb").write(packet(b"Xiph.Org libVorbis I 20200704", [
    "ARTIST=Ёлка".encode(), "album=Άλμπουμ".encode(), "TITLE=曲".encode(), b"GENRE=Rock",
    b"TRACKNUMBER=7", b"DESCRIPTION=note", b"DATE=2001"]))
open(f"{out}/latin1.bin", "wb").write(packet(b"v", [b"ARTIST=caf\xe9", b"ARTIST=second", b"TITLE=", b"=empty"]))
open(f"{out}/none.bin", "wb").write(packet(b"", []))
# The comment packet of each fixture, found by its signature (it fits in the second page).
for path in glob.glob(f"{fixtures}/ogg/*.ogg"):
    data = open(path, "rb").read(65536)
    at = data.find(b"\x03vorbis")
    if at >= 0: open(f"{out}/{os.path.basename(path)}.bin", "wb").write(data[at + 7:at + 7 + 4096])
PY
