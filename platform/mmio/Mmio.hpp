// RIFF chunk navigation in the manner of the multimedia file functions.
#pragma once

#include <cstdint>

namespace mmio {

using FOURCC = uint32_t;
using HMMIO = struct MmioFile*;

constexpr uint32_t MMIO_FINDCHUNK = 0x10;
constexpr uint32_t MMIO_FINDRIFF = 0x20;
constexpr int SEEK_CUR_ = 1;

struct MMCKINFO {
    FOURCC ckid;
    uint32_t cksize;
    FOURCC fccType;
    uint32_t dwDataOffset;
    uint32_t dwFlags;
};

FOURCC mmioStringToFOURCC(const char* text, uint32_t flags);
HMMIO mmioOpen(const char* path, uint32_t flags);   // read only; nullptr on failure
// Finds the next chunk (or RIFF form with fccType) inside `parent` (or at top
// level); positions at its data. Returns 0 on success, MMIOERR_CHUNKNOTFOUND.
uint32_t mmioDescend(HMMIO h, MMCKINFO* ck, const MMCKINFO* parent, uint32_t flags);
int32_t mmioSeek(HMMIO h, int32_t offset, int origin);
uint32_t mmioClose(HMMIO h, uint32_t flags);

constexpr uint32_t MMIOERR_CHUNKNOTFOUND = 265;

}  // namespace mmio
