// Damaged and hostile files: each loads what it can or fails with the
// control's error; none crashes, hangs or takes memory beyond the limits.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "tests/player/anigif/GifTestSupport.hpp"
#include "tests/player/anigif/GifWriter.hpp"

namespace anigif::test {
namespace {

namespace fs = std::filesystem;

const std::vector<uint32_t> kColors = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};

TestFrame Frame(int left, int top, int w, int h, int delay_cs, int transparent = -1, int disposal = 1) {
    TestFrame f;
    f.left = left;
    f.top = top;
    f.width = w;
    f.height = h;
    for (int i = 0; i < w * h; ++i) f.pixels.push_back(static_cast<uint8_t>(i % 4));
    f.delay_cs = delay_cs;
    f.transparent = transparent;
    f.disposal = disposal;
    return f;
}

std::vector<uint8_t> Base() {
    TestFrame local = Frame(2, 2, 9, 7, 3, 2, 3);
    local.local = {0x111111, 0x222222, 0x333333, 0x444444};
    TestFrame interlaced = Frame(0, 0, 16, 12, 4, -1, 2);
    interlaced.interlaced = true;
    return GifWriter(16, 12, kColors)
        .Loops(2)
        .Frame(Frame(0, 0, 16, 12, 5))
        .Frame(local)
        .Frame(interlaced)
        .Frame(Frame(10, 8, 20, 20, 0, 1))
        .Finish();
}

// Loads, draws and animates a file; the outcome is a frame count or the control's error.
int Exercise(const std::vector<uint8_t>& bytes) {
    DrivenTimers timers;
    AniGif gif;
    gif.SetHost({true, &timers, nullptr, nullptr});
    gif.SetDelayAnimation(1);
    gif.Resize(40, 30);
    int count = gif.LoadFromBytes(bytes);
    if (count == 0) {
        EXPECT_EQ(gif.LastError().number, ControlError::kNumber);
        EXPECT_EQ(gif.LoopsRemaining(), -1);
        return 0;
    }
    // Memory stays within the screen and the strip limits.
    EXPECT_LE(static_cast<size_t>(gif.ScreenWidth()) * gif.ScreenHeight(), kMaxScreenPixels);
    EXPECT_LE(gif.Strip()->Stride() * gif.Strip()->Height(),
              kMaxStripBytes + 4 * size_t(gif.Strip()->Height()));
    Target target(40, 30);
    for (int i = 0; i < 12 && timers.Armed(); ++i) {
        timers.FireNext();
        gif.Paint(target.dc);
    }
    gif.SetMirrored(3);
    gif.SetStretch(2);
    gif.Paint(target.dc);
    return count;
}

TEST(GifHostile, TruncatedAtEvery97thByte) {
    std::vector<std::vector<uint8_t>> files = {Base()};
    const fs::path animated = fs::path(MELLIX_FIXTURES_DIR) / "gif" / "animated";
    for (const char* name : {"animated_transparent_restoreprev_loop.gif", "animated_loop_interlaced.gif"}) {
        if (fs::exists(animated / name)) files.push_back(ReadFile((animated / name).string()));
    }
    for (const auto& file : files) {
        int full = Exercise(file);
        ASSERT_GT(full, 0);
        for (size_t cut = 97; cut < file.size(); cut += 97) {
            std::vector<uint8_t> part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
            EXPECT_LE(Exercise(part), full) << "cut at " << cut;
        }
    }
}

TEST(GifHostile, SizesAndCountsOverwrittenWithZeroAndMaximum) {
    const std::vector<uint8_t> base = Base();
    // Every byte that is a size or a count: screen and frame geometry, the
    // colour table sizes, and every block and sub-block length.
    for (size_t at = 6; at < base.size(); ++at) {
        for (uint8_t v : {uint8_t{0}, uint8_t{0xFF}}) {
            std::vector<uint8_t> damaged = base;
            damaged[at] = v;
            if (at + 1 < base.size()) damaged[at + 1] = v;
            Exercise(damaged);
        }
    }
}

TEST(GifHostile, RandomCodeStreams) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> bytes = GifWriter(64, 48, kColors).Frame(Frame(0, 0, 64, 48, 2)).Finish();
        size_t data = 13 + 12 + 8 + 10 + 1;  // header, table, extension, descriptor, code size
        bytes.resize(data);
        for (int block = 0; block < 8; ++block) {
            bytes.push_back(255);
            for (int i = 0; i < 255; ++i) bytes.push_back(static_cast<uint8_t>(rng()));
        }
        bytes.insert(bytes.end(), {0x00, 0x3B});
        bytes[data - 1] = static_cast<uint8_t>(2 + rng() % 7);  // any code size the format allows
        EXPECT_EQ(Exercise(bytes), 1);
    }
}

TEST(GifHostile, HugeFramesAndScreens) {
    // A 65535 x 65535 frame on a small screen is clipped to the screen.
    std::vector<uint8_t> huge_frame = GifWriter(500, 100, kColors).Frame(Frame(0, 0, 300, 2, 1)).Finish();
    huge_frame[13 + 12 + 8 + 5] = 0xFF;
    huge_frame[13 + 12 + 8 + 6] = 0xFF;
    huge_frame[13 + 12 + 8 + 7] = 0xFF;
    huge_frame[13 + 12 + 8 + 8] = 0xFF;
    AniGif gif;
    gif.SetHost({true, nullptr, nullptr, nullptr});
    ASSERT_EQ(gif.LoadFromBytes(huge_frame), 1);
    EXPECT_EQ(gif.Frame(1).Width, 500);
    EXPECT_EQ(gif.Frame(1).Height, 100);
    EXPECT_LE(gif.Strip()->Width(), 500);
    // A screen beyond the limit is refused with the control's error.
    std::vector<uint8_t> huge_screen = GifWriter(65535, 65535, kColors).Frame(Frame(0, 0, 4, 4, 1)).Finish();
    EXPECT_EQ(gif.LoadFromBytes(huge_screen), 0);
    EXPECT_EQ(gif.LastError().source, "Lyrabox.ucAniGIF.LoadGIF");
}

TEST(GifHostile, AHundredThousandFramesStopAtTheFrameLimit) {
    GifWriter w(2, 2, kColors);
    for (int i = 0; i < 100000; ++i) w.Frame(Frame(0, 0, 2, 2, 1));
    DrivenTimers timers;
    AniGif gif;
    gif.SetHost({true, &timers, nullptr, nullptr});
    gif.SetDelayAnimation(0);
    EXPECT_EQ(gif.LoadFromBytes(w.Finish()), static_cast<int>(kMaxFrames));
    EXPECT_EQ(gif.Strip()->Width(), static_cast<int>(2 * kMaxFrames));
}

TEST(GifHostile, TinyTransparentFixture) {
    const fs::path file = fs::path(MELLIX_FIXTURES_DIR) / "gif" / "tinytrans.gif";
    if (!fs::exists(file)) GTEST_SKIP() << "no fixture " << file;
    std::vector<uint8_t> bytes = ReadFile(file.string());
    Exercise(bytes);
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
        Exercise(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
    }
}

}  // namespace
}  // namespace anigif::test
