/*
 * Decodes IMA ADPCM blocks to 16-bit samples. Create checks the record and reads the frames per
 * block from its first two extra bytes. The count must be nonzero and no larger than the block can
 * hold. DecodeBlock seeds each channel from its 4-byte header and emits the first sample as is. It
 * then walks the 4-byte groups channel by channel, where each nibble moves that channel's
 * predictor and step index.
 */
#include "platform/acm/ImaAdpcmConverter.hpp"

#include <algorithm>

namespace acm {
namespace {

constexpr int16_t kStepSizes[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// The sign bit (bit 3) does not change the index step, so both halves of the table are the same.
constexpr int8_t kIndexSteps[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kMaxStepIndex = 88;

struct ChannelState {
    int32_t predictor;
    int step_index;

    // The decoder of the IMA recommendation: the difference is built from
    // shifted steps (not (2n+1)*step/8), which is what keeps every decoder
    // of these files bit-exact with the encoder's own reconstruction.
    int16_t Next(unsigned nibble) {
        // Traced: with step_index 0 (step 7) and nibble 5, diff is 0 + 7 + 1 = 8, so the predictor
        // rises by 8 and the index moves to 4.
        const int32_t step = kStepSizes[step_index];
        int32_t diff = step >> 3;
        if (nibble & 4) diff += step;
        if (nibble & 2) diff += step >> 1;
        if (nibble & 1) diff += step >> 2;
        predictor += (nibble & 8) ? -diff : diff;
        predictor = std::clamp<int32_t>(predictor, INT16_MIN, INT16_MAX);
        step_index = std::clamp(step_index + kIndexSteps[nibble], 0, kMaxStepIndex);
        return static_cast<int16_t>(predictor);
    }
};

}  // namespace

// Each channel's block header is 4 bytes (first sample, step index, a spare
// byte); then channels take turns with 4 bytes (8 samples) each.
std::unique_ptr<Converter> ImaAdpcmConverter::Create(const FormatRecord& src, const PcmTarget& target) {
    const WAVEFORMATEX& f = src.Fields();
    if (!src.CommonFieldsSane() || f.wBitsPerSample != 4 || !src.HasExtra(0, 2)) return nullptr;
    const uint32_t header = 4u * f.nChannels;
    // The block must split into whole groups the size of the header; for example, a mono 256-byte
    // block gives (256 - 4) * 2 + 1 = 505 frames at most.
    if (f.nBlockAlign < header || f.nBlockAlign % header != 0) return nullptr;
    const uint32_t most_frames = (f.nBlockAlign - header) * 2u / f.nChannels + 1;
    const uint32_t block_frames = src.ExtraU16(0);
    // Keeps every decoded block within decoded_, which the base class sizes for block_frames
    // frames.
    if (block_frames == 0 || block_frames > most_frames) return nullptr;
    return std::unique_ptr<Converter>(new ImaAdpcmConverter(target, f.nBlockAlign, block_frames));
}

ImaAdpcmConverter::ImaAdpcmConverter(const PcmTarget& target, uint32_t block_bytes, uint32_t block_frames)
    : BlockConverter(target, block_bytes, block_frames),
      channels_(target.channels),
      block_frames_(block_frames) {}

uint32_t ImaAdpcmConverter::DecodeBlock(const uint8_t* block, uint32_t bytes, int16_t* samples) {
    const uint32_t header = 4u * channels_;
    // A final partial block too short for its headers yields no frames.
    if (bytes < header) return 0;
    // CommonFieldsSane has already limited the channel count to kMaxChannels, which this array
    // relies on.
    ChannelState state[kMaxChannels];
    for (uint16_t c = 0; c < channels_; ++c) {
        const uint8_t* h = block + 4 * c;
        // A step index beyond the table (a damaged block) continues at its end.
        state[c] = {GetLe16(h), std::min<int>(h[2], kMaxStepIndex)};
        samples[c] = GetLe16(h);
    }
    // A trailing partial group is ignored.
    const uint32_t groups = (bytes - header) / header;
    // For example, a full mono 256-byte block has 63 groups, so up to 1 + 504 = 505 frames; the
    // declared count may cut it shorter.
    const uint32_t frames = std::min(block_frames_, 1 + 8 * groups);
    for (uint32_t g = 0; g < groups; ++g) {
        const uint8_t* group = block + header + g * header;
        for (uint16_t c = 0; c < channels_; ++c) {
            for (uint32_t k = 0; k < 8; ++k) {
                const uint32_t frame = 1 + g * 8 + k;
                // The last group may be only partly used once the frame count is reached.
                if (frame >= frames) break;
                const uint8_t byte = group[4 * c + k / 2];
                // Within each byte the low nibble is the earlier sample.
                const unsigned nibble = (k & 1) ? byte >> 4 : byte & 0x0F;
                samples[frame * channels_ + c] = state[c].Next(nibble);
            }
        }
    }
    return frames;
}

}  // namespace acm
