// The exported C functions: each one catches everything, so no C++ exception
// ever reaches a caller that only knows C.
#include <new>

#include "platform/ape/APEDecompress.h"
#include "platform/ape/ApeDecoder.hpp"

using apelib::ApeDecoder;

namespace {

// Turns a handle back into the decoder pointer that c_APEDecompress_Create released to the caller.
ApeDecoder* FromHandle(APE_DECOMPRESS_HANDLE handle) { return static_cast<ApeDecoder*>(handle); }

// Whole milliseconds, rounded down: 66150 blocks at 44100 Hz give 66150 * 1000 / 44100 = 1500. A
// rate of 0 gives 0 instead of dividing.
intptr_t Milliseconds(int64_t blocks, int32_t rate) { return rate > 0 ? intptr_t(blocks * 1000 / rate) : 0; }

// Bits over the whole file divided by the play time in milliseconds: 10,000,000 bytes over 60,000
// ms give 80,000,000 / 60,000 = 1333 kbit/s. A play time under 1 ms gives 0.
intptr_t AverageKbps(const ApeDecoder& d) {
    const int64_t ms = d.TotalBlocks() * 1000 / d.SampleRate();
    return ms > 0 ? intptr_t(d.FileBytes() * 8 / ms) : 0;  // bits per millisecond are kbit/s
}

}  // namespace

extern "C" {

// A null path is refused before anything is opened. When Open itself returns null, the error it
// stored is kept. The released pointer belongs to the caller until c_APEDecompress_Destroy.
APE_DECOMPRESS_HANDLE c_APEDecompress_Create(const char* path, int* error) {
    if (!path) {
        if (error) *error = APE_ERROR_BAD_PARAMETER;
        return nullptr;
    }
    try {
        return ApeDecoder::Open(path, error).release();
    } catch (const std::bad_alloc&) {
        if (error) *error = APE_ERROR_INSUFFICIENT_MEMORY;
    } catch (...) {
        if (error) *error = APE_ERROR_INVALID_INPUT_FILE;
    }
    return nullptr;
}

// Deleting a null handle does nothing, so destroying a failed Create result is harmless.
void c_APEDecompress_Destroy(APE_DECOMPRESS_HANDLE handle) { delete FromHandle(handle); }

int c_APEDecompress_GetData(APE_DECOMPRESS_HANDLE handle, char* buffer, intptr_t blocks, int* delivered) {
    if (delivered) *delivered = 0;
    ApeDecoder* d = FromHandle(handle);
    // The buffer may be null only when no blocks are asked for.
    if (!d || (!buffer && blocks > 0) || blocks < 0) return APE_ERROR_BAD_PARAMETER;
    try {
        int error = APE_ERROR_SUCCESS;
        const int64_t got = d->Decode(reinterpret_cast<uint8_t*>(buffer), blocks, &error);
        if (delivered) *delivered = static_cast<int>(got);
        // Any delivered block counts as success. When none came, the result is whatever Decode
        // left in error, which starts as success.
        return got > 0 ? APE_ERROR_SUCCESS : error;
    } catch (...) {
        return APE_ERROR_INSUFFICIENT_MEMORY;
    }
}

int c_APEDecompress_Seek(APE_DECOMPRESS_HANDLE handle, intptr_t block) {
    ApeDecoder* d = FromHandle(handle);
    if (!d) return APE_ERROR_BAD_PARAMETER;
    try {
        return d->Seek(block);
    } catch (...) {
        return APE_ERROR_INSUFFICIENT_MEMORY;
    }
}

// The last two arguments are ignored. A null handle and an unknown field both give 0, so the
// caller cannot tell them apart from a real 0.
intptr_t c_APEDecompress_GetInfo(APE_DECOMPRESS_HANDLE handle, int field, intptr_t, intptr_t) {
    const ApeDecoder* d = FromHandle(handle);
    if (!d) return 0;
    switch (field) {
        case APE_INFO_FILE_VERSION:
            return d->FileVersion();
        case APE_INFO_COMPRESSION_LEVEL:
            return d->CompressionLevel();
        case APE_INFO_FORMAT_FLAGS:
            return d->FormatFlags();
        case APE_INFO_SAMPLE_RATE:
            return d->SampleRate();
        case APE_INFO_BITS_PER_SAMPLE:
            return d->Bits();
        case APE_INFO_BYTES_PER_SAMPLE:
            // Integer division: 24 bits give 3 bytes.
            return d->Bits() / 8;
        case APE_INFO_CHANNELS:
            return d->Channels();
        case APE_INFO_BLOCK_ALIGN:
            return d->BlockAlign();
        case APE_INFO_APE_TOTAL_BYTES:
            return intptr_t(d->FileBytes());
        case APE_INFO_TOTAL_BLOCKS:
        case APE_DECOMPRESS_TOTAL_BLOCKS:
            return intptr_t(d->TotalBlocks());
        case APE_INFO_LENGTH_MS:
        case APE_DECOMPRESS_LENGTH_MS:
            return Milliseconds(d->TotalBlocks(), d->SampleRate());
        case APE_INFO_AVERAGE_BITRATE:
        case APE_DECOMPRESS_AVERAGE_BITRATE:
            return AverageKbps(*d);
        case APE_DECOMPRESS_CURRENT_BLOCK:
            return intptr_t(d->CurrentBlock());
        case APE_DECOMPRESS_CURRENT_MS:
            return Milliseconds(d->CurrentBlock(), d->SampleRate());
        default:
            return 0;
    }
}

}  // extern "C"
