// Vorbis decodes to floats, one array per channel; the output takes 16-bit
// interleaved samples. This turns one into the other exactly as vorbisfile's
// own ov_read does on x86-64: each float times 32768, rounded to the nearest
// integer (halves to the even one), clipped to -32768..32767, where a value
// beyond the 32-bit range (or not a number) becomes -32768.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

// `out` takes frames × channelCount little-endian samples; it needs no alignment.
void FloatToPcm16(const float* const* channels, int channelCount, size_t frames, void* out);

}  // namespace engine
