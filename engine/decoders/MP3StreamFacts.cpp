/*
 * Reads facts about a whole MP3 stream from the bytes of its first frames. It parses the
 * big-endian fields of a VBRI header, tests an encoder's frame and byte counts against the frame
 * sizes the first frame's format allows, and measures the bit rate by walking frames with the MPEG
 * header functions.
 */
#include "engine/decoders/MP3StreamFacts.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine {

namespace {

uint32_t BigEndian(const uint8_t* b, int width) {
    uint32_t value = 0;
    // Reads `width` bytes, most significant first; a width of at most 4 fits in 32 bits.
    for (int i = 0; i < width; ++i) value = value << 8 | b[i];
    return value;
}

}  // namespace

VBRIInfo ReadVBRIHeader(const uint8_t* bytes, size_t length) {
    // "VBRI", version, delay, quality (16 bits each), bytes, frames (32 bits),
    // table entries, scale, entry width, frames per entry (16 bits), table.
    constexpr size_t kAt = 36, kTable = kAt + 26;
    VBRIInfo v;
    // The header begins at byte 36 and its fixed part takes 26 bytes, so the table starts at byte
    // 62.
    if (length < kTable || std::memcmp(bytes + kAt, "VBRI", 4) != 0) return v;
    const uint8_t* h = bytes + kAt;
    v.found = true;
    v.version = static_cast<uint16_t>(BigEndian(h + 4, 2));
    v.delay = static_cast<uint16_t>(BigEndian(h + 6, 2));
    v.quality = static_cast<uint16_t>(BigEndian(h + 8, 2));
    v.bytes = BigEndian(h + 10, 4);
    v.frames = BigEndian(h + 14, 4);
    const uint32_t entries = BigEndian(h + 18, 2);
    const uint32_t scale = BigEndian(h + 20, 2);
    const uint32_t width = BigEndian(h + 22, 2);
    v.framesPerEntry = BigEndian(h + 24, 2);
    // The counts read so far are kept even when the table is rejected.
    if (width < 1 || width > 4 || entries == 0 || kTable + size_t(entries) * width > length) return v;
    v.table.reserve(entries);
    for (uint32_t i = 0; i < entries; ++i) {
        // Example: width 2, scale 2 and stored value 500 give 1000 bytes; a scale of 0 counts as
        // 1, and products above 32 bits are capped.
        uint64_t entry =
            uint64_t(BigEndian(bytes + kTable + i * width, int(width))) * (scale == 0 ? 1 : scale);
        v.table.push_back(static_cast<uint32_t>(std::min<uint64_t>(entry, UINT32_MAX)));
    }
    return v;
}

bool CountsAgree(const MPEGFrameHeader& first, uint32_t frames, uint32_t bytes, int64_t audioBytes) {
    const int64_t shortest = ShortestFrame(first), longest = LongestFrame(first);
    if (frames == 0 || shortest == 0) return false;
    // The header's own frame may be counted in the bytes and not in the frames.
    const int64_t most = (int64_t(frames) + 1) * longest;
    // Example, MPEG 1 layer III at 44100 Hz: shortest 104, longest 1045. Counts of 1000 frames and
    // 400000 bytes pass, since 104000 <= 401045 and 400000 <= 1046045.
    if (bytes > 0) return int64_t(frames) * shortest <= int64_t(bytes) + longest && bytes <= most;
    return audioBytes <= most;
}

int32_t AverageBitrate(const uint8_t* bytes, size_t length, const MPEGFrameHeader& first) {
    int64_t total = 0, count = 0;
    bool same = true;
    MPEGFrameHeader leader{};
    size_t at = 0;
    while (at + 4 <= length) {
        MPEGFrameHeader h = DecodeFrameHeader(bytes + at);
        if (!ContinuesStream(first, h)) break;
        size_t frame = static_cast<size_t>(FrameLength(h));
        if (at + frame > length) break;
        if (count == 0) leader = h;
        // One frame whose bit rate index differs from the first frame's turns the result into the
        // measured average.
        same = same && h.bitrateIndex == leader.bitrateIndex;
        total += int64_t(frame);
        ++count;
        at += frame;
    }
    if (count == 0) return 0;
    if (same) return BitrateKbps(leader) * 1000;
    const double seconds = double(count) * SamplesPerFrame(first) / SampleRate(first);
    // Example: 10 MPEG 1 layer III frames at 44100 Hz totalling 4180 bytes last 11520/44100 s,
    // giving 33440 bits / 0.2612 s = 128013 bit/s after rounding.
    return static_cast<int32_t>(std::lround(double(total) * 8.0 / seconds));
}

}  // namespace engine
