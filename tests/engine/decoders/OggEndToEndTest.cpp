// Ogg Vorbis files through the whole player, as the mellix program plays
// them: decodes equal oggdec's sample for sample, from the start and after a
// seek; the position after a seek is the true time; `info` shows the
// comments; surround files, chains that change format and the fixtures end
// in the player's own answers.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/engine/decoders/OggMedia.hpp"
#include "tests/tools/mellix/DecodeChecks.hpp"
#include "tests/tools/mellix/MellixRun.hpp"

namespace {

using testmedia::Quote;
using testmedia::TempDir;

// A macro rather than a function, because GTEST_SKIP returns from the enclosing test body. The
// do/while(0) lets it stand as one statement followed by a semicolon.
#define REQUIRE_PLAYER_AND_TOOLS()                                                             \
    do {                                                                                       \
        if (!std::filesystem::exists(clitest::kMellix)) GTEST_SKIP() << "mellix is not built"; \
        if (!oggmedia::HaveTools()) GTEST_SKIP() << "sox, oggenc or oggdec missing";           \
    } while (0)

// An empty reference would let any output pass as reference-then-silence, so it fails here first.
void ExpectThenSilence(const std::vector<int16_t>& expected, const std::vector<int16_t>& output) {
    ASSERT_FALSE(expected.empty());
    clitest::ExpectReferenceThenSilence(expected, 0, output);
}

// A thin wrapper, so every test here decodes through the same player path. `extra` adds
// command-line options such as --start-ms.
clitest::WavFile Decode(const std::string& ogg, const std::string& wav, std::vector<std::string> extra = {}) {
    return clitest::DecodeToWav(ogg, wav, std::move(extra));
}

// ---- bit-exact decodes --------------------------------------------------------------
struct EncodeCase {
    const char* name;
    const char* options;
    int rate, channels;
};
// Names the case in gtest test names and failure output instead of printing the struct's bytes.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

// Every quality from -1 to 10, every rate, mono and stereo.
const EncodeCase kEncodings[] = {
    {"QMinus1Mono8k", "-q -1", 8000, 1}, {"QMinus1Stereo44k", "-q -1", 44100, 2},
    {"Q0Stereo8k", "-q 0", 8000, 2},     {"Q1Mono22k", "-q 1", 22050, 1},
    {"Q2Stereo22k", "-q 2", 22050, 2},   {"Q3Mono44k", "-q 3", 44100, 1},
    {"Q4Stereo44k", "-q 4", 44100, 2},   {"Q5Mono48k", "-q 5", 48000, 1},
    {"Q6Stereo48k", "-q 6", 48000, 2},   {"Q7Stereo44k", "-q 7", 44100, 2},
    {"Q8Mono22k", "-q 8", 22050, 1},     {"Q9Stereo48k", "-q 9", 48000, 2},
    {"Q10Stereo44k", "-q 10", 44100, 2}, {"Q10Mono8k", "-q 10", 8000, 1},
};

class OggDecodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(OggDecodeTest, EqualsTheReferenceDecoder) {
    REQUIRE_PLAYER_AND_TOOLS();
    const EncodeCase& c = GetParam();
    TempDir dir;
    const std::string ogg = dir.File("f.ogg");
    // Three seconds at each quality, rate and channel count. The WAV header must keep the source's
    // rate and channels, and its samples must be 16-bit.
    ASSERT_TRUE(oggmedia::MakeOgg(ogg, c.options, c.rate, c.channels, 3.0));
    clitest::WavFile out = Decode(ogg, dir.File("out.wav"));
    EXPECT_EQ(out.rate, uint32_t(c.rate));
    EXPECT_EQ(out.channels, c.channels);
    EXPECT_EQ(out.bits, 16);
    ExpectThenSilence(oggmedia::ReferenceDecode(ogg), out.samples);
}

INSTANTIATE_TEST_SUITE_P(Encodings, OggDecodeTest, ::testing::ValuesIn(kEncodings),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- decoding after a seek ----------------------------------------------------------
struct SeekCase {
    const char* name;
    const char* options;
    int rate, channels;
    int start_ms;
};
void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.name; }

// The start times are chosen around rounding: 1500 ms falls exactly halfway between two whole
// seconds.
const SeekCase kSeeks[] = {
    {"Stereo44k", "-q 3", 44100, 2, 2000},
    {"Mono22kHalfSecondRoundsUp", "-q 0", 22050, 1, 1500},
    {"Stereo48k", "-q 8", 48000, 2, 3000},
    {"Mono8kLowest", "-q -1", 8000, 1, 1000},
};

class OggSeekDecodeTest : public ::testing::TestWithParam<SeekCase> {};

TEST_P(OggSeekDecodeTest, StartsAtTheSecondAskedFor) {
    REQUIRE_PLAYER_AND_TOOLS();
    const SeekCase& c = GetParam();
    TempDir dir;
    const std::string ogg = dir.File("f.ogg");
    ASSERT_TRUE(oggmedia::MakeOgg(ogg, c.options, c.rate, c.channels, 5.0));
    // The player seeks in whole seconds, halves to the even one.
    const size_t skip = size_t(clitest::RoundHalfEven(c.start_ms / 1000.0)) * size_t(c.rate * c.channels);
    // Worked case Mono22kHalfSecondRoundsUp: 1500 ms gives RoundHalfEven(1.5) = 2 seconds. So skip
    // = 2 × 22050 × 1 = 44100 interleaved samples are dropped from the front of the reference
    // before comparing.
    std::vector<int16_t> reference = oggmedia::ReferenceDecode(ogg);
    // Keeps the erase below inside the vector; a reference shorter than the skipped span fails
    // here instead.
    ASSERT_GT(reference.size(), skip);
    reference.erase(reference.begin(), reference.begin() + std::ptrdiff_t(skip));
    clitest::WavFile out = Decode(ogg, dir.File("out.wav"), {"--start-ms", std::to_string(c.start_ms)});
    ExpectThenSilence(reference, out.samples);
}

INSTANTIATE_TEST_SUITE_P(Seeks, OggSeekDecodeTest, ::testing::ValuesIn(kSeeks),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the position after a seek -------------------------------------------------------
// After ChangePosition(30000) every position reads 30000 plus what has played
// since: never behind by more than 250 ms, never ahead by more than the
// playing time and a second of slack for a busy machine.
TEST(OggPosition, ReadsTheTrueTimeAfterASeek) {
    REQUIRE_PLAYER_AND_TOOLS();
    TempDir dir;
    const std::string ogg = dir.File("long.ogg");
    ASSERT_TRUE(oggmedia::MakeOgg(ogg, "-q 0", 44100, 2, 40.0));
    // A 40 s file leaves room to play 1.5 s after a start at 30 s. The run itself is capped at 30
    // s of wall time.
    constexpr int kStartMs = 30000, kPlayMs = 1500;
    clitest::Outcome outcome =
        clitest::RunMellix({"play", ogg, "--device", "null", "--start-ms", std::to_string(kStartMs),
                            "--stop-after-ms", std::to_string(kPlayMs)},
                           std::chrono::milliseconds(30000));
    ASSERT_EQ(outcome.status, 0) << outcome.Describe();
    int seen = 0;
    for (const std::string& line : clitest::Lines(outcome.out)) {
        int sec = 0, position = 0;
        // Other output lines, and any line reporting position 0, are ignored. Each remaining
        // position must lie in [29750, 32500] ms, that is 30000 − 250 up to 30000 + 1500 + 1000.
        if (std::sscanf(line.c_str(), "time=%d position=%d", &sec, &position) != 2 || position == 0) continue;
        ++seen;
        EXPECT_GE(position, kStartMs - 250) << line;
        EXPECT_LE(position, kStartMs + kPlayMs + 1000) << line;
    }
    // At least one position line must have been checked, or the bounds above would pass with no
    // data.
    EXPECT_GT(seen, 0) << outcome.Describe();
}

// ---- comments -----------------------------------------------------------------------
TEST(OggInfo, ShowsTheSixCommentsInOrder) {
    REQUIRE_PLAYER_AND_TOOLS();
    if (!testmedia::HaveTool("vorbiscomment")) GTEST_SKIP() << "vorbiscomment missing";
    TempDir dir;
    const std::string ogg = dir.File("c.ogg");
    ASSERT_TRUE(oggmedia::MakeOgg(ogg, "-q 1", 44100, 2, 1.0));
    std::ofstream(dir.File("c.txt"))
        << "date=2001\ndescription=Ωμέγα\ntracknumber=3\ngenre=Рок\ntitle=夜の歌\n"
           "album=Άλμπουμ\nartist=Дуэт\nartist=Other\n";
    // -c reads the comments from the text file and -w replaces the existing ones. The file holds
    // two artist entries and a date.
    ASSERT_EQ(testmedia::Run("vorbiscomment -w -R -c " + Quote(dir.File("c.txt")) + " " + Quote(ogg)), 0);
    clitest::Outcome outcome = clitest::RunMellix({"info", ogg, "--json"});
    ASSERT_EQ(outcome.status, 0) << outcome.Describe();
    // The array closes after description, so neither date nor the second artist may appear; only
    // the first artist does. The order is the player's own, not the file's.
    const std::string tags =
        R"("tags":[["artist","Дуэт"],["album","Άλμπουμ"],["title","夜の歌"],["genre","Рок"],)"
        R"(["tracknumber","3"],["description","Ωμέγα"]])";
    EXPECT_NE(outcome.out.find(tags), std::string::npos) << outcome.out << "\nexpected " << tags;
    EXPECT_NE(outcome.out.find("\"samplerate\":44100"), std::string::npos) << outcome.out;
    // One second of audio at 44100 Hz must report exactly 1000 ms.
    EXPECT_NE(outcome.out.find("\"duration_ms\":1000"), std::string::npos) << outcome.out;
}

// ---- refusals and ends --------------------------------------------------------------
TEST(OggRefusals, ASurroundFileIsRefusedAndNothingPlays) {
    REQUIRE_PLAYER_AND_TOOLS();
    TempDir dir;
    const std::string ogg = dir.File("six.ogg");
    ASSERT_TRUE(oggmedia::MakeOgg(ogg, "-q 2", 48000, 6, 1.0));
    clitest::Outcome info = clitest::RunMellix({"info", ogg});
    // Six channels are refused at open, with exit status 2 and the player's error 5 message.
    EXPECT_EQ(info.status, 2) << info.Describe();
    EXPECT_NE(info.err.find("error 5: Can't open source file."), std::string::npos) << info.Describe();
    clitest::Outcome decode = clitest::RunMellix({"decode", ogg, "-o", dir.File("out.wav")});
    EXPECT_NE(decode.status, 0) << decode.Describe();
    auto written = clitest::ReadWav(dir.File("out.wav"));
    // Either no output file at all, or one with an empty data chunk, counts as nothing played.
    EXPECT_TRUE(!written || written->data_bytes == 0) << "something played";
}

TEST(OggChains, LikeLinksPlayThroughToTheEnd) {
    REQUIRE_PLAYER_AND_TOOLS();
    TempDir dir;
    const std::string chain = dir.File("chain.ogg");
    std::string parts;
    for (const char* quality : {"-q 1", "-q 6", "-q 3"}) {
        // quality[3] is the character after "-q ", which gives link1, link6 and link3.
        const std::string link = dir.File(std::string("link") + quality[3] + ".ogg");
        ASSERT_TRUE(oggmedia::MakeOgg(link, quality, 48000, 2, 2.0));
        parts += " " + Quote(link);
    }
    // Concatenating the links' bytes makes one chained Ogg file of three logical streams with the
    // same rate and channels.
    ASSERT_EQ(testmedia::Run("cat" + parts + " > " + Quote(chain)), 0);
    clitest::WavFile out = Decode(chain, dir.File("out.wav"));
    const std::vector<int16_t> reference = oggmedia::ReferenceDecode(chain);
    // Three links of 2 s at 48000 Hz stereo give 3 × 2 × 48000 × 2 = 576000 interleaved samples,
    // so the reference must decode every link too.
    EXPECT_EQ(reference.size(), size_t(3 * 2 * 48000 * 2));
    ExpectThenSilence(reference, out.samples);
}

TEST(OggChains, PlaybackEndsCleanlyAtALinkOfAnotherRate) {
    REQUIRE_PLAYER_AND_TOOLS();
    TempDir dir;
    const std::string first = dir.File("first.ogg"), other = dir.File("other.ogg"),
                      chain = dir.File("chain.ogg");
    ASSERT_TRUE(oggmedia::MakeOgg(first, "-q 2", 44100, 2, 2.0));
    ASSERT_TRUE(oggmedia::MakeOgg(other, "-q 2", 22050, 2, 2.0));
    ASSERT_EQ(testmedia::Run("cat " + Quote(first) + " " + Quote(other) + " > " + Quote(chain)), 0);
    clitest::WavFile out = Decode(chain, dir.File("out.wav"));
    // The output keeps the first link's rate, and its samples must be the first link's decode
    // followed only by silence.
    EXPECT_EQ(out.rate, 44100u);
    ExpectThenSilence(oggmedia::ReferenceDecode(first), out.samples);
    // The bound is 3 s of 44.1 kHz stereo, 264600 samples. The first link yields 176400, and the
    // 22.05 kHz link's own 88200 samples would bring the total to exactly 264600, so any count at
    // or above the bound means it played.
    EXPECT_LT(out.samples.size(), size_t(3 * 44100 * 2)) << "the 22.05 kHz link played too";
}

TEST(OggFixturesThroughThePlayer, PlayAsTheReferenceOrFailWithThePlayersError) {
    auto files = testmedia::FixtureFiles(MELLIX_FIXTURES_DIR "/ogg");
    if (files.empty()) GTEST_SKIP() << "no fixtures folder";
    REQUIRE_PLAYER_AND_TOOLS();
    TempDir dir;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::string copy = dir.File("fixture.ogg");
        std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
        // Copying each fixture over one fixed name, and removing the previous out.wav, keeps one
        // fixture's output from being read as the next one's.
        std::filesystem::remove(dir.File("out.wav"));
        clitest::Outcome outcome =
            clitest::RunMellix({"decode", copy, "-o", dir.File("out.wav")}, std::chrono::milliseconds(60000));
        // A hang or a crash stops the loop at once. An ordinary failure must carry the player's
        // open error, and the loop then moves on to the next fixture.
        ASSERT_FALSE(outcome.timed_out) << outcome.Describe();
        ASSERT_EQ(outcome.signal, 0) << outcome.Describe();
        if (outcome.status != 0) {
            EXPECT_NE(outcome.err.find("error 5: Can't open source file."), std::string::npos)
                << outcome.Describe();
            continue;
        }
        auto out = clitest::ReadWav(dir.File("out.wav"));
        ASSERT_TRUE(out.has_value());
        // A fixture that opens must decode to the reference decoder's samples, followed only by
        // silence.
        ExpectThenSilence(oggmedia::ReferenceDecode(copy), out->samples);
    }
}

}  // namespace
