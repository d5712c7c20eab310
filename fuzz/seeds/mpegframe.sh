#!/usr/bin/env bash
# Seeds for the mpegframe target: those of the mpeg target. Usage: mpegframe.sh OUTDIR
exec "$(dirname "$0")/mpeg.sh" "$@"
