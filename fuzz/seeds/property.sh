#!/usr/bin/env bash
# Seeds for the property target: records as the control writes them, with
# every type, an unknown type and a damaged tail. Usage: property.sh OUTDIR
set -eu
out=$1
mkdir -p "$out"
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
def record(entries, version=1):
    b = b"LBXP" + struct.pack("<HH", version, len(entries))
    for name, t, value in entries:
        n = name.encode()
        b += struct.pack("<B", len(n)) + n + struct.pack("<BI", t, len(value)) + value
    return b
gif = b"GIF89a\x01\x00\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;"
full = [("GIF", 4, gif), ("Delay", 1, struct.pack("<h", 20)), ("Stretch", 2, struct.pack("<i", 3)),
        ("Loops", 2, struct.pack("<i", 2)), ("DelayLoad", 2, struct.pack("<i", 0)), ("Mirror", 2, struct.pack("<i", 1)),
        ("MouseIcon", 5, b"\x89PNG"), ("MousePointer", 1, struct.pack("<h", 99)), ("Enabled", 3, b"\x00")]
open(f"{out}/full.bin", "wb").write(record(full))
open(f"{out}/unknown.bin", "wb").write(record(full[:2] + [("Future", 9, b"xyz")], version=2))
open(f"{out}/damaged.bin", "wb").write(record(full)[:40])
PY
