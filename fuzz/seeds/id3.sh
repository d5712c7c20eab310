#!/usr/bin/env bash
# Seeds for the id3 target: the shared ID3 fixtures, the first 64 KiB of the
# MP3 fixtures, and tags of every version written by ffmpeg and by hand
# (version 2.2, unsynchronisation, extended header, footer, a SEEK chain).
# Usage: id3.sh OUTDIR
set -eu
out=$1 fixtures=${MELLIX_FIXTURES:-$(dirname "$0")/../../../shared/fixtures}
mkdir -p "$out"
cp "$fixtures"/id3/* "$out"/ 2>/dev/null || true
for f in "$fixtures"/mp3/*.mp3; do [ -f "$f" ] && head -c 65536 "$f" >"$out/$(basename "$f")"; done
for v in 3 4; do
  ffmpeg -v quiet -y -f lavfi -i sine=d=0.05 -c:a libmp3lame -id3v2_version $v -write_id3v1 1 \
    -metadata title=Title -metadata artist=Artist -metadata album=Album -metadata genre=Rock \
    -metadata date=2001 -metadata track=3 -metadata comment=Note "$out/ffmpeg-v2$v.mp3" || true
done
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
def syncsafe(n): return bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])
def frame(fid, body, v):
    size = syncsafe(len(body)) if v == 4 else struct.pack(">I", len(body))
    return fid.encode() + size + b"\0\0" + body
def tag(v, frames, flags=0, footer=False):
    body = b"".join(frames)
    head = b"ID3" + bytes([v, 0, flags]) + syncsafe(len(body))
    return head + body + ((b"3DI" + bytes([v, 0, flags]) + syncsafe(len(body))) if footer else b"")
text = lambda s, enc=0: bytes([enc]) + s
v22 = lambda fid, b: fid.encode() + len(b).to_bytes(3, "big") + b
v1 = b"TAG" + b"Title".ljust(30, b"\0") + b"Artist".ljust(30, b"\0") + b"Album".ljust(30, b"\0") + b"1999" + b"Note".ljust(28, b"\0") + b"\0\x05\x11"
files = {
  "v22.id3": b"ID3\x02\0\0" + syncsafe(30) + v22("TT2", text(b"Title")) + v22("TCO", text(b"(17)")),
  "v23-utf16.id3": tag(3, [frame("TIT2", text("Títle".encode("utf-16"), 1), 3), frame("COMM", b"\0eng\0Note", 3)]),
  "v24-utf8.id3": tag(4, [frame("TIT2", text("Títle".encode(), 3), 4), frame("TDRC", text(b"2004-01-01"), 4)]),
  "v23-unsync.id3": tag(3, [frame("TIT2", text(b"\xff\x00\xe0Title"), 3)], flags=0x80),
  "v24-footer.id3": tag(4, [frame("TPE1", text(b"Artist"), 4)], flags=0x10, footer=True),
  "v23-extended.id3": b"ID3\x03\0\x40" + syncsafe(10 + 15) + struct.pack(">I", 6) + b"\0" * 6 + frame("TIT2", text(b"Ext"), 3),
  "v1.id3": b"\0" * 64 + v1,
}
first = tag(4, [frame("TIT2", text(b"First"), 4), frame("SEEK", struct.pack(">I", 8), 4)])
files["v24-seek.id3"] = first + b"\0" * 8 + tag(4, [frame("TPE1", text(b"Second"), 4)])
files["v24-appended.id3"] = b"\xff\xfb\x90\x64" + b"\0" * 413 + tag(4, [frame("TALB", text(b"End"), 4)], flags=0x10, footer=True) + v1
for name, data in files.items():
    open(f"{out}/{name}", "wb").write(data)
PY
