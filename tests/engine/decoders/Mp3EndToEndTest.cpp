// MP3 files through the whole player, as the mellix program plays them:
// decodes equal mpg123's sample for sample (every sample of every frame, no
// gapless trimming), a seek starts at the frame the stream landed on, the
// position after a seek is the true time, and `info --json` shows the tags.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/decoders/StreamMP3.hpp"
#include "tests/engine/decoders/Mp3Media.hpp"
#include "tests/engine/decoders/Mp3TagCases.hpp"
#include "tests/tools/mellix/DecodeChecks.hpp"
#include "tests/tools/mellix/MellixRun.hpp"

namespace engine {
namespace {

using testmedia::TempDir;

// The player binary must already be built at this path; tests skip rather than fail without it.
bool HavePlayer() { return std::filesystem::exists(clitest::kMellix); }

// A macro, not a function, because GTEST_SKIP returns from the test body. The do/while(0) makes it
// a single statement.
#define REQUIRE_PLAYER_AND_ENCODERS()                                                 \
    do {                                                                              \
        if (!HavePlayer()) GTEST_SKIP() << clitest::kMellix << " is not built";       \
        if (!mp3media::HaveEncoders()) GTEST_SKIP() << "sox, lame or mpg123 missing"; \
    } while (0)

// Reinterprets the bytes as native-order 16-bit samples. An odd trailing byte is dropped by the
// division.
std::vector<int16_t> AsSamples(const std::vector<uint8_t>& pcm) {
    std::vector<int16_t> s(pcm.size() / 2);
    std::memcpy(s.data(), pcm.data(), s.size() * 2);
    return s;
}

// Used by both the decode and the seek tests, so both hold the same rule: the player's output
// begins with the reference samples.
void ExpectReferenceThenSilence(const std::vector<int16_t>& reference, const std::vector<int16_t>& output) {
    clitest::ExpectReferenceThenSilence(reference, 0, output);
}

// Extra arguments such as --start-ms are passed on to the player.
clitest::WavFile Decode(const std::string& mp3, const std::string& wav, std::vector<std::string> extra = {}) {
    return clitest::DecodeToWav(mp3, wav, std::move(extra));
}

// ---- bit-exact decodes --------------------------------------------------------------
struct EncodeCase {
    const char* name;
    const char* options;
    int rate, channels;
};
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

// Each case gives lame options plus the rate and channels the file must have. The --resample
// targets move cases into MPEG 2 (16k to 24k) and MPEG 2.5 (8k to 12k).
const EncodeCase kEncodings[] = {
    {"Cbr32Mono32k", "-b 32 -m m --resample 32", 32000, 1},
    {"Cbr64Joint32k", "-b 64 -m j --resample 32", 32000, 2},
    {"Cbr128Joint44k", "-b 128 -m j", 44100, 2},
    {"Cbr192Stereo44k", "-b 192 -m s", 44100, 2},
    {"Cbr256Joint48k", "-b 256 -m j", 48000, 2},
    {"Cbr320Stereo48k", "-b 320 -m s", 48000, 2},
    {"VbrBest44k", "-V 0", 44100, 2},
    {"VbrMono48k", "-V 4 -m m", 48000, 1},
    {"Abr112", "--abr 112 --resample 44.1", 44100, 2},
    {"Mpeg2Mono16k", "-b 24 -m m --resample 16", 16000, 1},
    {"Mpeg2Joint22k", "-b 64 -m j --resample 22.05", 22050, 2},
    {"Mpeg2Vbr24k", "-V 5 --resample 24", 24000, 2},
    {"Mpeg25Mono8k", "-b 8 -m m --resample 8", 8000, 1},
    {"Mpeg25Stereo11k", "-b 32 -m s --resample 11.025", 11025, 2},
    {"Mpeg25Vbr12k", "-V 6 --resample 12", 12000, 2},
};

class Mp3DecodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Mp3DecodeTest, EqualsTheReferenceDecoder) {
    REQUIRE_PLAYER_AND_ENCODERS();
    const EncodeCase& c = GetParam();
    TempDir dir;
    // Three seconds is enough for many frames without slowing the suite.
    ASSERT_TRUE(mp3media::MakeMp3(dir.path(), "f.mp3", c.options, c.rate, c.channels, 3.0));
    clitest::WavFile out = Decode(dir.File("f.mp3"), dir.File("out.wav"));
    EXPECT_EQ(out.rate, uint32_t(c.rate));
    EXPECT_EQ(out.channels, c.channels);
    EXPECT_EQ(out.bits, 16);
    ExpectReferenceThenSilence(AsSamples(mp3media::ReferenceDecode(dir.File("f.mp3"))), out.samples);
}

INSTANTIATE_TEST_SUITE_P(Encodings, Mp3DecodeTest, ::testing::ValuesIn(kEncodings),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- decoding after a seek ----------------------------------------------------------
struct SeekCase {
    const char* name;
    const char* options;
    int rate, channels;
    int start_ms;
    bool cover_art;
};
void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.name; }

const SeekCase kSeeks[] = {
    {"Cbr128", "-b 128", 44100, 2, 2000, false},
    {"Vbr", "-V 2", 44100, 2, 3000, false},
    {"VbrWithCoverArt", "-V 2", 44100, 2, 2000, true},
    {"Mpeg2Joint22k", "-b 64 -m j --resample 22.05", 22050, 2, 1000, false},
    {"Mpeg25Mono8k", "-b 16 -m m --resample 8", 8000, 1, 3000, true},
};

// A picture bigger than the frame search's 64 KiB, full of sync-like bytes.
const char* kCoverArt = R"PY(
from mutagen.id3 import ID3, TIT2, APIC
t = ID3()
t.add(TIT2(encoding=3, text='Cover')); t.add(APIC(encoding=0, mime='image/png', type=3, desc='', data=b'\xff\xfb\x90\x64' * 60000))
t.save(p, v2_version=3)
)PY";

class Mp3SeekDecodeTest : public ::testing::TestWithParam<SeekCase> {};

TEST_P(Mp3SeekDecodeTest, StartsAtTheFrameTheSeekLandedOn) {
    REQUIRE_PLAYER_AND_ENCODERS();
    const SeekCase& c = GetParam();
    // Only the cover-art cases need mutagen; the others run without it.
    if (c.cover_art && !mp3media::HaveMutagen()) GTEST_SKIP() << "python3-mutagen missing";
    TempDir dir;
    std::string mp3 = dir.File("f.mp3");
    ASSERT_TRUE(mp3media::MakeMp3(dir.path(), "f.mp3", c.options, c.rate, c.channels, 5.0));
    if (c.cover_art) {
        ASSERT_TRUE(mp3media::RunPython(mp3, kCoverArt));
    }

    // Where the stream lands for this second; the player seeks in whole seconds.
    auto stream = com::Make<StreamMP3>();
    ASSERT_EQ(stream->Open(mp3), STREAM_OK);
    // Half-even rounding of start_ms / 1000: 2500 ms gives 2 and 3500 ms gives 4, matching the
    // player's whole-second seek.
    ASSERT_EQ(stream->Seek(int32_t(clitest::RoundHalfEven(c.start_ms / 1000.0)), SEEK_SECONDS), STREAM_OK);
    // The byte offset where reading continues after the seek. Everything from here becomes the
    // reference file.
    const int64_t landed = stream->ReadOffset();
    stream->Close();
    auto bytes = testmedia::ReadAll(mp3);
    // A landing at or past the end would leave an empty tail and nothing to compare.
    ASSERT_LT(size_t(landed), bytes.size());
    std::string tail = dir.File("tail.mp3");
    {
        // Scoped so the stream is flushed and closed before mpg123 reads the tail.
        std::ofstream out(tail, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data() + landed),
                  std::streamsize(bytes.size() - size_t(landed)));
    }

    clitest::WavFile out = Decode(mp3, dir.File("out.wav"), {"--start-ms", std::to_string(c.start_ms)});
    // The player's seek must equal mpg123 decoding only the bytes from the landed frame on.
    ExpectReferenceThenSilence(AsSamples(mp3media::ReferenceDecode(tail)), out.samples);
}

INSTANTIATE_TEST_SUITE_P(Seeks, Mp3SeekDecodeTest, ::testing::ValuesIn(kSeeks),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the position after a seek -------------------------------------------------------
// `mellix play` on the null device prints "time=S position=MS" as the events
// arrive. After ChangePosition(30000) every position reads 30000 plus what
// has played since: never behind 30000 by more than 250 ms (a stream that
// counted tag bytes or took two seconds off would be), never ahead of it by
// more than the playing time allowed and a second of slack for a busy machine.
class Mp3PositionTest : public ::testing::TestWithParam<SeekCase> {};

TEST_P(Mp3PositionTest, ReadsTheTrueTimeAfterASeek) {
    REQUIRE_PLAYER_AND_ENCODERS();
    const SeekCase& c = GetParam();
    if (c.cover_art && !mp3media::HaveMutagen()) GTEST_SKIP() << "python3-mutagen missing";
    TempDir dir;
    std::string mp3 = dir.File("f.mp3");
    // Forty seconds leaves room for the 30 s seek plus the 1.5 s of play.
    ASSERT_TRUE(mp3media::MakeMp3(dir.path(), "f.mp3", c.options, c.rate, c.channels, 40.0));
    if (c.cover_art) {
        ASSERT_TRUE(mp3media::RunPython(mp3, kCoverArt));
    }

    constexpr int kPlayMs = 1500;
    clitest::Outcome outcome =
        clitest::RunMellix({"play", mp3, "--device", "null", "--start-ms", std::to_string(c.start_ms),
                            "--stop-after-ms", std::to_string(kPlayMs)},
                           std::chrono::milliseconds(30000));
    ASSERT_EQ(outcome.status, 0) << outcome.Describe();
    int seen = 0;
    for (const std::string& line : clitest::Lines(outcome.out)) {
        int sec = 0, position = 0;
        // Lines that do not parse, or report position 0, are neither counted nor checked.
        if (std::sscanf(line.c_str(), "time=%d position=%d", &sec, &position) != 2 || position == 0) continue;
        ++seen;
        // With a start of 30000, positions from 29750 to 32500 pass.
        EXPECT_GE(position, c.start_ms - 250) << line;
        EXPECT_LE(position, c.start_ms + kPlayMs + 1000) << line;
    }
    // At least one position must be checked, so the test cannot pass on empty output.
    EXPECT_GT(seen, 0) << outcome.Describe();
}

const SeekCase kPositions[] = {
    {"Cbr", "-b 128", 44100, 2, 30000, false},
    {"Vbr", "-V 2", 44100, 2, 30000, false},
    {"CbrWithCoverArt", "-b 128", 44100, 2, 30000, true},
    {"VbrWithCoverArt", "-V 2", 44100, 2, 30000, true},
};

INSTANTIATE_TEST_SUITE_P(Seeks, Mp3PositionTest, ::testing::ValuesIn(kPositions),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- tags ---------------------------------------------------------------------------
std::string JsonQuote(const std::string& s) {
    // Escapes only the quote, backslash, newline and carriage return, so a"b becomes "a\"b". All
    // other characters pass unchanged.
    std::string out = "\"";
    for (char ch : s) {
        if (ch == '"' || ch == '\\')
            out += '\\', out += ch;
        else if (ch == '\n')
            out += "\\n";
        else if (ch == '\r')
            out += "\\r";
        else
            out += ch;
    }
    return out + "\"";
}

class Mp3InfoTagsTest : public ::testing::TestWithParam<mp3media::TagCase> {};

TEST_P(Mp3InfoTagsTest, InfoShowsTheSevenTagsInOrder) {
    REQUIRE_PLAYER_AND_ENCODERS();
    if (!mp3media::HaveMutagen()) GTEST_SKIP() << "python3-mutagen missing";
    const mp3media::TagCase& c = GetParam();
    TempDir dir;
    std::string mp3 = dir.File("f.mp3");
    ASSERT_TRUE(mp3media::MakeMp3(dir.path(), "f.mp3", "-b 64 --resample 44.1", 44100, 2, 1.0));
    ASSERT_TRUE(mp3media::RunPython(mp3, std::string(mp3media::kTagScriptPrelude) + c.script));

    clitest::Outcome outcome = clitest::RunMellix({"info", mp3, "--json"});
    ASSERT_EQ(outcome.status, 0) << outcome.Describe();
    // The order is fixed. The whole array is searched for as one substring, so every name, every
    // value and their order must match.
    static const char* kNames[] = {"artist", "album", "title", "genre", "comment", "year", "tracknumber"};
    std::string tags = "\"tags\":[";
    for (size_t i = 0; i < 7; ++i)
        tags += std::string(i ? "," : "") + "[" + JsonQuote(kNames[i]) + "," + JsonQuote(c.seven[i]) + "]";
    tags += "]";
    EXPECT_NE(outcome.out.find(tags), std::string::npos) << outcome.out << "\nexpected " << tags;
    EXPECT_NE(outcome.out.find("\"samplerate\":44100"), std::string::npos) << outcome.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, Mp3InfoTagsTest, ::testing::ValuesIn(mp3media::TagCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine
