// The parser: frames, timing, transparency, disposal, colour tables, the
// logical screen and the loop count, and what damage leaves of a file.
#include <gtest/gtest.h>

#include <algorithm>

#include "player/anigif/GifParser.hpp"
#include "tests/player/anigif/GifWriter.hpp"

namespace anigif::test {
namespace {

// Four greys: Bits(4) is 2, so the writer stores exactly 4 entries, 12 bytes, right after the
// 13-byte header.
const std::vector<uint32_t> kGrey4 = {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF};

// Every pixel gets the same index; a delay_cs of -1 leaves out the graphic control extension, so
// no delay, disposal or transparency is written for the frame.
TestFrame Solid(int left, int top, int w, int h, uint8_t index, int delay_cs = -1) {
    TestFrame f;
    f.left = left;
    f.top = top;
    f.width = w;
    f.height = h;
    // The product is formed in size_t, so a large w times h is not computed in int.
    f.pixels.assign(static_cast<size_t>(w) * h, index);
    f.delay_cs = delay_cs;
    return f;
}

TEST(GifParser, ReadsFramesTimingTransparencyDisposalAndLoops) {
    TestFrame a = Solid(0, 0, 8, 4, 1, 7);
    a.transparent = 3;
    a.disposal = 1;
    TestFrame b = Solid(2, 1, 4, 2, 2, 0);
    b.disposal = 2;
    b.local = {0xFF0000, 0x00FF00};
    // The global table has 4 colours and b's local table 2; the third frame keeps delay -1 and so
    // has no extension.
    auto bytes = GifWriter(8, 4, kGrey4).Loops(3).Frame(a).Frame(b).Frame(Solid(0, 0, 1, 1, 0)).Finish();
    ParsedGif gif = ParseGif(bytes);
    ASSERT_EQ(gif.Frames.size(), 3u);
    EXPECT_EQ(gif.Loops, 3);
    EXPECT_EQ(gif.ScreenWidth, 8);
    EXPECT_EQ(gif.ScreenHeight, 4);
    // Delays are written in hundredths, so 7 is expected as 70 ms.
    EXPECT_EQ(gif.Frames[0].DelayMs, 70);
    EXPECT_EQ(gif.Frames[0].TransFlag, 1);
    EXPECT_EQ(gif.Frames[0].TransIndex, 3);
    EXPECT_EQ(gif.Frames[0].Disposal, 1);
    EXPECT_EQ(gif.Frames[0].TableIndex, 0);
    EXPECT_EQ(gif.Frames[1].Left, 2);
    EXPECT_EQ(gif.Frames[1].Top, 1);
    // A frame with its own table gets an index past the global table's 0.
    EXPECT_EQ(gif.Frames[1].TableIndex, 1);
    EXPECT_EQ(gif.Frames[1].Disposal, 2);
    EXPECT_EQ(gif.ColorTables[1][0], 0xFF0000u);
    // Entry 256 of each table is expected to hold the stored entry count: 2 for b's local table, 4
    // for the global one.
    EXPECT_EQ(gif.ColorTables[1][256], 2u);
    EXPECT_EQ(gif.ColorTables[0][256], 4u);
    EXPECT_EQ(gif.Frames[2].DelayMs, 0);  // no extension
    // The frame's data starts at its extension, or at its image separator without one.
    EXPECT_EQ(bytes[static_cast<size_t>(gif.Frames[0].Offset)], 0x21);
    // Frame 2 has no extension, so its offset and its range start are both its image separator
    // 0x2C; the range ends on the zero block terminator the writer puts after the code data.
    EXPECT_EQ(static_cast<size_t>(gif.Frames[2].Offset), gif.Ranges[2].Start);
    EXPECT_EQ(bytes[gif.Ranges[2].Start], 0x2C);
    EXPECT_EQ(bytes[gif.Ranges[2].Start + gif.Ranges[2].Length - 1], 0x00);
}

struct Patch {
    const char* name;
    std::vector<uint8_t> (*make)();
    size_t frames;
    int32_t loops;
};

// Two full-screen 4x4 frames with 50 ms extensions; the header and global table take the first 25
// bytes.
std::vector<uint8_t> TwoFrames() {
    return GifWriter(4, 4, kGrey4).Frame(Solid(0, 0, 4, 4, 1, 5)).Frame(Solid(0, 0, 4, 4, 2, 5)).Finish();
}

TEST(GifParser, SignatureInAnyCase) {
    for (const char* sig : {"GIF89a", "GIF89A", "Gif87a", "gif89a"}) {
        auto bytes = TwoFrames();
        // The six signature bytes are overwritten; case and the 87a or 89a version vary, and both
        // frames must still be found.
        std::copy(sig, sig + 6, bytes.begin());
        EXPECT_EQ(ParseGif(bytes).Frames.size(), 2u) << sig;
    }
    auto bytes = TwoFrames();
    // Byte 4 is the version's middle digit; 8 gives 88a, which is expected to refuse the file.
    bytes[4] = '8';
    EXPECT_TRUE(ParseGif(bytes).Frames.empty());
}

TEST(GifParser, LoopExtensionInAnyCaseAndOnlyWithItsOwnSubBlock) {
    // A sub-block of another size is skipped whole.
    auto make = [](const char* id, uint8_t sub_size) {
        auto bytes = GifWriter(2, 2, kGrey4).Loops(7).Frame(Solid(0, 0, 2, 2, 1)).Finish();
        const char name[] = "NETSCAPE2.0";
        // Finds the 11-byte identifier the writer put after 0x21 0xFF 11 and overwrites it.
        auto at = std::search(bytes.begin(), bytes.end(), name, name + 11);
        std::copy(id, id + 11, at);
        // at[11] is the sub-block size the writer set to 3, and at+15 is that sub-block's zero
        // terminator, so filler inserted there keeps the declared size true.
        at[11] = sub_size;
        if (sub_size > 3) bytes.insert(at + 15, static_cast<size_t>(sub_size - 3), uint8_t{0x55});
        return ParseGif(bytes);
    };
    // A lower-case identifier is still read, keeping the count of 7.
    EXPECT_EQ(make("netscape2.0", 3).Loops, 7);
    // A 4-byte sub-block is not taken as a loop count, nor is version 2.1; both leave 0.
    EXPECT_EQ(make("NETSCAPE2.0", 4).Loops, 0);
    EXPECT_EQ(make("NETSCAPE2.1", 3).Loops, 0);
    // Once the longer sub-block is skipped, the frame is still found.
    EXPECT_EQ(make("NETSCAPE2.0", 4).Frames.size(), 1u);
}

TEST(GifParser, DisposalFoldsToTwoBitsAndRestoreOnTheFirstFrameKeeps) {
    struct Case {
        int first, second;
        uint8_t want_first, want_second;
    };
    // The writer shifts disposal into bits 2 to 4, so 4 to 7 arrive as three-bit values; only the
    // low two bits are expected to remain (5 gives 1, 6 gives 2), and a resulting 3 on the first
    // frame becomes 0.
    for (Case c : {Case{4, 5, 0, 1}, Case{3, 3, 0, 3}, Case{7, 6, 0, 2}, Case{2, 1, 2, 1}}) {
        TestFrame a = Solid(0, 0, 2, 2, 1, 1), b = Solid(0, 0, 2, 2, 1, 1);
        a.disposal = c.first;
        b.disposal = c.second;
        ParsedGif gif = ParseGif(GifWriter(2, 2, kGrey4).Frame(a).Frame(b).Finish());
        ASSERT_EQ(gif.Frames.size(), 2u);
        EXPECT_EQ(gif.Frames[0].Disposal, c.want_first) << c.first;
        EXPECT_EQ(gif.Frames[1].Disposal, c.want_second) << c.second;
    }
}

TEST(GifParser, TheLastOfTwoControlExtensionsWinsAndStrayZerosAreSkipped) {
    auto bytes = GifWriter(2, 2, kGrey4).Frame(Solid(0, 0, 2, 2, 1, 9)).Finish();
    const uint8_t gce[] = {0x21, 0xF9};
    auto ext = std::search(bytes.begin(), bytes.end(), std::begin(gce), std::end(gce));
    // ext + 8 is just past the writer's 8-byte extension; inserted are two zero bytes, a second
    // extension with packed 0 and delay 33, then one more zero, and 33 hundredths give the 330 ms
    // expected.
    std::vector<uint8_t> second = {0x00, 0x00, 0x21, 0xF9, 4, 0, 33, 0, 0, 0, 0x00};
    bytes.insert(ext + 8, second.begin(), second.end());
    ParsedGif gif = ParseGif(bytes);
    ASSERT_EQ(gif.Frames.size(), 1u);
    EXPECT_EQ(gif.Frames[0].DelayMs, 330);
}

TEST(GifParser, AnotherIntroducerEndsTheFramesLikeTheTrailer) {
    auto bytes = TwoFrames();
    auto second = GifWriter(4, 4, kGrey4).Frame(Solid(0, 0, 4, 4, 1, 5)).Finish();
    second.back() = 0x42;  // not a block introducer
    // Offset 25 skips the 13-byte header and 12-byte table, so both frames and the trailer follow
    // the 0x42, and none of them is expected to be read.
    second.insert(second.end(), bytes.begin() + 13 + 12, bytes.end());
    EXPECT_EQ(ParseGif(second).Frames.size(), 1u);
}

// Screen 500x100: frame 0 at x 450 with width 100 keeps 50 columns, frame 1 at 600,120 lies wholly
// outside and becomes 0x0, and frame 2 at y 90 with height 3276 keeps 10 rows while its range
// still records the file's height.
TEST(GifParser, FramesAreClippedToTheLogicalScreen) {
    auto bytes = GifWriter(500, 100, kGrey4)
                     .Frame(Solid(450, 0, 100, 20, 1, 1))
                     .Frame(Solid(600, 120, 10, 10, 1, 1))
                     .Frame(Solid(0, 90, 20, 65535 / 20, 1, 1))
                     .Finish();
    ParsedGif gif = ParseGif(bytes);
    ASSERT_EQ(gif.Frames.size(), 3u);
    EXPECT_EQ(gif.ScreenWidth, 500);
    EXPECT_EQ(gif.Frames[0].Width, 50);
    EXPECT_EQ(gif.Frames[1].Width, 0);
    EXPECT_EQ(gif.Frames[1].Height, 0);
    EXPECT_EQ(gif.Frames[2].Height, 10);
    EXPECT_EQ(gif.Ranges[2].FileHeight, 65535 / 20);
}

TEST(GifParser, AnEmptyScreenTakesTheSizeItsFramesSpan) {
    // A 0x0 screen is expected to grow to the frame's right and bottom edges: 3 + 4 = 7 and 2 + 5
    // = 7.
    ParsedGif gif = ParseGif(GifWriter(0, 0, kGrey4).Frame(Solid(3, 2, 4, 5, 1)).Finish());
    ASSERT_EQ(gif.Frames.size(), 1u);
    EXPECT_EQ(gif.ScreenWidth, 7);
    EXPECT_EQ(gif.ScreenHeight, 7);
}

TEST(GifParser, AFileEndingInsideTheLastImageStillYieldsIt) {
    auto bytes = TwoFrames();
    // The last frame's 16 pixels make 18 nine-bit codes, 21 data bytes; cutting 4 bytes drops the
    // trailer, the block terminator and the last two data bytes.
    bytes.resize(bytes.size() - 4);
    EXPECT_EQ(ParseGif(bytes).Frames.size(), 2u);
}

TEST(GifParser, AFrameWithoutAnyColourTableRejectsTheWholeFile) {
    // No global table and no local one: the screen's packed byte is 0 and the frame has nothing to
    // look colours up in.
    auto bytes = GifWriter(2, 2).Frame(Solid(0, 0, 2, 2, 1)).Finish();
    EXPECT_TRUE(ParseGif(bytes).Frames.empty());
    TestFrame local = Solid(0, 0, 2, 2, 1);
    local.local = {0x123456, 0x654321};
    EXPECT_EQ(ParseGif(GifWriter(2, 2).Frame(local).Finish()).Frames.size(), 1u);
}

TEST(GifParser, AColourTableShorterThanDeclaredEndsTheFrames) {
    auto bytes = GifWriter(2, 2, kGrey4).Frame(Solid(0, 0, 2, 2, 1)).Finish();
    bytes[10] = 0x87;  // claims 256 entries, holds 4
    EXPECT_TRUE(ParseGif(bytes).Frames.empty());
}

TEST(GifParser, FrameCountIsCapped) {
    GifWriter w(1, 1, kGrey4);
    // Fifty frames past the cap, each with a 10 ms extension; the count must stop at exactly
    // kMaxFrames.
    for (size_t i = 0; i < kMaxFrames + 50; ++i) w.Frame(Solid(0, 0, 1, 1, 1, 1));
    EXPECT_EQ(ParseGif(w.Finish()).Frames.size(), kMaxFrames);
}

}  // namespace
}  // namespace anigif::test
