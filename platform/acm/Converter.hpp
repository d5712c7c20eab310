// The converter behind an open conversion stream: one small class per format
// family (PCM, IMA ADPCM, Microsoft ADPCM, G.711, MPEG layer 3), chosen by the
// source record's format tag when the stream is opened.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/acm/Acm.hpp"

namespace acm {

// The destination every converter writes: integer PCM with the source's rate
// and channels, 8 bits unsigned or 16 bits signed little-endian.
struct PcmTarget {
    uint16_t channels = 0;
    uint32_t samples_per_sec = 0;
    uint16_t bits = 0;
    uint16_t block_align = 0;  // channels * bits / 8
    uint32_t AvgBytesPerSec() const { return samples_per_sec * block_align; }
};

// One acmStreamConvert call as the converter sees it.
struct Conversion {
    const uint8_t* src = nullptr;
    uint32_t src_length = 0;
    uint8_t* dst = nullptr;
    uint32_t dst_length = 0;
    uint32_t flags = 0;     // ACM_STREAMCONVERTF_*
    uint32_t src_used = 0;  // out: source bytes consumed; the rest is handed in again
    uint32_t dst_used = 0;  // out: destination bytes written
};

class Converter {
public:
    virtual ~Converter() = default;
    // Destination bytes made from `src_bytes` of source; 0 when not even one unit fits.
    virtual uint32_t DestinationSize(uint32_t src_bytes) const = 0;
    // Source bytes to hand in for `dst_bytes` of destination; 0 when impossible.
    virtual uint32_t SourceSize(uint32_t dst_bytes) const = 0;
    virtual MMRESULT Convert(Conversion& conversion) = 0;
};

// A 16-bit sample as the target stores it: 8-bit PCM keeps the top eight bits
// (unsigned, offset 128), 16-bit PCM is little-endian.
inline uint8_t* PutSample(uint8_t* out, int32_t sample, uint16_t bits) {
    if (bits == 8) {
        *out = static_cast<uint8_t>((sample >> 8) + 128);
        return out + 1;
    }
    const auto value = static_cast<uint16_t>(sample);
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    return out + 2;
}

inline int16_t GetLe16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
inline uint16_t GetLeU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Clamps a 64-bit size to what an ACM size field holds; 0 (impossible) when it overflows.
inline uint32_t SizeOrZero(uint64_t size) { return size > UINT32_MAX ? 0 : static_cast<uint32_t>(size); }

}  // namespace acm
