// The file, RIFF, format and arithmetic helpers the decoders share.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "engine/decoders/modFileAccess.hpp"
#include "engine/decoders/modFunctions.hpp"
#include "engine/decoders/modMultimediaAPI.hpp"
#include "tests/platform/mmio/RiffBytes.hpp"
#include "tests/support/TestMedia.hpp"

using namespace engine;
using namespace rifftest;

namespace {

// The 0x55 bytes keep the filler from looking like a zero size or an identifier.
Bytes Filler(size_t n) { return Bytes(n, 0x55); }

}  // namespace

// ---- FindRiffChunk ----------------------------------------------------------

TEST(FindRiffChunk, LayoutsTable) {
    testmedia::TempDir dir;
    // The form size is zeroed; the "form size 0" case expects data still at 44, so the search does
    // not rely on that field.
    Bytes streamed = Form("WAVE", {Chunk("fmt ", PcmFormat(1, 8000, 8)), Chunk("data", Filler(10))});
    streamed[4] = streamed[5] = streamed[6] = streamed[7] = 0;  // form size left 0 by a streaming writer
    Bytes cut_in_header = Form("WAVE", {Chunk("fmt ", PcmFormat(1, 8000, 8)), Chunk("data", Filler(10))});
    // 12 bytes of RIFF header plus the 24-byte format chunk plus 5 of the 8 bytes of the data
    // header. The data header is incomplete, so nothing is found.
    cut_in_header.resize(12 + 24 + 5);
    Bytes cut_in_fmt = Form("WAVE", {Chunk("fmt ", PcmFormat(1, 8000, 8))});
    // 12 + 8 headers plus only 6 of the 16 format bytes. The chunk is found at 20, with its size
    // cut to the 6 bytes present.
    cut_in_fmt.resize(12 + 8 + 6);

    struct Case {
        const char* name;
        Bytes file;
        const char* id;
        RiffChunk expected;
    };
    // Offsets are traced from the form. The RIFF header is 12 bytes and the format chunk is 8 +
    // 16, so data's payload starts at 12 + 24 + 8 = 44. A 5-byte LIST chunk takes 8 + 5 + 1
    // padding = 14, which gives 36 + 14 + 8 = 58. An empty chunk takes only its 8-byte header, so
    // data starts at 52. A size larger than the file is cut to the bytes present. Not found is {0,
    // 0}. Identifiers are case-sensitive, a short one is blank-padded, and only WAVE forms are
    // searched.
    const Case cases[] = {
        {"canonical fmt",
         Form("WAVE", {Chunk("fmt ", PcmFormat(2, 44100, 16)), Chunk("data", Filler(400))}),
         "fmt ",
         {20, 16}},
        {"canonical data",
         Form("WAVE", {Chunk("fmt ", PcmFormat(2, 44100, 16)), Chunk("data", Filler(400))}),
         "data",
         {44, 400}},
        {"odd chunk is padded",
         Form("WAVE",
              {Chunk("fmt ", PcmFormat(1, 8000, 8)), Chunk("LIST", Filler(5)), Chunk("data", Filler(4))}),
         "data",
         {36 + 14 + 8, 4}},
        {"odd data keeps its own size",
         Form("WAVE", {Chunk("fmt ", PcmFormat(1, 8000, 8)), Chunk("data", Filler(7))}),
         "data",
         {44, 7}},
        {"empty chunk is stepped over",
         Form("WAVE", {Chunk("fmt ", PcmFormat(1, 8000, 8)), Chunk("fact", {}), Chunk("data", Filler(4))}),
         "data",
         {52, 4}},
        {"empty data chunk",
         Form("WAVE", {Chunk("fmt ", PcmFormat(1, 8000, 8)), Chunk("data", {})}),
         "data",
         {44, 0}},
        {"data promising more than the file holds",
         Form("WAVE", {Chunk("fmt ", PcmFormat(1, 8000, 8)), ChunkWithSize("data", 100000, Filler(10))}),
         "data",
         {44, 10}},
        {"data of all-ones size (streamed)",
         Form("WAVE", {Chunk("fmt ", PcmFormat(1, 8000, 8)), ChunkWithSize("data", 0xFFFFFFFFu, Filler(10))}),
         "data",
         {44, 10}},
        {"form size 0 (streamed)", streamed, "data", {44, 10}},
        {"file ends inside the data header", cut_in_header, "data", {0, 0}},
        {"file ends inside the format chunk", cut_in_fmt, "fmt ", {20, 6}},
        {"chunk absent", Form("WAVE", {Chunk("fmt ", PcmFormat(1, 8000, 8))}), "data", {0, 0}},
        {"identifier taken as written", Form("WAVE", {Chunk("data", Filler(4))}), "DATA", {0, 0}},
        {"short identifier is blank-padded",
         Form("WAVE", {Chunk("fmt ", PcmFormat(1, 8000, 8))}),
         "fmt",
         {20, 16}},
        {"form of another type", Form("AVI ", {Chunk("data", Filler(4))}), "data", {0, 0}},
        {"not RIFF at all", Bytes{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0, 'd', 'a', 't', 'a'}, "data", {0, 0}},
        {"empty file", Bytes{}, "data", {0, 0}},
    };
    // Each case is written to its own numbered file, so "1.wav" below is the first case.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::to_string(++n) + ".wav");
        Write(path, c.file);
        RiffChunk got = FindRiffChunk(path, c.id);
        EXPECT_EQ(got.offset, c.expected.offset);
        EXPECT_EQ(got.size, c.expected.size);
    }
    // A missing file, a directory and a null identifier each answer offset 0.
    EXPECT_EQ(FindRiffChunk(dir.File("missing.wav"), "data").offset, 0);
    EXPECT_EQ(FindRiffChunk(dir.path(), "data").offset, 0);
    EXPECT_EQ(FindRiffChunk(dir.File("1.wav"), nullptr).offset, 0);
}

// One second of 44100 Hz, stereo, 16-bit audio is 44100 × 2 × 2 = 176400 bytes of data. The format
// chunk may be longer than 16 bytes, so only a lower bound is checked.
TEST(FindRiffChunk, FileWrittenBySox) {
    if (!testmedia::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    testmedia::TempDir dir;
    const std::string path = dir.File("tone.wav");
    ASSERT_EQ(testmedia::Run("sox -n -r 44100 -c 2 -b 16 -e signed-integer " + testmedia::Quote(path) +
                             " synth 1 sine 440"),
              0);
    const auto size = int32_t(std::filesystem::file_size(path));
    RiffChunk fmt = FindRiffChunk(path, "fmt ");
    RiffChunk data = FindRiffChunk(path, "data");
    EXPECT_EQ(fmt.offset, 20);
    EXPECT_GE(fmt.size, 16);
    EXPECT_EQ(data.size, 176400);
    EXPECT_EQ(data.offset + data.size, size) << "sox puts the samples last";
}

// A chunk that is found must lie wholly in the file and start at 20 or later, past the RIFF header
// and one chunk header. An absent chunk reports size 0.
TEST(FindRiffChunk, EveryFixtureAnswersWithinTheFile) {
    const std::string folder = std::string(MELLIX_FIXTURES_DIR) + "/wav";
    const auto files = testmedia::FixtureFiles(folder);
    if (files.empty()) GTEST_SKIP() << "no fixtures at " << folder;
    for (const auto& path : files) {
        SCOPED_TRACE(path);
        const auto size = int64_t(std::filesystem::file_size(path));
        for (const char* id : {"fmt ", "data", "fact", "LIST"}) {
            RiffChunk c = FindRiffChunk(path, id);
            if (c.offset == 0) {
                EXPECT_EQ(c.size, 0);
                continue;
            }
            EXPECT_GE(c.offset, 20);
            EXPECT_GE(c.size, 0);
            EXPECT_LE(int64_t(c.offset) + c.size, size);
        }
    }
}

// ---- PCM format record ------------------------------------------------------

TEST(MakePCMFormat, BlockAlignRoundsHalfToEven) {
    // The block align is channels × bits / 8 with halves rounded to even, and the average rate is
    // rate × align. For example, 1 × 4 / 8 = 0.5 becomes 0, 3 × 4 / 8 = 1.5 becomes 2, and 5 × 4 /
    // 8 = 2.5 becomes 2, which gives 22050 × 2 = 44100.
    struct Case {
        int32_t rate;
        int16_t channels, bits;
        uint16_t align;
        uint32_t avg;
    };
    const Case cases[] = {
        {44100, 2, 16, 4, 176400},  {44100, 1, 12, 2, 88200}, {8000, 1, 8, 1, 8000},
        {48000, 6, 24, 18, 864000}, {8000, 1, 4, 0, 0},  // 0.5 goes to the even 0
        {8000, 3, 4, 2, 16000},                          // 1.5 goes to the even 2
        {22050, 5, 4, 2, 44100},                         // 2.5 goes to the even 2
    };
    for (const auto& c : cases) {
        auto f = MakePCMFormat(c.rate, c.channels, c.bits);
        SCOPED_TRACE(std::to_string(c.channels) + " x " + std::to_string(c.bits));
        EXPECT_EQ(f.wFormatTag, mmio::WAVE_FORMAT_PCM);
        EXPECT_EQ(f.nChannels, uint16_t(c.channels));
        EXPECT_EQ(f.nSamplesPerSec, uint32_t(c.rate));
        EXPECT_EQ(f.wBitsPerSample, uint16_t(c.bits));
        EXPECT_EQ(f.nBlockAlign, c.align);
        EXPECT_EQ(f.nAvgBytesPerSec, c.avg);
        EXPECT_EQ(f.cbSize, 0);
    }
}

// ---- files by record -----------------------------------------------------------

TEST(FileRecord, ClosedRecordReadsNothing) {
    // A closed record reads nothing and leaves the buffer untouched; tell and seek both answer -1.
    FileRecord closed;
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(FileRead(closed, buf, 4), 0);
    EXPECT_EQ(std::string(buf, 4), "xxxx");
    EXPECT_EQ(FileTell(closed), -1);
    EXPECT_EQ(FileSeek(closed, 0, 0), -1);
    FileClose(closed);  // only clears
    EXPECT_EQ(closed.handle, kernel::INVALID_HANDLE_VALUE);
}

// FileReadable is false for an absent path and for a directory.
TEST(FileRecord, OpenSeekReadAndClose) {
    testmedia::TempDir dir;
    const std::string path = dir.File("ten");
    Write(path, {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    EXPECT_TRUE(FileReadable(path));
    EXPECT_FALSE(FileReadable(dir.File("absent")));
    EXPECT_FALSE(FileReadable(dir.path()));

    FileRecord f = FileOpen(path, kernel::GENERIC_READ, kernel::FILE_SHARE_READ, kernel::OPEN_EXISTING);
    ASSERT_NE(f.handle, kernel::INVALID_HANDLE_VALUE);
    EXPECT_EQ(f.path, path);
    EXPECT_EQ(FileLength(f), 10);
    // Origin 0 counts from the start and origin 1 from the current position: 6, then 6 + 2 = 8.
    EXPECT_EQ(FileSeek(f, 6, 0), 6);
    EXPECT_EQ(FileSeek(f, 2, 1), 8);
    EXPECT_EQ(FileTell(f), 8);
    EXPECT_FALSE(FileAtEnd(f));
    char buf[8] = {};
    // At position 8 of a 10-byte file, a request for 8 bytes returns the 2 that remain.
    EXPECT_EQ(FileRead(f, buf, 8), 2);
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_TRUE(FileAtEnd(f));
    EXPECT_EQ(FileRead(f, buf, 8), 0);
    EXPECT_EQ(FileRead(f, buf, -1), -1) << "a negative count is refused, not read";
    // A seek before the start fails with -1.
    EXPECT_EQ(FileSeek(f, -1, 0), -1);
    FileClose(f);
    EXPECT_EQ(f.handle, kernel::INVALID_HANDLE_VALUE);
    EXPECT_TRUE(f.path.empty());
    // Closing twice is harmless.
    FileClose(f);
}

// A failed open keeps the requested path and holds the invalid handle.
TEST(FileRecord, MissingFileGivesTheInvalidHandle) {
    FileRecord f = FileOpen("/nonexistent/x", kernel::GENERIC_READ, 1, kernel::OPEN_EXISTING);
    EXPECT_EQ(f.handle, kernel::INVALID_HANDLE_VALUE);
    EXPECT_EQ(f.path, "/nonexistent/x");
}

// ---- bits, bytes and text ----------------------------------------------------

namespace {

// The shifts as the table of powers of two computes them, as an independent
// reference for the bit-pattern shifts.
int32_t PowerOfTwo(int i) { return i == 31 ? INT32_MIN : int32_t(int64_t(1) << i); }

// Keeps the bits below bit 31 - n, multiplies them by 2^n and masks the result to 31 bits, then
// sets the sign from bit 31 - n of v. For example, v = 1 and n = 31 give kept = 0, and bit 0 set
// makes the result INT32_MIN. A count of 0 or less returns v unchanged; a count above 31 returns
// 0.
int32_t ShiftLeftByTable(int32_t v, int32_t n) {
    if (n <= 0) return v;
    if (n > 31) return 0;
    const int64_t kept = int64_t(v) & (int64_t(PowerOfTwo(31 - n)) - 1);
    int32_t r = int32_t(kept * int64_t(PowerOfTwo(n)) & 0x7FFFFFFF);
    if (v & PowerOfTwo(31 - n)) r |= INT32_MIN;
    return r;
}

// A logical right shift made of arithmetic. For a negative v, the sign bit is cleared, the rest
// divided, and the old sign bit put back where it lands, at bit 31 - n. For example, -8 >> 1 is
// 0x7FFFFFF8 / 2 = 0x3FFFFFFC, and OR 0x40000000 gives 0x7FFFFFFC.
int32_t ShiftRightByTable(int32_t v, int32_t n) {
    if (n < 1) return v;
    if (n > 31) return 0;
    if (v < 0) return int32_t((v & 0x7FFFFFFF) / int64_t(PowerOfTwo(n)) | PowerOfTwo(31 - n));
    return int32_t(v / int64_t(PowerOfTwo(n)));
}

}  // namespace

// The right shift fills with zeros, so -1 >> 28 is 15 and INT32_MIN >> 31 is 1. Counts of 0 or
// less leave the value as it is, and counts of 32 or more give 0.
TEST(Shifts, KnownValues) {
    struct Case {
        int32_t v, n, left, right;
    };
    const Case cases[] = {
        {-1, 28, int32_t(0xF0000000), 15},
        {INT32_MIN, 31, 0, 1},
        {1, 31, INT32_MIN, 0},
        {3, 31, INT32_MIN, 0},
        {12345, 32, 0, 0},
        {-12345, 40, 0, 0},
        {0x40000000, 1, INT32_MIN, 0x20000000},
        {6, 0, 6, 6},
        {6, -3, 6, 6},
        {-8, 1, -16, 0x7FFFFFFC},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShiftLeft(c.v, c.n), c.left) << c.v << " << " << c.n;
        EXPECT_EQ(ShiftRight(c.v, c.n), c.right) << c.v << " >> " << c.n;
    }
}

// Counts from -2 to 34 cover the negative, zero, in-range and too-large branches for each value.
TEST(Shifts, AgreeWithThePowersOfTwoMethod) {
    for (int32_t v :
         {0, 1, -1, 2, 3, 0x55555555, int32_t(0xAAAAAAAA), INT32_MAX, INT32_MIN, 123456789, -987654321})
        for (int32_t n = -2; n <= 34; ++n) {
            EXPECT_EQ(ShiftLeft(v, n), ShiftLeftByTable(v, n)) << v << " << " << n;
            EXPECT_EQ(ShiftRight(v, n), ShiftRightByTable(v, n)) << v << " >> " << n;
        }
}

// Each helper masks out its own field, so negative input gives the field's bits, as -1 gives
// 65535. HighNibble(0x1F0) is 0xF because only bits 4 to 7 are taken.
TEST(ByteHelpers, WordsBytesAndNibbles) {
    EXPECT_EQ(LoWord(0x12345678), 0x5678);
    EXPECT_EQ(LoWord(-1), 65535);
    EXPECT_EQ(SecondByte(0x12345678), 0x56);
    EXPECT_EQ(SecondByte(-1), 0xFF);
    EXPECT_EQ(LowByte(0x12345678), 0x78);
    EXPECT_EQ(LowByte(-2), 0xFE);
    EXPECT_EQ(LowNibble(0xAB), 0xB);
    EXPECT_EQ(HighNibble(0xAB), 0xA);
    EXPECT_EQ(HighNibble(0x1F0), 0xF);
}

// The hex text is uppercase with an even number of digits, so 256 gives "0100". Halves are rounded
// to even first. -1 gives its 32-bit pattern, while -3e9, NaN and infinity give an empty string.
TEST(HexOfDouble, Table) {
    struct Case {
        double x;
        const char* hex;
    };
    const Case cases[] = {
        {0, "00"},
        {255, "FF"},
        {256, "0100"},
        {15, "0F"},
        {4294967296.0, "0100000000"},
        {2147483648.0, "80000000"},
        {2147483647.0, "7FFFFFFF"},
        {1099511627775.0, "FFFFFFFFFF"},
        {2.5, "02"},  // halves go to the even neighbour
        {3.5, "04"},
        {-1, "FFFFFFFF"},  // a Long's bit pattern
        {-3000000000.0, ""},
        {NAN, ""},
        {INFINITY, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(HexOfDouble(c.x), c.hex) << c.x;
}

// Splits the value into signed 32-bit halves. For example, 2^40 + 5 gives low 5 and high 256, and
// 4294967295 gives an all-ones low half, read as -1. 9223372036854775807.0 is 2^63 as a double.
TEST(DoubleToInt64, Halves) {
    struct Case {
        double x;
        int32_t low, high;
    };
    const Case cases[] = {
        {4294967296.0, 0, 1},
        {0, 0, 0},
        {255, 255, 0},
        {4294967295.0, -1, 0},
        {1099511627776.0 + 5, 5, 256},
        {9223372036854775807.0, 0, INT32_MIN},  // 2^63: the top bit of the high half
        {1e30, 0, 0},                           // needs more than 16 digits
    };
    for (const auto& c : cases) {
        auto h = DoubleToInt64(c.x);
        EXPECT_EQ(h.low, c.low) << c.x;
        EXPECT_EQ(h.high, c.high) << c.x;
    }
}

// PadLeft fills with '0' up to the width and throws when the text is already longer. CutAtNul
// keeps the text before the first NUL. CountBackslashes counts every backslash, adjacent ones
// included.
TEST(Text, PadCutCount) {
    EXPECT_EQ(PadLeft("AB", 4), "00AB");
    EXPECT_EQ(PadLeft("ABCD", 4), "ABCD");
    EXPECT_EQ(PadLeft("", 2), "00");
    EXPECT_THROW(PadLeft("ABCDE", 4), std::length_error);

    EXPECT_EQ(CutAtNul("plain"), "plain");
    EXPECT_EQ(CutAtNul(std::string("\0abc", 4)), "");
    EXPECT_EQ(CutAtNul(std::string("ab\0c\0", 5)), "ab");
    EXPECT_EQ(CutAtNul(""), "");

    EXPECT_EQ(CountBackslashes("C:\\Music\\a.cda"), 2);
    EXPECT_EQ(CountBackslashes("no separators"), 0);
    EXPECT_EQ(CountBackslashes("\\\\"), 2);
}

// Ties go to the even neighbour on both sides of zero, NaN gives 0, and values out of range
// saturate to the int64 limits.
TEST(RoundHalfEven, Table) {
    struct Case {
        double x;
        int64_t r;
    };
    const Case cases[] = {{0.5, 0},   {1.5, 2},           {2.5, 2},           {-0.5, 0},   {-1.5, -2},
                          {-2.5, -2}, {2.49, 2},          {2.51, 3},          {-2.51, -3}, {7.0, 7},
                          {NAN, 0},   {1e300, INT64_MAX}, {-1e300, INT64_MIN}};
    for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.x), c.r) << c.x;
}

// The record carries its size, 148. The platform is Linux, and the service-pack text begins with
// "Linux "; rfind from position 0 tests for that prefix.
TEST(OSVersion, RecordCarriesItsSize) {
    auto v = GetOSVersion();
    EXPECT_EQ(v.dwOSVersionInfoSize, 148u);
    EXPECT_EQ(v.dwPlatformId, kernel::VER_PLATFORM_LINUX);
    EXPECT_EQ(v.szCSDVersion.rfind("Linux ", 0), 0u);
}
