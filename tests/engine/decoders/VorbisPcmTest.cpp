// Floats to 16-bit samples as vorbisfile's ov_read makes them on x86-64:
// times 32768, nearest with halves to even, clipped; what the processor
// cannot convert becomes -32768. Whole files are compared with oggdec in the
// stream's tests; these are the values real audio seldom reaches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/decoders/VorbisPcm.hpp"

namespace engine {
namespace {

struct Case {
    float in;
    int16_t out;
};
constexpr float k = 1.f / 32768.f;
const Case kCases[] = {
    {0.f, 0},
    {-0.f, 0},
    {0.5f * k, 0},  // halves go to the even neighbour
    {1.5f * k, 2},
    {2.5f * k, 2},
    {-0.5f * k, 0},
    {-1.5f * k, -2},
    {0.49f * k, 0},
    {0.51f * k, 1},
    {1000.25f * k, 1000},
    {0.999f, 32735},
    {32767.f * k, 32767},
    {32767.5f * k, 32767},  // rounds to 32768, clipped
    {1.f, 32767},
    {-1.f, -32768},
    {-1.5f, -32768},
    {40000.f, 32767},  // 1.3e9 fits in 32 bits: clipped
    {-40000.f, -32768},
    {1e10f, -32768},  // beyond 32 bits: the processor's "indefinite" value
    {std::numeric_limits<float>::infinity(), -32768},
    {-std::numeric_limits<float>::infinity(), -32768},
    {std::numeric_limits<float>::quiet_NaN(), -32768},
};

std::vector<int16_t> Convert(const std::vector<std::vector<float>>& channels) {
    std::vector<const float*> pointers;
    for (const auto& c : channels) pointers.push_back(c.data());
    const size_t frames = channels[0].size();
    // One spare byte in front: the output needs no alignment.
    std::vector<unsigned char> bytes(1 + frames * channels.size() * 2);
    FloatToPcm16(pointers.data(), int(channels.size()), frames, bytes.data() + 1);
    std::vector<int16_t> out(frames * channels.size());
    std::memcpy(out.data(), bytes.data() + 1, out.size() * 2);
    return out;
}

TEST(VorbisPcm, EachValueInEachPositionOfMonoAndStereo) {
    // Each value at every position of a 19-frame block: the eight-frame
    // stretches and the frames after them.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.in);
        for (size_t at = 0; at < 19; ++at) {
            std::vector<float> left(19, 0.25f), right(19, -0.25f);
            left[at] = c.in;
            right[18 - at] = c.in;
            const std::vector<int16_t> mono = Convert({left});
            const std::vector<int16_t> stereo = Convert({left, right});
            for (size_t i = 0; i < 19; ++i) {
                EXPECT_EQ(mono[i], i == at ? c.out : 8192) << i;
                EXPECT_EQ(stereo[2 * i], i == at ? c.out : 8192) << i;
                EXPECT_EQ(stereo[2 * i + 1], i == 18 - at ? c.out : -8192) << i;
            }
        }
    }
}

TEST(VorbisPcm, MoreChannelsInterleaveInOrder) {
    std::vector<std::vector<float>> channels(3, std::vector<float>(5));
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 5; ++i) channels[size_t(c)][size_t(i)] = float(100 * c + i) * k;
    const std::vector<int16_t> out = Convert(channels);
    for (int i = 0; i < 5; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out[size_t(3 * i + c)], 100 * c + i);
}

}  // namespace
}  // namespace engine
