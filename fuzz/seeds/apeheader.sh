#!/usr/bin/env bash
# Seeds for the apeheader target: the first 16 KiB of every APE fixture (the
# header, its seek table, and any ID3v2 tags in front). Usage: apeheader.sh OUTDIR
set -eu
out=$1 fixtures=${MELLIX_FIXTURES:-$(dirname "$0")/../../../shared/fixtures}
mkdir -p "$out"
for f in "$fixtures"/ape/*.ape "$fixtures"/ape/gen/*.ape; do
  [ -f "$f" ] && head -c 16384 "$f" >"$out/$(basename "$f")"
done
