#!/usr/bin/env bash
# Seeds for the gif targets: the conformance and animated suites and the
# banner. Usage: gif.sh OUTDIR
set -eu
out=$1 fixtures=${MELLIX_FIXTURES:-$(dirname "$0")/../../../shared/fixtures}
mkdir -p "$out"
for f in "$fixtures"/gif/*.gif "$fixtures"/gif/conformance/*.gif "$fixtures"/gif/animated/*.gif; do
  [ -f "$f" ] && [ "$(stat -c %s "$f")" -le 65536 ] && cp "$f" "$out/"
done
banner=$(dirname "$0")/../../player/window/art/banner.gif
[ -f "$banner" ] && cp "$banner" "$out/" || true
