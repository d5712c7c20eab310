// Frame header arithmetic, the header rules, the Xing header and the search
// for the first frame.
#include <gtest/gtest.h>

#include <vector>

#include "engine/decoders/MP3StreamFacts.hpp"
#include "engine/decoders/MPEGFrameHeader.hpp"
#include "engine/decoders/StreamMP3.hpp"

namespace engine {
namespace {

using Bytes = std::vector<uint8_t>;

// One case of the table below: four header bytes, whether they form a valid header and, for valid
// ones only, the facts derived from them. Invalid cases leave the numeric fields zero, and the
// test returns before reading them.
struct HeaderCase {
    const char* name;
    Bytes bytes;
    bool valid;
    int layer;
    int32_t rate, kbps, samples, length;
    int channels;
};
// Lets gtest show a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class FrameHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(FrameHeaderTest, DerivesTheStreamFacts) {
    const HeaderCase& c = GetParam();
    MPEGFrameHeader h = DecodeFrameHeader(c.bytes.data());
    EXPECT_EQ(IsValidFrameHeader(h), c.valid);
    // Invalid headers stop here, so their zero-filled expectations are never compared.
    if (!c.valid) return;
    EXPECT_EQ(LayerNumber(h), c.layer);
    EXPECT_EQ(SampleRate(h), c.rate);
    EXPECT_EQ(BitrateKbps(h), c.kbps);
    EXPECT_EQ(SamplesPerFrame(h), c.samples);
    EXPECT_EQ(FrameLength(h), c.length);
    EXPECT_EQ(ChannelCount(h), c.channels);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, FrameHeaderTest,
    ::testing::Values(
        HeaderCase{"Mpeg1Layer3At128", {0xFF, 0xFB, 0x90, 0x64}, true, 3, 44100, 128, 1152, 417, 2},
        HeaderCase{"Mpeg1Layer3Padded", {0xFF, 0xFB, 0x92, 0x64}, true, 3, 44100, 128, 1152, 418, 2},
        HeaderCase{"Mpeg2Layer3At64Mono", {0xFF, 0xF3, 0x80, 0xC0}, true, 3, 22050, 64, 576, 208, 1},
        HeaderCase{"Mpeg1Layer1At384Padded", {0xFF, 0xFF, 0xCA, 0x00}, true, 1, 32000, 384, 384, 580, 2},
        HeaderCase{"Mpeg1Layer2At256", {0xFF, 0xFD, 0xC0, 0x00}, true, 2, 44100, 256, 1152, 835, 2},
        HeaderCase{"Mpeg25Layer3At8", {0xFF, 0xE3, 0x18, 0xC0}, true, 3, 8000, 8, 576, 72, 1},
        HeaderCase{"Mpeg1Layer3At320And48k", {0xFF, 0xFB, 0xE4, 0x40}, true, 3, 48000, 320, 1152, 960, 2},
        HeaderCase{"FreeFormatPassesWithoutLength", {0xFF, 0xFB, 0x00, 0x64}, true, 3, 44100, 0, 1152, 0, 2},
        HeaderCase{"ReservedVersion", {0xFF, 0xEA, 0x90, 0x64}, false},
        HeaderCase{"ReservedLayer", {0xFF, 0xF9, 0x90, 0x64}, false},
        HeaderCase{"BitrateIndex15", {0xFF, 0xFB, 0xF0, 0x64}, false},
        HeaderCase{"SampleRateIndex3", {0xFF, 0xFB, 0x9C, 0x64}, false},
        HeaderCase{"NoSyncInFirstByte", {0xFE, 0xFB, 0x90, 0x64}, false},
        HeaderCase{"ElevenSyncBitsMissing", {0xFF, 0xDB, 0x90, 0x64}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Builds a 417-byte MPEG 1 stereo frame. "Xing" sits at offset 36, after the 4-byte header and 32
// bytes of side info. Then come the flags and only the fields the flags name, in flag order:
// frames (1), bytes (2), a 100-entry table (4), quality (8).
Bytes XingFrame(uint32_t flags, uint32_t frames, uint32_t bytes, uint8_t toc_step, uint32_t quality) {
    Bytes f = {0xFF, 0xFB, 0x90, 0x64};
    f.resize(36, 0);
    for (char c : std::string("Xing")) f.push_back(uint8_t(c));
    auto put = [&f](uint32_t v) {
        // Big-endian, most significant byte first, as the reader expects.
        for (int i = 3; i >= 0; --i) f.push_back(uint8_t(v >> (8 * i)));
    };
    put(flags);
    if (flags & 1) put(frames);
    if (flags & 2) put(bytes);
    if (flags & 4)
        for (int i = 0; i < 100; ++i) f.push_back(uint8_t(i * toc_step));
    if (flags & 8) put(quality);
    // Pads to 417, the length the 128 kbit/s header gives, so the buffer matches a real frame.
    f.resize(417, 0);
    return f;
}

TEST(XingHeader, ReadsTheFieldsItsFlagsAnnounce) {
    Bytes all = XingFrame(15, 1000, 417000, 2, 57);
    XingInfo x = ReadXingHeader(all.data(), all.size());
    EXPECT_TRUE(x.found);
    EXPECT_EQ(x.flags, 15u);
    EXPECT_EQ(x.frames, 1000u);
    EXPECT_EQ(x.bytes, 417000u);
    EXPECT_EQ(x.seekTable[99], 198);
    EXPECT_EQ(x.quality, 57u);
    EXPECT_TRUE(x.HasSeekTable());
    EXPECT_TRUE(IsInfoFrame(DecodeFrameHeader(all.data()), all.data(), all.size()));

    // Without flag 2 the quality follows the frame count directly, so the reader must place each
    // field by the flags, not at fixed offsets.
    Bytes some = XingFrame(1 | 8, 77, 0, 0, 9);
    x = ReadXingHeader(some.data(), some.size());
    EXPECT_EQ(x.frames, 77u);
    EXPECT_EQ(x.bytes, 0u);
    EXPECT_EQ(x.quality, 9u);
    EXPECT_FALSE(x.HasSeekTable());
}

TEST(XingHeader, FieldsPastTheFrameReadAsZero) {
    Bytes cut = XingFrame(15, 1000, 417000, 2, 57);
    // 50 bytes is two bytes into the byte count: the frame count is whole and every later field is
    // cut.
    cut.resize(36 + 4 + 4 + 4 + 2);  // ends inside the byte count
    XingInfo x = ReadXingHeader(cut.data(), cut.size());
    EXPECT_TRUE(x.found);
    EXPECT_EQ(x.frames, 1000u);
    EXPECT_EQ(x.bytes, 0u);
    EXPECT_EQ(x.seekTable[0], 0);
    EXPECT_EQ(x.quality, 0u);
}

TEST(XingHeader, InfoIsTheSameHeaderForAConstantBitRate) {
    Bytes info = XingFrame(1, 5, 0, 0, 0);
    // Overwrites the tag at offset 36. copy_n takes the four letters and not the terminator.
    std::copy_n("Info", 4, info.begin() + 36);
    XingInfo x = ReadXingHeader(info.data(), info.size());
    EXPECT_TRUE(x.found);
    EXPECT_TRUE(x.cbr);
    EXPECT_EQ(x.frames, 5u);
    // A "Xing" tag alone never sets cbr.
    EXPECT_FALSE(ReadXingHeader(XingFrame(1, 5, 0, 0, 0).data(), 417).cbr);
    // "Info" only counts where encoders put it; "Xing" anywhere in the frame.
    Bytes elsewhere = XingFrame(1, 5, 0, 0, 0);
    // "Info" away from offset 36, with a near-miss tag at 36, must not count as a header.
    std::copy_n("Info", 4, elsewhere.begin() + 100);
    std::copy_n("Xinf", 4, elsewhere.begin() + 36);
    EXPECT_FALSE(ReadXingHeader(elsewhere.data(), elsewhere.size()).found);
    EXPECT_TRUE(IsInfoFrame(DecodeFrameHeader(info.data()), info.data(), info.size()));
    // An ordinary audio frame with no tag anywhere is not an info frame.
    Bytes audio(417, 0x11);
    std::copy_n(Bytes{0xFF, 0xFB, 0x90, 0x64}.begin(), 4, audio.begin());
    EXPECT_FALSE(IsInfoFrame(DecodeFrameHeader(audio.data()), audio.data(), audio.size()));
}

// ---- VBRI ------------------------------------------------------------------------------
Bytes VbriFrame(uint16_t entries, uint16_t scale, uint16_t width, uint16_t per_entry, size_t table_bytes,
                size_t frame = 417) {
    // VBRI layout after the tag: version, delay 1105, quality 75 (2 bytes each), bytes 123456 and
    // frames 300 (4 each). Then entry count, scale, entry width and frames per entry (2 each),
    // followed by table bytes 1, 2, 3 and so on.
    Bytes f = {0xFF, 0xFB, 0x90, 0x64};
    f.resize(36, 0);
    auto put = [&f](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) f.push_back(uint8_t(v >> (8 * i)));
    };
    for (char c : std::string("VBRI")) f.push_back(uint8_t(c));
    put(1, 2), put(1105, 2), put(75, 2), put(123456, 4), put(300, 4);
    put(entries, 2), put(scale, 2), put(width, 2), put(per_entry, 2);
    for (size_t i = 0; i < table_bytes; ++i) f.push_back(uint8_t(i + 1));
    // Pads only when shorter. With frame = 0 the buffer ends exactly at the table, so a table that
    // claims more bytes runs past the end.
    if (f.size() < frame) f.resize(frame, 0);
    return f;
}

TEST(VbriHeader, ReadsCountsAndTable) {
    Bytes f = VbriFrame(3, 2, 2, 100, 6);
    VBRIInfo v = ReadVBRIHeader(f.data(), f.size());
    ASSERT_TRUE(v.found);
    EXPECT_EQ(v.delay, 1105);
    EXPECT_EQ(v.bytes, 123456u);
    EXPECT_EQ(v.frames, 300u);
    EXPECT_EQ(v.framesPerEntry, 100u);
    // Width 2 reads pairs 01 02, 03 04 and 05 06, and each pair is multiplied by scale 2.
    EXPECT_EQ(v.table, (std::vector<uint32_t>{0x0102 * 2, 0x0304 * 2, 0x0506 * 2}));
    EXPECT_TRUE(IsInfoFrame(DecodeFrameHeader(f.data()), f.data(), f.size()));
}

TEST(VbriHeader, AnUnreadableTableKeepsTheCounts) {
    struct Case {
        const char* name;
        Bytes frame;
    } cases[] = {
        {"PastTheBytes", VbriFrame(60000, 1, 4, 1, 100, 0)},
        {"WidthFive", VbriFrame(3, 1, 5, 100, 15)},
        {"WidthZero", VbriFrame(3, 1, 0, 100, 0)},
        {"NoEntries", VbriFrame(0, 1, 2, 100, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VBRIInfo v = ReadVBRIHeader(c.frame.data(), c.frame.size());
        EXPECT_TRUE(v.found);
        EXPECT_EQ(v.frames, 300u);
        EXPECT_FALSE(v.HasSeekTable());
    }
    Bytes cut = VbriFrame(3, 1, 2, 100, 6);
    // 56 bytes end inside the entry-count fields (they start at offset 54), so no header is
    // reported.
    EXPECT_FALSE(ReadVBRIHeader(cut.data(), 36 + 20).found);
    // A Xing tag is not taken for VBRI.
    EXPECT_FALSE(ReadVBRIHeader(XingFrame(15, 1, 2, 3, 4).data(), 417).found);
}

// ---- whether an encoder's counts can be believed -------------------------------------------
TEST(CountsAgree, BytesPerFrameWithinWhatTheStreamAllows) {
    // For a 44.1 kHz MPEG 1 Layer III stream, 144 * 32000 / 44100 = 104 bytes is the shortest
    // frame. 144 * 320000 / 44100 = 1044, plus one padding byte, gives the longest, 1045.
    const MPEGFrameHeader h = DecodeFrameHeader(Bytes{0xFF, 0xFB, 0x90, 0x64}.data());
    EXPECT_EQ(ShortestFrame(h), 104);  // 32 kbit/s
    EXPECT_EQ(LongestFrame(h), 1045);  // 320 kbit/s, padded
    struct Case {
        uint32_t frames, bytes;
        int64_t audio;
        bool agree;
    } cases[] = {
        {1000, 417000, 417000, true},
        {1000, 417000, 4096, true},  // cut short: still its header's length
        {1000, 0, 417000, true},     // no byte count: the file's bytes fit
        {0, 417000, 417000, false},  // no frames
        {1, 16384, 16384, false},    // one frame cannot hold 16 KiB
        {1, 0, 16384, false},
        {1000, 50000, 50000, false},  // 50 bytes a frame is below 32 kbit/s
        {1000, 2000000, 2000000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CountsAgree(h, c.frames, c.bytes, c.audio), c.agree) << c.frames << " " << c.bytes;
}

// ---- the first frame ------------------------------------------------------------------
Bytes Frames(int count, Bytes header = {0xFF, 0xFB, 0x90, 0x64}) {
    // Repeats the header, filling each frame with 0x22 up to that header's length, so every header
    // is followed by the next one.
    Bytes out;
    int32_t length = FrameLength(DecodeFrameHeader(header.data()));
    for (int i = 0; i < count; ++i) {
        out.insert(out.end(), header.begin(), header.end());
        out.resize(out.size() + size_t(length) - 4, 0x22);
    }
    return out;
}

TEST(FindFrameHeader, PrefersAHeaderThatTheNextFrameFollows) {
    Bytes stray = {0x00, 0xFF, 0xFB, 0x90, 0x64, 0x00, 0x00};  // a header with nothing after it
    Bytes file = stray;
    Bytes frames = Frames(3);
    file.insert(file.end(), frames.begin(), frames.end());
    // The stray header at index 1 is followed by zeros, so the chained one at index 7 wins. The
    // result is index 7 plus the 100 passed in.
    EXPECT_EQ(FindFrameHeader(file.data(), file.size(), 100, 100 + int64_t(file.size())), 100 + 7);
}

TEST(FindFrameHeader, TakesALoneHeaderWhenNothingBetterIsThere) {
    Bytes file = {0x00, 0x00, 0xFF, 0xFB, 0x90, 0x64};
    file.resize(1000, 0);
    // With no chain anywhere, the lone header at index 2 is returned.
    EXPECT_EQ(FindFrameHeader(file.data(), file.size(), 0, 4000000), 2);
}

TEST(FindFrameHeader, SearchesSixtyFourKiBFromItsStart) {
    Bytes file(StreamMP3::kSearchSpan, 0);
    Bytes frames = Frames(2);
    file.insert(file.end(), frames.begin(), frames.end());
    EXPECT_EQ(FindFrameHeader(file.data(), file.size(), 5000, 5000 + int64_t(file.size())),
              5000 + StreamMP3::kSearchSpan);
    file.insert(file.begin(), 0);
    EXPECT_EQ(FindFrameHeader(file.data(), file.size(), 0, int64_t(file.size())), -1);
}

TEST(FindFrameHeader, RejectsWhatIsNoHeader) {
    // The four invalid headers from the table, back to back. Each has a sync pattern, but none may
    // match.
    Bytes file = {0xFF, 0xEA, 0x90, 0x64, 0xFF, 0xF9, 0x90, 0x64,
                  0xFF, 0xFB, 0xF0, 0x64, 0xFF, 0xFB, 0x9C, 0x64};
    EXPECT_EQ(FindFrameHeader(file.data(), file.size(), 0, int64_t(file.size())), -1);
}

}  // namespace
}  // namespace engine
