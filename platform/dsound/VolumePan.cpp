/*
 * Turns volume and pan levels into linear per-channel gains and scales 8-bit or 16-bit PCM by
 * them, rounding and clamping each sample. Set computes the gains, and Apply uses the gains from
 * the most recent Set. At volume 0 and pan 0, Apply is a plain copy.
 */
#include "platform/dsound/VolumePan.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dsound {

namespace {

constexpr int32_t kSilence = -10000;

int16_t Scale16(int16_t sample, float gain) {
    const long scaled = std::lrintf(static_cast<float>(sample) * gain);
    return static_cast<int16_t>(std::clamp<long>(scaled, -32768, 32767));
}

uint8_t Scale8(uint8_t sample, float gain) {
    // 8-bit PCM is unsigned around 128.
    const long scaled = std::lrintf(static_cast<float>(static_cast<int>(sample) - 128) * gain);
    // Example: sample 200 at gain 2 is 72 × 2 = 144, which clamps to 127 and is stored as 255.
    return static_cast<uint8_t>(std::clamp<long>(scaled, -128, 127) + 128);
}

}  // namespace

double VolumePan::Gain(int32_t hundredths_db) {
    if (hundredths_db <= kSilence) return 0.0;
    if (hundredths_db == 0) return 1.0;
    // Example: -600 gives 10^(-0.3), about 0.501. Pan 600 applies the same factor to the left
    // channel, on top of the volume gain.
    return std::pow(10.0, hundredths_db / 2000.0);
}

void VolumePan::Set(int32_t volume, int32_t pan) {
    volume_gain_ = Gain(volume);
    left_gain_ = volume_gain_ * (pan > 0 ? Gain(-pan) : 1.0);
    right_gain_ = volume_gain_ * (pan < 0 ? Gain(pan) : 1.0);
    // Unity needs both values to be exactly zero; any other level goes through scaling even when
    // its gain rounds to 1.
    unity_ = volume == 0 && pan == 0;
}

double VolumePan::ChannelGain(uint16_t channels, uint16_t ch) const {
    // Mono, and every channel after the second, get only the volume gain.
    if (channels < 2 || ch > 1) return volume_gain_;
    return ch == 0 ? left_gain_ : right_gain_;
}

void VolumePan::Apply(const mmio::WAVEFORMATEX& format, const uint8_t* src, uint8_t* dst,
                      size_t bytes) const {
    if (unity_) {
        std::memcpy(dst, src, bytes);
        return;
    }
    const uint16_t channels = format.nChannels;
    std::array<float, 8> gains{};
    for (uint16_t ch = 0; ch < channels && ch < gains.size(); ++ch)
        gains[ch] = static_cast<float>(ChannelGain(channels, ch));
    if (format.wBitsPerSample == 16) {
        const size_t samples = bytes / 2;
        for (size_t i = 0; i < samples; ++i) {
            int16_t sample;
            std::memcpy(&sample, src + 2 * i, 2);
            // Samples interleave by channel, so sample i belongs to channel i % channels.
            sample = Scale16(sample, gains[i % channels]);
            std::memcpy(dst + 2 * i, &sample, 2);
        }
    } else {
        for (size_t i = 0; i < bytes; ++i) dst[i] = Scale8(src[i], gains[i % channels]);
    }
}

}  // namespace dsound
