/*
 * Reads RIFF files through the kernel file handles: mmioOpen wraps a read-only handle in an
 * MmioFile, and every later call reaches the file through that handle. All positions pass through
 * SetFilePointer with a high half, except mmioSeek, which stays within 32 bits. mmioDescend reads
 * chunk headers forward from the current position, bounded by the file end and an optional parent
 * chunk. On a match it leaves the file at the chunk's data, and mmioAscend later jumps past that
 * data and its pad byte.
 */
#include "platform/mmio/Mmio.hpp"

#include <cctype>
#include <cstring>

#include "platform/kernel/Kernel.hpp"

namespace mmio {

// HMMIO points to this wrapper; mmioOpen allocates it and mmioClose frees it.
struct MmioFile {
    kernel::HANDLE handle = kernel::INVALID_HANDLE_VALUE;
};

namespace {

constexpr FOURCC kRiff = 0x46464952;  // "RIFF"
constexpr FOURCC kList = 0x5453494C;  // "LIST"

// Example: bytes 01 02 03 04 give 0x04030201, so the first character of a four-character code
// lands in the low byte.
uint32_t LittleEndian32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int64_t Tell(HMMIO h) {
    int32_t high = 0;
    // Passing a high half lets SetFilePointer report positions past INT32_MAX instead of refusing
    // them.
    uint32_t low = kernel::SetFilePointer(h->handle, 0, &high, kernel::FILE_CURRENT);
    if (low == kernel::INVALID_SET_FILE_POINTER) return -1;
    return int64_t((uint64_t(uint32_t(high)) << 32) | low);
}

bool SeekTo(HMMIO h, int64_t position) {
    // Example: position 0x100000010 splits into high 1 and low 0x10.
    int32_t high = int32_t(uint64_t(position) >> 32);
    return kernel::SetFilePointer(h->handle, int32_t(uint32_t(position)), &high, kernel::FILE_BEGIN) !=
           kernel::INVALID_SET_FILE_POINTER;
}

int64_t FileSize(HMMIO h) {
    uint32_t high = 0;
    uint32_t low = kernel::GetFileSize(h->handle, &high);
    if (low == kernel::INVALID_FILE_SIZE) return -1;
    return int64_t((uint64_t(high) << 32) | low);
}

// Exactly `n` bytes at `position`, or false (a header cut off by the end of
// the file counts as absent).
bool ReadAt(HMMIO h, int64_t position, unsigned char* out, uint32_t n) {
    uint32_t got = 0;
    // ReadFile succeeds with a short count at end of file, so got == n is what rejects a truncated
    // read.
    return SeekTo(h, position) && kernel::ReadFile(h->handle, out, n, &got, nullptr) && got == n;
}

struct Header {
    FOURCC id = 0;
    uint32_t size = 0;
    FOURCC type = 0;  // RIFF and LIST only
    // Tells whether `type` was read; only RIFF and LIST headers carry the extra four bytes.
    bool has_type = false;
};

bool ReadHeader(HMMIO h, int64_t position, int64_t end, Header* header) {
    unsigned char bytes[12];
    // Both parts of the header must end at or before `end`. Example: at 100 with end 110, the
    // 8-byte id and size fit, but a RIFF type would need 112 and fails.
    if (position + 8 > end || !ReadAt(h, position, bytes, 8)) return false;
    header->id = LittleEndian32(bytes);
    header->size = LittleEndian32(bytes + 4);
    header->has_type = header->id == kRiff || header->id == kList;
    if (header->has_type) {
        if (position + 12 > end || !ReadAt(h, position + 8, bytes + 8, 4)) return false;
        header->type = LittleEndian32(bytes + 8);
    }
    return true;
}

bool Matches(const Header& header, const MMCKINFO& wanted, uint32_t flags) {
    // Flags are tested in this order and the first set one decides; with none set any header
    // matches.
    if (flags & MMIO_FINDCHUNK) return header.id == wanted.ckid;
    if (flags & MMIO_FINDRIFF) return header.id == kRiff && header.type == wanted.fccType;
    if (flags & MMIO_FINDLIST) return header.id == kList && header.type == wanted.fccType;
    return true;
}

}  // namespace

FOURCC mmioStringToFOURCC(const char* text, uint32_t flags) {
    unsigned char code[4] = {' ', ' ', ' ', ' '};
    // Shorter text keeps the blank padding: "ab" becomes 'a', 'b', ' ', ' '. Null text gives four
    // blanks.
    for (int i = 0; text && i < 4 && text[i]; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        code[i] = (flags & MMIO_TOUPPER) ? static_cast<unsigned char>(std::toupper(c)) : c;
    }
    return LittleEndian32(code);
}

HMMIO mmioOpen(const char* path, uint32_t flags) {
    // The flags must equal MMIO_READ exactly, so any extra bit refuses the open.
    if (!path || flags != MMIO_READ) return nullptr;
    auto handle = kernel::CreateFileA(path, kernel::GENERIC_READ, kernel::FILE_SHARE_READ, nullptr,
                                      kernel::OPEN_EXISTING, 0, 0);
    if (handle == kernel::INVALID_HANDLE_VALUE) return nullptr;
    return new MmioFile{handle};
}

uint32_t mmioDescend(HMMIO h, MMCKINFO* ck, const MMCKINFO* parent, uint32_t flags) {
    if (!h || !ck) return MMSYSERR_INVALHANDLE;
    const int64_t start = Tell(h);
    const int64_t file_end = FileSize(h);
    if (start < 0 || file_end < 0) return MMIOERR_CHUNKNOTFOUND;
    int64_t end = file_end;
    if (parent) {
        const int64_t parent_end = int64_t(parent->dwDataOffset) + parent->cksize;
        // The search ends at whichever comes first, the parent's data end (dwDataOffset + cksize)
        // or the file end.
        if (parent_end < end) end = parent_end;
    }
    // Every step moves forward by at least a header, and the count is capped,
    // so hostile sizes can neither loop nor run long.
    int64_t position = start;
    for (uint32_t skipped = 0; skipped < kMaxChunksSkipped; ++skipped) {
        Header header;
        if (!ReadHeader(h, position, end, &header)) break;
        const int64_t data = position + 8;
        if (data > UINT32_MAX) break;  // not expressible in dwDataOffset
        if (Matches(header, *ck, flags)) {
            ck->ckid = header.id;
            ck->cksize = header.size;
            ck->fccType = header.has_type ? header.type : 0;
            ck->dwDataOffset = uint32_t(data);
            ck->dwFlags = 0;
            // For RIFF and LIST the four-byte form type is skipped, so the position lands after
            // it.
            if (!SeekTo(h, data + (header.has_type ? 4 : 0))) break;
            return 0;
        }
        // The next header follows the data and its pad byte. Example: a header at 12 with size 5
        // has data at 20, and the next header is at 20 + 5 + 1 = 26.
        position = data + int64_t(header.size) + (header.size & 1);
    }
    // Every failure path restores the starting position.
    SeekTo(h, start);
    return MMIOERR_CHUNKNOTFOUND;
}

uint32_t mmioAscend(HMMIO h, const MMCKINFO* ck, uint32_t /*flags*/) {
    if (!h || !ck) return MMSYSERR_INVALHANDLE;
    // Example: data at 20 and cksize 5 gives 26, past the pad byte.
    const int64_t after = int64_t(ck->dwDataOffset) + ck->cksize + (ck->cksize & 1);
    return SeekTo(h, after) ? 0 : MMIOERR_CANNOTSEEK;
}

int32_t mmioRead(HMMIO h, void* buffer, int32_t bytes) {
    if (!h || bytes < 0 || (!buffer && bytes)) return -1;
    uint32_t got = 0;
    if (!kernel::ReadFile(h->handle, buffer, uint32_t(bytes), &got, nullptr)) return -1;
    return int32_t(got);
}

int32_t mmioSeek(HMMIO h, int32_t offset, int origin) {
    if (!h || origin < SEEK_SET_ || origin > SEEK_END_) return -1;
    // Without a high half, SetFilePointer refuses targets above INT32_MAX, so the int32_t result
    // cannot wrap. The origin is passed on unchanged as the method.
    uint32_t position = kernel::SetFilePointer(h->handle, offset, nullptr, uint32_t(origin));
    return position == kernel::INVALID_SET_FILE_POINTER ? -1 : int32_t(position);
}

uint32_t mmioClose(HMMIO h, uint32_t /*flags*/) {
    if (!h) return MMSYSERR_INVALHANDLE;
    // The wrapper is freed whatever CloseHandle reports, so h is dead after this call.
    kernel::CloseHandle(h->handle);
    delete h;
    return 0;
}

}  // namespace mmio
