// Volume and pan applied to PCM as DirectSound applies them: a level in
// hundredths of a decibel scales every channel by 10^(level / 2000), and pan
// attenuates the opposite channel by |pan| hundredths of a decibel. -10000 is
// silence. At 0 dB and pan 0 the samples pass through bit for bit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/mmio/WaveFormat.hpp"

namespace dsound {

class VolumePan {
public:
    // Linear gain of a level; exactly 1 at 0 and exactly 0 at -10000 or below.
    static double Gain(int32_t hundredths_db);

    void Set(int32_t volume, int32_t pan);
    bool IsUnity() const { return unity_; }
    // Gain of channel ch for a format with channels channels (pan applies to
    // the first two channels of a stereo or wider format, never to mono).
    double ChannelGain(uint16_t channels, uint16_t ch) const;

    // Copies bytes (whole blocks) from src to dst with the gains applied.
    void Apply(const mmio::WAVEFORMATEX& format, const uint8_t* src, uint8_t* dst, size_t bytes) const;

private:
    double volume_gain_ = 1.0;
    double left_gain_ = 1.0;  // volume and pan together
    double right_gain_ = 1.0;
    bool unity_ = true;
};

}  // namespace dsound
