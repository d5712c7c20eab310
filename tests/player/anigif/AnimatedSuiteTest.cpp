// The animated suite: every frame of each file, composed in order, looks as
// the suite's reference rendering of that frame (disposal none, background
// and previous, transparency, frames reaching beyond the screen).
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

#include "tests/player/anigif/GifTestSupport.hpp"

namespace anigif::test {
namespace {

namespace fs = std::filesystem;
const fs::path kSuite = fs::path(MELLIX_FIXTURES_DIR) / "gif" / "animated";

// Disposal "restore previous" on the first frame keeps that frame, as if it
// had no disposal: frames after it show over it where they are transparent.
const char kFirstFrameKept[] = "animated_transparent_firstframerestoreprev_loop";

class AnimatedSuite : public ::testing::TestWithParam<std::string> {};

TEST_P(AnimatedSuite, EveryFrameLooksLikeItsReference) {
    const fs::path file = kSuite / (GetParam() + ".gif");
    // The suite lives under a directory fixed at build time; when this file is absent the case is
    // skipped, not failed, so a checkout without the fixtures still passes.
    if (!fs::exists(file)) GTEST_SKIP() << "no animated suite in " << kSuite;
    std::vector<uint8_t> bytes = ReadFile(file.string());
    // The same bytes are loaded into two controls, one drawn over black and one over white, so a
    // pixel that differs between the two is showing the background through.
    AniGif on_black, on_white;
    for (AniGif* gif : {&on_black, &on_white}) {
        // Both controls get the same host, zero animation delay and stretch mode 4 before loading;
        // the drawing test's expectations treat mode 4 as drawing the screen at its own size.
        gif->SetHost({true, nullptr, nullptr, nullptr});
        gif->SetDelayAnimation(0);
        gif->SetStretch(4);
        // LoadFromBytes returns the frame count; zero or less stops this instance before any
        // drawing.
        ASSERT_GT(gif->LoadFromBytes(bytes), 0);
    }
    const int w = on_black.ScreenWidth(), h = on_black.ScreenHeight();
    Target black(w, h), white(w, h);
    QImage first;
    // Frames count from 1 for RenderFrame, but the reference PNGs count from 0, so frame k reads
    // "<name>-(k-1).png".
    for (int k = 1; k <= on_black.FrameCount(); ++k) {
        fs::path ref = kSuite / "frames" / (GetParam() + "-" + std::to_string(k - 1) + ".png");
        // A one-frame file has a single reference named without an index, such as
        // "static_transparent.png".
        if (on_black.FrameCount() == 1) ref = kSuite / "frames" / (GetParam() + ".png");
        QImage expected = QImage(QString::fromStdString(ref.string())).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(expected.isNull()) << ref;
        ASSERT_EQ(expected.width(), w);
        ASSERT_EQ(expected.height(), h);
        // The first reference is kept before any patching, so later frames of the special file can
        // borrow its pixels.
        if (k == 1) first = expected;
        // For this file only, every transparent pixel of the reference takes frame 1's reference
        // pixel there, so frame 1 stays visible through later frames.
        if (GetParam() == kFirstFrameKept) {
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    if (qAlpha(expected.pixel(x, y)) == 0) expected.setPixel(x, y, first.pixel(x, y));
                }
            }
        }
        // Each target is refilled before every frame, so whatever earlier frames show in the
        // result comes from the control's own composition and not from the target.
        black.Fill(0);
        on_black.RenderFrame(k, black.dc);
        white.Fill(0xFFFFFF);
        on_white.RenderFrame(k, white.dc);
        int wrong = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                QRgb e = expected.pixel(x, y);
                uint32_t b = black.At(x, y), wh = white.At(x, y);
                // Transparent reference: black must still read 0 and white 0xFFFFFF. Opaque: both
                // must agree and equal the reference's RGB with alpha masked off, e.g. 0xFF336699
                // needs 0x336699 on both.
                bool ok = qAlpha(e) == 0 ? (b == 0 && wh == 0xFFFFFF) : (b == wh && b == (e & 0xFFFFFFu));
                // At most three pixels per frame are reported in detail; the count keeps running
                // so the final check sees every mismatch.
                if (!ok && wrong++ < 3) {
                    ADD_FAILURE() << "frame " << k << " (" << x << "," << y << "): on black " << std::hex << b
                                  << ", on white " << wh << ", expected " << e;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "frame " << k;
    }
}

// Each name becomes one instance and must match a fixture file and its "frames" PNGs.
INSTANTIATE_TEST_SUITE_P(Files, AnimatedSuite,
                         ::testing::Values("animated_loop", "animated_loop_interlaced",
                                           "animated_loop_variable_delay", "animated_noloop",
                                           "animated_transparent_firstframerestoreprev_loop",
                                           "animated_transparent_frame_norestore_loop",
                                           "animated_transparent_frame_restorebackground_loop",
                                           "animated_transparent_frame_restoreprev_loop",
                                           "animated_transparent_loop",
                                           "animated_transparent_loop_frames_out_of_bounds",
                                           "animated_transparent_restoreprev_loop", "static_nontransparent",
                                           "static_transparent"));

}  // namespace
}  // namespace anigif::test
