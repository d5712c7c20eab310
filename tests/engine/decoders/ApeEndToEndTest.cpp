// APE files through the whole player, as the mellix program plays them: the
// PCM equals ffmpeg's for every fixture ffmpeg decodes (24-bit files narrowed
// to their top 16 bits), a start in the middle begins at the block the seek
// lands on, `info` shows the tags, and damaged copies end only in the
// player's own refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "tests/platform/ape/ApeFixtures.hpp"
#include "tests/tools/mellix/DecodeChecks.hpp"
#include "tests/tools/mellix/MellixRun.hpp"

namespace {

using apefixtures::Name;
using testmedia::TempDir;
using Bytes = std::vector<uint8_t>;

// Skips the test when the mellix program has not been built, then checks the APE fixtures.
// GTEST_SKIP returns from the enclosing function, so the macro must be used directly in a test
// body. The do/while(0) makes it a single statement.
#define REQUIRE_PLAYER()                                                                                     \
    do {                                                                                                     \
        if (!std::filesystem::exists(clitest::kMellix)) GTEST_SKIP() << clitest::kMellix << " is not built"; \
        REQUIRE_APE_FIXTURES();                                                                              \
    } while (0)

// Copies the bytes into 16-bit samples in host byte order; an odd trailing byte is dropped by the
// division.
std::vector<int16_t> AsSamples(const Bytes& pcm) {
    std::vector<int16_t> s(pcm.size() / 2);
    std::memcpy(s.data(), pcm.data(), s.size() * 2);
    return s;
}

using clitest::ExpectReferenceThenSilence;

// Any error text from the decode is recorded as a non-fatal failure, and whatever WAV was read is
// returned anyway, so callers still compare samples.
clitest::WavFile Decode(const std::string& file, const std::string& wav,
                        std::vector<std::string> extra = {}) {
    std::string err;
    clitest::WavFile decoded = clitest::DecodeToWav(file, wav, std::move(extra), &err);
    EXPECT_EQ(err, "");
    return decoded;
}

// Each fixture is compared with ffmpeg's s16le output from sample 0. The player's output may end
// in extra silence after the reference.
TEST(ApeEndToEndTest, EveryFixtureFfmpegDecodesPlaysBitExact) {
    REQUIRE_PLAYER();
    TempDir dir;
    int played = 0;
    for (const std::string& file : apefixtures::AllFiles()) {
        const auto reference = apefixtures::FfmpegPcm(file, "s16le");
        // A fixture that ffmpeg cannot decode has no reference and is left to the damaged-file
        // checks.
        if (!reference) continue;  // the damaged-file test covers these
        SCOPED_TRACE(Name(file));
        const clitest::WavFile out = Decode(file, dir.File("out.wav"));
        EXPECT_EQ(out.bits, 16);
        ExpectReferenceThenSilence(AsSamples(*reference), 0, out.samples);
        ++played;
    }
    // Guards against a fixture set that quietly shrank, which would let the loop pass while
    // checking almost nothing.
    EXPECT_GT(played, 15);
}

// --start-ms: the player seeks to whole seconds; the stream continues from
// total blocks / 100 × (seconds / (length / 1000) × 100), rounded.
struct StartCase {
    // Path relative to the APE fixture directory.
    const char* file;
    int start_ms;
};
// Lets gtest print a parameter readably in failure messages.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.file << " at " << c.start_ms; }

class ApeStartTest : public ::testing::TestWithParam<StartCase> {};

// The expected block is derived from the reference as the player would compute it. For example,
// with 2646000 frames and a length of 60000 ms, a start of 30000 ms gives 26460 × (30 / 60 × 100)
// = 1323000.
TEST_P(ApeStartTest, StartsAtTheBlockTheSeekLandsOn) {
    REQUIRE_PLAYER();
    const std::string file = apefixtures::kDir + "/" + GetParam().file;
    if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is absent";
    const auto reference = apefixtures::FfmpegPcm(file, "s16le");
    // A seek case without an ffmpeg reference is a setup failure, not a skip.
    ASSERT_TRUE(reference);
    TempDir dir;
    const clitest::WavFile out =
        Decode(file, dir.File("out.wav"), {"--start-ms", std::to_string(GetParam().start_ms)});
    ASSERT_GT(out.channels, 0);
    // The reference holds 2-byte interleaved samples, so dividing by 2 and then by the channel
    // count gives frames per channel.
    const int64_t total = int64_t(reference->size() / 2 / out.channels);
    // Integer division truncates the length to whole milliseconds, as the formula expects.
    const int64_t length_ms = total * 1000 / out.rate;
    // The start is rounded to whole seconds with halves going to even, so 2500 ms becomes 2 and
    // 3500 ms becomes 4.
    const double seconds = double(clitest::RoundHalfEven(GetParam().start_ms / 1000.0));
    const int64_t block = clitest::RoundHalfEven(total / 100.0 * (seconds / (length_ms / 1000.0) * 100.0));
    // The block is a frame index; multiplying by the channel count gives the offset into the
    // interleaved samples.
    ExpectReferenceThenSilence(AsSamples(*reference), size_t(block * out.channels), out.samples);
}

INSTANTIATE_TEST_SUITE_P(Files, ApeStartTest,
                         ::testing::Values(StartCase{"long/bench-60s-16bit-L4000.ape", 30000},
                                           StartCase{"long/hi-20s-24bit-96k-L3000.ape", 10000},
                                           StartCase{"long/lo-20s-8bit-22k-L1000.ape", 7000},
                                           StartCase{"mac-399.ape", 2000}),
                         [](const auto& info) {
                             // Parameter names may contain only letters, digits and underscores,
                             // so every other character of the path and start becomes '_'.
                             std::string n =
                                 Name(info.param.file) + "_at_" + std::to_string(info.param.start_ms);
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

// `mellix play` on the null device prints "time=S position=MS" as the events
// arrive: after a start at 30 s every position is the true time, never
// behind by more than 250 ms, never ahead by more than what has played and
// a second of slack for a busy machine.
TEST(ApeEndToEndTest, PositionIsTheTrueTimeAfterASeek) {
    REQUIRE_PLAYER();
    // Absent fixtures are skipped silently here rather than failing the test.
    for (const char* name : {"long/bench-60s-16bit-L2000.ape", "long/hi-20s-24bit-96k-L3000.ape"}) {
        const std::string file = apefixtures::kDir + "/" + name;
        if (!std::filesystem::exists(file)) continue;
        SCOPED_TRACE(name);
        // Starts at 30000 ms in the 60-second file and at 12000 ms in the 20-second one.
        const int start_ms = std::string(name).find("60s") != std::string::npos ? 30000 : 12000;
        constexpr int kPlayMs = 1500;
        const clitest::Outcome r =
            clitest::RunMellix({"play", file, "--device", "null", "--start-ms", std::to_string(start_ms),
                                "--stop-after-ms", std::to_string(kPlayMs)},
                               std::chrono::milliseconds(30000));
        ASSERT_EQ(r.status, 0) << r.Describe();
        int seen = 0;
        for (const std::string& line : clitest::Lines(r.out)) {
            int sec = 0, position = 0;
            // Lines that are not position reports are skipped, and so are reports at position 0.
            if (std::sscanf(line.c_str(), "time=%d position=%d", &sec, &position) != 2 || position == 0)
                continue;
            ++seen;
            EXPECT_GE(position, start_ms - 250) << line;
            // The upper bound allows the 1500 ms of play plus 1000 ms of slack.
            EXPECT_LE(position, start_ms + kPlayMs + 1000) << line;
        }
        // At least one position line must have arrived, or the bounds checked nothing.
        EXPECT_GT(seen, 0) << r.Describe();
    }
}

// The JSON output lists tags as [name, value] pairs; the non-ASCII values must come through
// unchanged.
TEST(ApeEndToEndTest, InfoShowsTheAPETagInUnicode) {
    REQUIRE_PLAYER();
    const std::string file = apefixtures::kDir + "/gen/tagged-then-id3v1.ape";
    const clitest::Outcome r = clitest::RunMellix({"info", file, "--json"});
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_NE(r.out.find(R"(["Artist","Björk Guðmundsdóttir"])"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"(["Album","東京"])"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"(["Comment","two"])"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"("duration_ms":1500)"), std::string::npos) << r.out;
}

// An installed layout: the program in bin/, the engine in lib/. The decoder
// library is found beside the engine; without it only APE files are refused.
TEST(ApeEndToEndTest, TheDecoderLibraryIsFoundBesideTheEngineAndOnlyAPEFilesNeedIt) {
    REQUIRE_PLAYER();
    const std::string ape = apefixtures::kDir + "/gen/ape-16bit-1ch-44100-L3000.ape";
    TempDir dir;
    const std::string wav = dir.File("tone.wav");
    // Makes a 0.5-second, 8000 Hz, mono, 16-bit sine tone, a file that does not need the APE
    // library.
    ASSERT_EQ(testmedia::Run("sox -n -r 8000 -c 1 -b 16 " + wav + " synth 0.5 sine 440"), 0);
    namespace fs = std::filesystem;
    fs::create_directories(dir.File("bin"));
    fs::create_directories(dir.File("lib"));
    fs::copy_file(clitest::kMellix, dir.File("bin/mellix"));
    // Only the engine is copied at first, so the APE decoder library is absent.
    fs::copy_file(MELLIX_BINARY_DIR "/lib/libmellix.so", dir.File("lib/libmellix.so"));
    // A private class registry, so the program takes the engine from ../lib.
    auto run = [&](const std::string& file) {
        // env sets XDG_DATA_HOME for the child only, pointing it into the temporary directory.
        return clitest::Child(
                   {"env", "XDG_DATA_HOME=" + dir.File("data"), dir.File("bin/mellix"), "info", file})
            .Wait(std::chrono::seconds(20));
    };
    clitest::Outcome r = run(ape);
    // Exit status 2 with the "can't open" refusal is the expected answer for APE while its library
    // is missing.
    EXPECT_EQ(r.status, 2) << r.Describe();
    EXPECT_EQ(r.err, "error 5: Can't open source file.\n");
    // The WAV file still opens without the APE library.
    r = run(wav);
    EXPECT_EQ(r.status, 0) << r.Describe();

    // With the library next to the engine, the same APE file opens and reports its 1500 ms length.
    fs::copy_file(MELLIX_BINARY_DIR "/lib/libmellix-ape.so.1", dir.File("lib/libmellix-ape.so.1"));
    r = run(ape);
    EXPECT_EQ(r.status, 0) << r.Describe();
    EXPECT_NE(r.out.find("duration_ms: 1500"), std::string::npos) << r.out;
}

// ---- damaged files ------------------------------------------------------------------------
// The program runs under a 1 GiB address-space cap, so a runaway allocation
// fails loudly instead of swapping.
clitest::Outcome RunCapped(const std::vector<std::string>& args) {
    // CappedMellix supplies the command prefix; the player's own arguments follow it.
    std::vector<std::string> argv = clitest::CappedMellix();
    argv.insert(argv.end(), args.begin(), args.end());
    return clitest::Child(argv).Wait(std::chrono::seconds(30));
}

// The accepted outcomes are these: the player neither hangs nor dies by a signal, exits with 0 or
// 2, and prints on stderr only the refusals listed here.
void ExpectPlayerOutcome(const clitest::Outcome& r) {
    EXPECT_FALSE(r.timed_out) << "hung: " << r.Describe();
    EXPECT_EQ(r.signal, 0) << "crashed: " << r.Describe();
    EXPECT_TRUE(r.status == 0 || r.status == 2) << r.Describe();
    static const std::set<std::string> kRefusals = {"error 5: Can't open source file."};
    for (const std::string& line : clitest::Lines(r.err))
        EXPECT_TRUE(kRefusals.count(line)) << "not one of the player's refusals: \"" << line << "\"";
}

void ExpectHandled(const std::string& file, const std::string& out) {
    {
        SCOPED_TRACE("mellix info");
        ExpectPlayerOutcome(RunCapped({"info", file}));
    }
    SCOPED_TRACE("mellix decode");
    const clitest::Outcome r = RunCapped({"decode", file, "-o", out});
    ExpectPlayerOutcome(r);
    // A successful decode must leave a readable WAV file.
    if (r.status == 0) {
        EXPECT_TRUE(clitest::ReadWav(out)) << "decode succeeded without a WAV file";
    }
}

TEST(ApeDamagedFileTest, EveryFixtureOpensOrIsRefused) {
    REQUIRE_PLAYER();
    TempDir dir;
    // Every listed fixture must go through both info and decode with an accepted outcome.
    for (const std::string& file : apefixtures::AllFiles(false)) {
        SCOPED_TRACE(Name(file));
        ExpectHandled(file, dir.File("out.wav"));
    }
}

// Writes little-endian. Bytes that would fall past the end are dropped, so the copy never grows.
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4 && at + i < b.size(); ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Offset of the APE tag footer: at the end, or in front of an ID3v1 tag.
size_t FooterAt(const Bytes& b) {
    // The APE tag footer is 32 bytes. An ID3v1 tag is 128 bytes, so a footer in front of it starts
    // 160 bytes from the end.
    for (size_t tail : {size_t(32), size_t(160)})
        if (b.size() >= tail && std::memcmp(&b[b.size() - tail], "APETAGEX", 8) == 0) return b.size() - tail;
    return std::string::npos;
}

TEST(ApeDamagedFileTest, CopiesWithHugeCountsAndSizesOrCutShortAreHandled) {
    REQUIRE_PLAYER();
    TempDir dir;
    struct Damage {
        const char* name;
        std::function<void(Bytes&)> apply;
    };
    // Offsets 12 and 16 in the footer hold the tag size and the item count.
    const Damage damages[] = {
        {"tag_size_huge", [](Bytes& b) { Put32(b, FooterAt(b) + 12, 0xFFFFFFF0u); }},
        {"tag_size_file", [](Bytes& b) { Put32(b, FooterAt(b) + 12, uint32_t(b.size())); }},
        {"tag_count_huge", [](Bytes& b) { Put32(b, FooterAt(b) + 16, 0xFFFFFFFFu); }},
        {"first_value_size_huge",
         [](Bytes& b) {
             // The tag size counts the items plus the footer, so footer + 32 - size is where the
             // first item starts; its first four bytes are that item's value size.
             const size_t footer = FooterAt(b);
             uint32_t size = 0;
             std::memcpy(&size, &b[footer + 12], 4);
             Put32(b, footer + 32 - size, 0x7FFFFFFFu);
         }},
        {"frames_huge", [](Bytes& b) { Put32(b, 52 + 12, 0xFFFFFFFFu); }},
        {"seek_table_huge", [](Bytes& b) { Put32(b, 16, 0xFFFFFFF0u); }},
        {"blocks_per_frame_huge", [](Bytes& b) { Put32(b, 52 + 4, 0xFFFFFFFFu); }},
    };
    const Bytes good = testmedia::ReadAll(apefixtures::kDir + "/gen/tagged-then-id3v1.ape");
    // Every damage locates the footer, so a source file without one would make the offsets
    // meaningless.
    ASSERT_NE(FooterAt(good), std::string::npos);
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        // Each damage is applied to a fresh copy, so the damages never combine.
        Bytes bad = good;
        d.apply(bad);
        const std::string path = dir.File(std::string(d.name) + ".ape");
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bad.data(), 1, bad.size(), f);
        std::fclose(f);
        ExpectHandled(path, dir.File("out.wav"));
    }
    // A fixed seed gives the same cut points on every run, so a failure can be reproduced.
    std::mt19937 random(1213);
    for (int i = 0; i < 6; ++i) {
        // Cuts range from 0 bytes up to one byte short of the whole file.
        const size_t cut = random() % good.size();
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::string path = dir.File("cut.ape");
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(good.data(), 1, cut, f);
        std::fclose(f);
        ExpectHandled(path, dir.File("out.wav"));
    }
}

}  // namespace
