#!/usr/bin/env bash
# Seeds for the cue target: two bytes of BIN size (in 16-sector units) and a
# CUE sheet: audio albums with pregaps, INDEX 00, FLAGS and a data track.
# Usage: cue.sh OUTDIR
set -eu
out=$1
mkdir -p "$out"
seed() { { printf "$1"; cat; } >"$out/$2"; }
seed '\x00\x40' album.cue <<'CUE'
REM GENRE Rock
PERFORMER "Artist"
TITLE "Album"
FILE "album.bin" BINARY
  TRACK 01 AUDIO
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    FLAGS DCP PRE
    INDEX 00 00:02:00
    INDEX 01 00:04:00
  TRACK 03 AUDIO
    PREGAP 00:02:00
    INDEX 01 00:08:10
    POSTGAP 00:01:00
CUE
seed '\x01\x00' mixed.cue <<'CUE'
FILE "disc.bin" BINARY
  TRACK 01 MODE1/2352
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    INDEX 00 00:10:00
    INDEX 01 00:12:00
  TRACK 99 AUDIO
    FLAGS 4CH
    INDEX 01 00:20:00
CUE
seed '\x00\x01' one.cue <<'CUE'
FILE one.bin BINARY
TRACK 1 AUDIO
INDEX 1 0:0:0
CUE
