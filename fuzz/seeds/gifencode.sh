#!/usr/bin/env bash
# Seeds for the gifencode target: those of the gif target. Usage: gifencode.sh OUTDIR
exec "$(dirname "$0")/gif.sh" "$@"
