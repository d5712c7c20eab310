#include "platform/acm/MsAdpcmConverter.hpp"

#include <algorithm>

namespace acm {
namespace {

constexpr int32_t kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                     768, 614, 512, 409, 307, 230, 230, 230};
constexpr int32_t kMinDelta = 16;
constexpr int32_t kMaxDelta = INT32_MAX / 768;

struct ChannelState {
    MsAdpcmConverter::Coefficients coefficients;
    int32_t delta;
    int32_t sample1;  // the latest sample
    int32_t sample2;  // the one before

    int16_t Next(unsigned nibble) {
        const int32_t signed_nibble =
            (nibble & 8) ? static_cast<int32_t>(nibble) - 16 : static_cast<int32_t>(nibble);
        const int64_t weighted = static_cast<int64_t>(sample1) * coefficients.first +
                                 static_cast<int64_t>(sample2) * coefficients.second;
        // An arithmetic shift, not a division: the two differ by one for
        // negative values, and the platform's own decoder shifts.
        const int64_t predicted = weighted >> 8;
        const auto sample = static_cast<int32_t>(std::clamp<int64_t>(
            predicted + static_cast<int64_t>(signed_nibble) * delta, INT16_MIN, INT16_MAX));
        sample2 = sample1;
        sample1 = sample;
        // Damaged data could grow the delta without end; past this bound it
        // cannot matter any more, since every sample clips.
        delta = std::clamp((kAdaptation[nibble] * delta) >> 8, kMinDelta, kMaxDelta);
        return static_cast<int16_t>(sample);
    }
};

}  // namespace

// Extra bytes: samples per block, number of predictor pairs, the pairs.
std::unique_ptr<Converter> MsAdpcmConverter::Create(const FormatRecord& src, const PcmTarget& target) {
    const WAVEFORMATEX& f = src.Fields();
    if (!src.CommonFieldsSane() || f.wBitsPerSample != 4 || !src.HasExtra(0, 4)) return nullptr;
    const uint32_t header = 7u * f.nChannels;
    if (f.nBlockAlign < header) return nullptr;
    const uint32_t most_frames = (f.nBlockAlign - header) * 2u / f.nChannels + 2;
    const uint32_t block_frames = src.ExtraU16(0);
    const uint16_t count = src.ExtraU16(2);
    if (block_frames == 0 || block_frames > most_frames) return nullptr;
    if (count == 0 || count > kMaxCoefficients || !src.HasExtra(4, 4u * count)) return nullptr;
    std::vector<Coefficients> coefficients(count);
    for (uint16_t i = 0; i < count; ++i) coefficients[i] = {src.ExtraI16(4 + 4 * i), src.ExtraI16(6 + 4 * i)};
    return std::unique_ptr<Converter>(
        new MsAdpcmConverter(target, f.nBlockAlign, block_frames, std::move(coefficients)));
}

MsAdpcmConverter::MsAdpcmConverter(const PcmTarget& target, uint32_t block_bytes, uint32_t block_frames,
                                   std::vector<Coefficients> coefficients)
    : BlockConverter(target, block_bytes, block_frames),
      channels_(target.channels),
      block_frames_(block_frames),
      coefficients_(std::move(coefficients)) {}

// Block header, each field once per channel: predictor pair index (byte),
// delta, latest sample, the sample before (16-bit). The two header samples
// come out first, oldest first; then nibbles, high one first, channels
// taking turns nibble by nibble.
uint32_t MsAdpcmConverter::DecodeBlock(const uint8_t* block, uint32_t bytes, int16_t* samples) {
    const uint32_t header = 7u * channels_;
    if (bytes < header) return 0;
    ChannelState state[kMaxChannels];
    for (uint16_t c = 0; c < channels_; ++c) {
        // A pair index beyond the record's pairs (a damaged block) uses the last pair.
        const size_t pair = std::min<size_t>(block[c], coefficients_.size() - 1);
        state[c] = {coefficients_[pair], GetLe16(block + channels_ + 2 * c),
                    GetLe16(block + 3 * channels_ + 2 * c), GetLe16(block + 5 * channels_ + 2 * c)};
        samples[c] = static_cast<int16_t>(state[c].sample2);
        if (block_frames_ > 1) samples[channels_ + c] = static_cast<int16_t>(state[c].sample1);
    }
    const uint32_t nibbles = (bytes - header) * 2;
    const uint32_t frames = std::min(block_frames_, 2 + nibbles / channels_);
    const uint8_t* data = block + header;
    const uint32_t used_nibbles = frames > 2 ? (frames - 2) * channels_ : 0;
    for (uint32_t n = 0; n < used_nibbles; ++n) {
        const uint8_t byte = data[n / 2];
        const unsigned nibble = (n & 1) ? byte & 0x0F : byte >> 4;
        samples[2 * channels_ + n] = state[n % channels_].Next(nibble);
    }
    return frames;
}

}  // namespace acm
