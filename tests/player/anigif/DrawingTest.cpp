// Drawing: mirroring in the three styles and the five stretch modes, each
// compared pixel for pixel with an image the test computes from the frame
// composed unmirrored and unscaled.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/player/anigif/GifTestSupport.hpp"
#include "tests/player/anigif/GifWriter.hpp"

namespace anigif::test {
namespace {

// A 12x6 screen has 72 pixels, each given its own index below.
constexpr int kW = 12, kH = 6;

// Because 13 is odd, the blue byte 13i mod 256 alone differs for every i below 256, so all 128
// colours are distinct and any misplaced pixel changes colour.
std::vector<uint32_t> Palette() {
    std::vector<uint32_t> p;
    for (uint32_t i = 0; i < 128; ++i)
        p.push_back(((i * 37) & 0xFF) << 16 | ((i * 91) & 0xFF) << 8 | (i * 13 & 0xFF));
    return p;
}

// Every pixel a colour of its own; with `animated`, a second frame repaints a
// part so that the back buffer composes.
std::vector<uint8_t> Picture(bool animated) {
    GifWriter w(kW, kH, Palette());
    TestFrame one;
    one.width = kW;
    one.height = kH;
    one.delay_cs = 10;
    // Pixel i in row-major order gets index i, 0 to 71.
    for (int i = 0; i < kW * kH; ++i) one.pixels.push_back(static_cast<uint8_t>(i));
    w.Frame(one);
    if (animated) {
        TestFrame two;
        // A 5x3 patch at (3,1) with indices 100 to 114, all inside the 128-entry palette.
        two.left = 3;
        two.top = 1;
        two.width = 5;
        two.height = 3;
        two.delay_cs = 10;
        for (int i = 0; i < 15; ++i) two.pixels.push_back(static_cast<uint8_t>(100 + i));
        w.Frame(two);
    }
    return w.Finish();
}

using Image = std::vector<std::vector<uint32_t>>;  // [y][x]

Image Capture(const Target& t, int w, int h) {
    Image img(static_cast<size_t>(h), std::vector<uint32_t>(static_cast<size_t>(w)));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) img[y][x] = t.At(x, y);
    }
    return img;
}

// The frames composed as loaded: what every other expectation is made from.
Image Composed(bool animated, int frames_shown) {
    AniGif gif;
    gif.SetHost({true, nullptr, nullptr, nullptr});
    gif.SetDelayAnimation(0);
    gif.SetStretch(4);
    gif.LoadFromBytes(Picture(animated));
    Target t(kW, kH);
    for (int k = 1; k <= frames_shown; ++k) gif.RenderFrame(k, t.dc);
    return Capture(t, kW, kH);
}

TEST(GifDrawing, MirroredFramesAreTheComposedFrameFlipped) {
    for (bool animated : {false, true}) {
        const int frames = animated ? 2 : 1;
        Image plain = Composed(animated, frames);
        // Bit 0 of the style flips left to right and bit 1 top to bottom; 3 does both.
        for (int style : {1, 2, 3}) {
            AniGif gif;
            gif.SetHost({true, nullptr, nullptr, nullptr});
            gif.SetDelayAnimation(0);
            gif.SetStretch(4);
            gif.SetMirrored(style);
            ASSERT_EQ(gif.LoadFromBytes(Picture(animated)), frames);
            Target t(kW, kH);
            for (int k = 1; k <= frames; ++k) gif.RenderFrame(k, t.dc);
            Image got = Capture(t, kW, kH);
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    // Example: style 1 at x = 0 reads the plain image at sx = 11, style 2 at y = 0
                    // reads sy = 5.
                    int sx = (style & 1) ? kW - 1 - x : x, sy = (style & 2) ? kH - 1 - y : y;
                    ASSERT_EQ(got[y][x], plain[sy][sx])
                        << "style " << style << " animated " << animated << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(GifDrawing, MirroringTwiceRestoresTheStripAndPositions) {
    AniGif gif;
    gif.SetHost({true, nullptr, nullptr, nullptr});
    gif.SetDelayAnimation(0);
    ASSERT_EQ(gif.LoadFromBytes(Picture(true)), 2);
    // The strip is copied before mirroring so the pixels can be compared after mirroring back.
    auto strip = gif.Strip()->Clone();
    const int left = gif.Frame(2).Left;
    gif.SetMirrored(1);
    // Mirroring moves the 5-wide frame's left edge across the 12-wide screen: left 3 becomes 12 -
    // 5 - 3 = 4.
    EXPECT_EQ(gif.Frame(2).Left, kW - 5 - left);
    gif.SetMirrored(0);
    EXPECT_EQ(gif.Frame(2).Left, left);
    for (int y = 0; y < strip->Height(); ++y) {
        for (int x = 0; x < strip->Width(); ++x)
            ASSERT_EQ(gif.Strip()->PixelValue(x, y), strip->PixelValue(x, y));
    }
}

// Mirrored accepts 0 to 3; 4 and -1 fail and leave the earlier 2 in place, and the error fields
// are then expected to hold these exact values.
TEST(GifDrawing, OutOfRangeSettingsKeepTheOldValueAndReportTheError) {
    AniGif gif;
    gif.SetMirrored(2);
    for (int bad : {4, -1}) {
        EXPECT_FALSE(gif.SetMirrored(bad));
        EXPECT_EQ(gif.Mirrored(), 2);
    }
    EXPECT_EQ(gif.LastError().number, ControlError::kNumber);
    EXPECT_EQ(gif.LastError().source, "Lyrabox.ucAniGIF.Mirrored");
    EXPECT_EQ(gif.LastError().description, "ucAniGIF component failure");
    EXPECT_FALSE(gif.SetStretch(5));
    // Stretch was never set on this control, so 1 is the value it starts with, and the rejected 5
    // leaves it there.
    EXPECT_EQ(gif.Stretch(), 1);
}

// The expected scaled image: each target pixel averages the source pixels it
// covers (one pixel when enlarging), rounded to the nearest level.
Image Scaled(const Image& src, int dw, int dh) {
    Image out(static_cast<size_t>(dh), std::vector<uint32_t>(static_cast<size_t>(dw)));
    // Maps target index i of n onto source columns [i*sn/n, (i+1)*sn/n), at least one wide.
    // Shrinking 12 to 8, i = 1 covers [1,3); enlarging 12 to 30, i = 0 covers [0,1).
    auto span = [](int i, int n, int sn) {
        int lo = static_cast<int>(int64_t{i} * sn / n), hi = static_cast<int>(int64_t{i + 1} * sn / n);
        return std::pair{lo, std::max(hi, lo + 1)};
    };
    for (int j = 0; j < dh; ++j) {
        auto [y0, y1] = span(j, dh, kH);
        for (int i = 0; i < dw; ++i) {
            auto [x0, x1] = span(i, dw, kW);
            uint64_t sum[3] = {0, 0, 0}, n = 0;
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x, ++n) {
                    // Channel c is taken from bits 8c upward, so c = 0 is the low byte; the top
                    // byte is not summed and stays 0 in the result.
                    for (int c = 0; c < 3; ++c) sum[c] += (src[y][x] >> (8 * c)) & 0xFF;
                }
            }
            uint32_t v = 0;
            // Adding n/2 rounds to nearest: a channel sum of 3 over 2 pixels gives (3 + 1) / 2 =
            // 2.
            for (int c = 0; c < 3; ++c) v |= static_cast<uint32_t>((sum[c] + n / 2) / n) << (8 * c);
            out[j][i] = v;
        }
    }
    return out;
}

TEST(GifDrawing, TheFiveStretchModesScaleTheComposedFrame) {
    struct Client {
        int w, h;
    };
    for (bool animated : {false, true}) {
        const int frames = animated ? 2 : 1;
        Image plain = Composed(animated, frames);
        // Clients wider than the aspect, smaller, exactly three times larger, and taller than
        // wide.
        for (Client client : {Client{30, 9}, Client{8, 4}, Client{36, 18}, Client{6, 12}}) {
            for (int mode = 0; mode <= 4; ++mode) {
                const double rx = double(client.w) / kW, ry = double(client.h) / kH;
                double fx = 1, fy = 1;
                // Mode 1 scales both axes by the smaller ratio, mode 3 does so only unless both
                // ratios exceed 1, mode 2 scales each axis on its own, and modes 0 and 4 stay
                // unscaled. Client 30x9: rx 2.5, ry 1.5 gives 18x9 in mode 1 and 12x6 in mode 3.
                if (mode == 1 || (mode == 3 && !(rx > 1 && ry > 1))) fx = fy = std::min(rx, ry);
                if (mode == 2) fx = rx, fy = ry;
                // The factor is rounded to float and then to the nearest integer: client 6x12 in
                // mode 1 gives factor 0.5 and 6x3.
                const int dw = static_cast<int>(std::lrint(float(fx) * kW));
                const int dh = static_cast<int>(std::lrint(float(fy) * kH));

                AniGif gif;
                gif.SetHost({true, nullptr, nullptr, nullptr});
                gif.SetDelayAnimation(0);
                gif.SetStretch(mode);
                gif.Resize(client.w, client.h);
                ASSERT_EQ(gif.LoadFromBytes(Picture(animated)), frames);
                int cx = client.w, cy = client.h;
                gif.ScaleToDestination(&cx, &cy);
                // Mode 0 is expected to report the client clipped to the picture, mode 2 the whole
                // client, and every other mode the computed size, which for mode 4 is 12x6.
                const int want_cx = mode == 0 ? std::min(client.w, kW) : mode == 2 ? client.w : dw;
                const int want_cy = mode == 0 ? std::min(client.h, kH) : mode == 2 ? client.h : dh;
                EXPECT_EQ(cx, want_cx) << mode;
                EXPECT_EQ(cy, want_cy) << mode;

                Target t(client.w, client.h);
                // The fill marks pixels the control must leave alone outside the drawn image.
                t.Fill(0x123456);
                for (int k = 1; k <= frames; ++k) gif.RenderFrame(k, t.dc);
                // Both factors 1, as in mode 3 with client 36x18 where both ratios are 3, means
                // the composed frame is expected unchanged.
                Image want = (fx == 1 && fy == 1) ? plain : Scaled(plain, dw, dh);
                for (int y = 0; y < client.h; ++y) {
                    for (int x = 0; x < client.w; ++x) {
                        // The drawn image is anchored at the top-left; pixels to its right or
                        // below must keep the fill.
                        bool inside =
                            y < static_cast<int>(want.size()) && x < static_cast<int>(want[0].size());
                        uint32_t expect = inside ? want[y][x] : 0x123456;
                        ASSERT_EQ(t.At(x, y), expect)
                            << "mode " << mode << " client " << client.w << "x" << client.h << " animated "
                            << animated << " at " << x << "," << y;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace anigif::test
