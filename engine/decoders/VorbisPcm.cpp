/*
 * Converts per-channel float arrays into interleaved 16-bit samples. With SSE2 and one or two
 * channels, eight frames are converted at a time. The scalar loop finishes the remaining frames
 * and does all of the work for other channel counts or builds without SSE2. Both paths scale,
 * round and clip the same way.
 */
#include "engine/decoders/VorbisPcm.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {

namespace {

// Full scale: 1.0 maps to 32768, which clips to 32767, and -1.0 maps to -32768.
constexpr float kScale = 32768.f;

// The INT_MIN that ToInt returns for NaN or out-of-range input lands here as -32768.
int16_t Clip(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// The processor's float-to-integer conversion: nearest, halves to even,
// INT_MIN for anything it cannot represent.
int32_t ToInt(float x) {
#if defined(__SSE2__)
    return _mm_cvtss_si32(_mm_set_ss(x));
#else
    const double d = x;
    // Mirrors the SSE2 conversion's out-of-range result without that instruction.
    if (!(d > -2147483648.5 && d < 2147483647.5)) return INT_MIN;
    return static_cast<int32_t>(std::nearbyint(d));
#endif
}

void Scalar(const float* const* channels, int count, size_t from, size_t frames, unsigned char* out) {
    for (int c = 0; c < count; ++c) {
        const float* src = channels[c];
        for (size_t i = from; i < frames; ++i) {
            const int16_t v = Clip(ToInt(src[i] * kScale));
            // Sample i of channel c goes to byte 2 × (i × count + c); for stereo, frame 3's right
            // sample is at byte 14.
            std::memcpy(out + 2 * (i * size_t(count) + size_t(c)), &v, 2);
        }
    }
}

}  // namespace

void FloatToPcm16(const float* const* channels, int channelCount, size_t frames, void* destination) {
    auto* out = static_cast<unsigned char*>(destination);
    size_t done = 0;
#if defined(__SSE2__)
    // Eight frames at a time; packing with signed saturation is the clipping.
    const __m128 scale = _mm_set1_ps(kScale);
    auto eight = [&](const float* src) {
        // The conversion rounds half to even under the default rounding mode and gives INT_MIN for
        // out-of-range input, which the packing then saturates to -32768.
        const __m128i low = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(src), scale));
        const __m128i high = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(src + 4), scale));
        return _mm_packs_epi32(low, high);
    };
    // 21 mono frames: 16 are converted here and the last 5 by Scalar.
    if (channelCount == 1) {
        for (; done + 8 <= frames; done += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * done), eight(channels[0] + done));
    } else if (channelCount == 2) {
        for (; done + 8 <= frames; done += 8) {
            const __m128i left = eight(channels[0] + done), right = eight(channels[1] + done);
            // The low unpack interleaves frames 0 to 3 as L R pairs into 16 bytes, and the high
            // unpack does frames 4 to 7.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * done), _mm_unpacklo_epi16(left, right));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * done + 16),
                             _mm_unpackhi_epi16(left, right));
        }
    }
#endif
    // Starts at `done`, so only frames the SIMD loops did not cover are converted here.
    Scalar(channels, channelCount, done, frames, out);
}

}  // namespace engine
