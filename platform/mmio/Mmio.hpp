// RIFF chunk navigation in the manner of the multimedia file functions.
#pragma once

#include <cstdint>

#include "platform/mmio/MmioBounds.hpp"

namespace mmio {

using FOURCC = uint32_t;
using HMMIO = struct MmioFile*;

constexpr uint32_t MMIO_READ = 0;
constexpr uint32_t MMIO_TOUPPER = 0x10;  // for mmioStringToFOURCC
constexpr uint32_t MMIO_FINDCHUNK = 0x10;
constexpr uint32_t MMIO_FINDRIFF = 0x20;
constexpr uint32_t MMIO_FINDLIST = 0x40;
constexpr int SEEK_SET_ = 0;
constexpr int SEEK_CUR_ = 1;
constexpr int SEEK_END_ = 2;

struct MMCKINFO {
    FOURCC ckid;
    uint32_t cksize;
    FOURCC fccType;        // form type of a RIFF or LIST chunk, else 0
    uint32_t dwDataOffset; // of the data; for RIFF and LIST the data begins with the form type
    uint32_t dwFlags;
};

// The first four characters of `text`, blank-padded; MMIO_TOUPPER upper-cases them.
FOURCC mmioStringToFOURCC(const char* text, uint32_t flags);
HMMIO mmioOpen(const char* path, uint32_t flags);   // read only; nullptr on failure
// Finds the next chunk (MMIO_FINDCHUNK: with ck->ckid; MMIO_FINDRIFF or
// MMIO_FINDLIST: that form with ck->fccType; no flag: any) from the current
// position, inside `parent` (or at top level), skipping other chunks with
// their odd-size padding, and positions at its data (after the form type).
// Returns 0 on success or MMIOERR_CHUNKNOTFOUND, leaving the position as it
// was. The search ends at the parent's end or the end of the file, whichever
// comes first, and gives up after kMaxChunksSkipped chunks; a chunk whose
// size runs past either end is still found and reported with its size field.
uint32_t mmioDescend(HMMIO h, MMCKINFO* ck, const MMCKINFO* parent, uint32_t flags);
// To the end of the chunk and its pad byte. 0 or MMIOERR_CANNOTSEEK.
uint32_t mmioAscend(HMMIO h, const MMCKINFO* ck, uint32_t flags);
// The bytes read (short at the end of the file) or -1.
int32_t mmioRead(HMMIO h, void* buffer, int32_t bytes);
// The new position or -1 (positions stay within 0..2^31-1).
int32_t mmioSeek(HMMIO h, int32_t offset, int origin);
uint32_t mmioClose(HMMIO h, uint32_t flags);

constexpr uint32_t MMIOERR_CANNOTSEEK = 263;
constexpr uint32_t MMIOERR_CHUNKNOTFOUND = 265;
constexpr uint32_t MMSYSERR_INVALHANDLE = 5;

}  // namespace mmio
