/*
 * Decodes the four bytes of an MPEG audio frame header into fields and derives from them the
 * sample rate, bit rate, samples per frame and frame length, using the standard tables. It also
 * finds an encoder's Xing, Info or VBRI header inside a first frame and reads the Xing fields. All
 * derived values come out as 0 for reserved or undefined codes, so callers test for 0 instead of
 * for errors.
 */
#include "engine/decoders/MPEGFrameHeader.hpp"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

// Values of the two version bits.
constexpr uint8_t kMpeg1 = 3, kMpeg2 = 2, kMpeg25 = 0, kReservedVersion = 1;

// kbit/s by bitrate index (ISO/IEC 11172-3 and 13818-3); MPEG 2.5 uses the
// MPEG 2 rows, and layers II and III of MPEG 2 share one.
constexpr int16_t kMpeg1Rates[3][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // layer III
};
constexpr int16_t kMpeg2Rates[2][16] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},  // layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},       // layers II and III
};

uint32_t BigEndian32(const uint8_t* b) {
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | b[2] << 8 | b[3];
}

const uint8_t* Find(const uint8_t* bytes, size_t length, const char* text) {
    const uint8_t* end = bytes + length;
    // Searches for the four bytes of `text`; a match that would start in the last three bytes
    // cannot occur.
    const uint8_t* at = std::search(bytes, end, text, text + 4);
    return at == end ? nullptr : at;
}

}  // namespace

// Reads exactly four bytes and checks nothing; IsValidFrameHeader decides whether they make a
// header.
MPEGFrameHeader DecodeFrameHeader(const uint8_t* b) {
    MPEGFrameHeader h;
    std::memcpy(h.bytes, b, 4);
    h.version = (b[1] & 0x18) >> 3;
    h.layerBits = (b[1] & 0x06) >> 1;
    h.protection = b[1] & 1;
    h.bitrateIndex = (b[2] & 0xF0) >> 4;
    h.sampleRateIndex = (b[2] & 0x0C) >> 2;
    h.padding = (b[2] & 0x02) >> 1;
    h.privateBit = b[2] & 1;
    h.channelMode = (b[3] & 0xC0) >> 6;
    h.modeExtension = (b[3] & 0x30) >> 4;
    h.copyright = (b[3] & 0x08) >> 3;
    h.original = (b[3] & 0x04) >> 2;
    h.emphasis = b[3] & 3;
    return h;
}

bool IsValidFrameHeader(const MPEGFrameHeader& h) {
    // bytes[0] == 0xFF and bytes[1] >= 0xE0 together test the eleven sync bits.
    return h.layerBits != 0 && h.version != kReservedVersion && h.bytes[0] == 0xFF && h.bitrateIndex != 15 &&
           h.bytes[1] >= 0xE0 && h.sampleRateIndex != 3;
}

bool ContinuesStream(const MPEGFrameHeader& first, const MPEGFrameHeader& h) {
    // The length test turns away free format frames (bit rate index 0), whose length these headers
    // cannot give.
    return IsValidFrameHeader(h) && h.version == first.version && h.layerBits == first.layerBits &&
           h.sampleRateIndex == first.sampleRateIndex && FrameLength(h) > 0;
}

// The layer bits count down: 1 is layer III, 3 is layer I.
int LayerNumber(const MPEGFrameHeader& h) { return h.layerBits == 0 ? 0 : 4 - h.layerBits; }

int ChannelCount(const MPEGFrameHeader& h) { return h.channelMode == 3 ? 1 : 2; }

int32_t SampleRate(const MPEGFrameHeader& h) {
    static constexpr int32_t kRates[3] = {44100, 48000, 32000};
    if (h.sampleRateIndex > 2 || h.version == kReservedVersion) return 0;
    int32_t rate = kRates[h.sampleRateIndex];
    // MPEG 2 halves the rates and MPEG 2.5 quarters them: index 0 gives 22050 Hz and 11025 Hz.
    if (h.version == kMpeg2) return rate / 2;
    if (h.version == kMpeg25) return rate / 4;
    return rate;
}

int32_t BitrateKbps(const MPEGFrameHeader& h) {
    int layer = LayerNumber(h);
    if (layer == 0 || h.version == kReservedVersion) return 0;
    if (h.version == kMpeg1) return kMpeg1Rates[layer - 1][h.bitrateIndex];
    return kMpeg2Rates[layer == 1 ? 0 : 1][h.bitrateIndex];
}

int32_t SamplesPerFrame(const MPEGFrameHeader& h) {
    switch (LayerNumber(h)) {
        case 1:
            return h.version == kReservedVersion ? 0 : 384;
        case 2:
            return h.version == kReservedVersion ? 0 : 1152;
        case 3:
            if (h.version == kMpeg1) return 1152;
            // MPEG 2 and 2.5 layer III frames carry half as many samples as MPEG 1.
            return h.version == kReservedVersion ? 0 : 576;
        default:
            return 0;
    }
}

int32_t FrameLength(const MPEGFrameHeader& h) {
    int32_t rate = SampleRate(h);
    int32_t kbps = BitrateKbps(h);
    if (rate == 0 || kbps == 0) return 0;
    switch (LayerNumber(h)) {
        case 1:
            return (12000 * kbps / rate + h.padding) * 4;
        case 2:
            return 144000 * kbps / rate + h.padding;
        case 3:
            // Example: MPEG 1 layer III, 128 kbit/s, 44100 Hz: 18432000 / 44100 = 417 bytes, 418
            // when padded.
            return (h.version == kMpeg1 ? 144000 : 72000) * kbps / rate + h.padding;
        default:
            return 0;
    }
}

size_t XingHeaderOffset(const MPEGFrameHeader& h) {
    if (LayerNumber(h) != 3) return 0;
    size_t side = h.version == kMpeg1 ? (h.channelMode == 3 ? 17 : 32) : (h.channelMode == 3 ? 9 : 17);
    // A protection bit of 0 means a 16-bit checksum follows the header. Example: MPEG 1 stereo
    // without the checksum gives 4 + 32 = 36.
    return 4 + (h.protection == 0 ? 2 : 0) + side;
}

XingInfo ReadXingHeader(const uint8_t* frame, size_t length) {
    XingInfo x;
    if (length < 4) return x;
    const uint8_t* at = nullptr;
    size_t usual = XingHeaderOffset(DecodeFrameHeader(frame));
    if (usual > 0 && usual + 4 <= length &&
        (std::memcmp(frame + usual, "Xing", 4) == 0 || std::memcmp(frame + usual, "Info", 4) == 0))
        at = frame + usual;
    else
        at = Find(frame, length, "Xing");
    if (!at) return x;
    size_t k = static_cast<size_t>(at - frame);
    auto value = [&](size_t i) -> uint32_t { return i + 4 <= length ? BigEndian32(frame + i) : 0; };
    x.flags = value(k + 4);
    size_t next = k + 8;
    // Each flag bit present adds its field in turn, so later fields move up when earlier ones are
    // missing.
    if (x.flags & 1) x.frames = value(next), next += 4;
    if (x.flags & 2) x.bytes = value(next), next += 4;
    if (x.flags & 4) {
        for (size_t i = 0; i < 100; ++i) x.seekTable[i] = next + i < length ? frame[next + i] : 0;
        next += 100;
    }
    if (x.flags & 8) x.quality = value(next);
    // cbr is set only when the header found reads "Info".
    x.cbr = std::memcmp(at, "Info", 4) == 0;
    x.found = true;
    return x;
}

bool IsInfoFrame(const MPEGFrameHeader& h, const uint8_t* frame, size_t length) {
    size_t at = XingHeaderOffset(h);
    if (at == 0) return false;
    if (at + 4 <= length &&
        (std::memcmp(frame + at, "Xing", 4) == 0 || std::memcmp(frame + at, "Info", 4) == 0))
        return true;
    // Fraunhofer's header sits 32 bytes after the frame header, whatever the mode.
    return 36 + 4 <= length && std::memcmp(frame + 36, "VBRI", 4) == 0;
}

namespace {
int32_t LengthAt(MPEGFrameHeader h, uint8_t bitrateIndex, uint8_t padding) {
    // Works on a copy, so the caller's header keeps its own bit rate and padding.
    h.bitrateIndex = bitrateIndex;
    h.padding = padding;
    return FrameLength(h);
}
}  // namespace

// Index 1 unpadded is the smallest frame and index 14 padded the largest. Example, MPEG 1 layer
// III at 44100 Hz: 104 and 1045 bytes.
int32_t ShortestFrame(const MPEGFrameHeader& h) { return FrameLength(h) > 0 ? LengthAt(h, 1, 0) : 0; }

int32_t LongestFrame(const MPEGFrameHeader& h) { return FrameLength(h) > 0 ? LengthAt(h, 14, 1) : 0; }

}  // namespace engine
