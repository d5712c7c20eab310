// The limits the conversion streams enforce on a source format record, in one
// place: records outside them are refused when the stream is opened.
#pragma once

#include <cstdint>

namespace acm {

constexpr uint16_t kMaxChannels = 8;
constexpr uint32_t kMinSamplesPerSec = 1000;
constexpr uint32_t kMaxSamplesPerSec = 768000;
// Microsoft ADPCM: the record carries its own predictor pairs; seven is the
// usual count, and a block names its pair by a byte, so more than 256 can
// never be used.
constexpr uint16_t kMaxCoefficients = 256;

}  // namespace acm
