// Damaged and hostile WAV files through mellix info and mellix decode: each
// plays or fails with the player's errors; none crashes, hangs or takes
// memory without bound (the program runs under a 1 GiB address-space cap, so
// a runaway allocation fails loudly instead of swapping).
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "tests/tools/mellix/MellixRun.hpp"

namespace {

using namespace std::chrono_literals;
using testmedia::Quote;
using testmedia::TempDir;

clitest::Outcome RunCapped(const std::vector<std::string>& args) {
    std::vector<std::string> argv = clitest::CappedMellix();
    argv.insert(argv.end(), args.begin(), args.end());
    return clitest::Child(argv).Wait(20s);
}

// The program ended by itself with 0, 1 or 2, and everything it said on
// stderr is one of the player's own refusals. A run-time failure caught by
// the player's guards (an allocation over the cap, an overflow) is a file the
// decoder should have refused, so it does not count.
void ExpectPlayerOutcome(const clitest::Outcome& r) {
    EXPECT_FALSE(r.timed_out) << "hung: " << r.Describe();
    EXPECT_EQ(r.signal, 0) << "crashed: " << r.Describe();
    EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 2) << r.Describe();
    static const std::set<std::string> kRefusals = {
        "error 4: Format not support.", "error 5: Can't open source file.", "error 6: Can't init stream.",
        "error 6: Empty file.", "error 6: Could not play."};
    for (const std::string& line : clitest::Lines(r.err))
        EXPECT_TRUE(kRefusals.count(line)) << "not one of the player's refusals: \"" << line << "\"";
    if (r.status == 2) {
        EXPECT_FALSE(r.err.empty()) << "refused without saying why: " << r.Describe();
    }
    if (r.status == 1) {
        EXPECT_FALSE(r.err.empty()) << "failed without saying why: " << r.Describe();
    }
}

// Both commands on one file; a decode that succeeds wrote a 16-bit PCM WAV.
void ExpectHandled(const std::string& file, const std::string& out) {
    {
        SCOPED_TRACE("mellix info");
        ExpectPlayerOutcome(RunCapped({"info", file}));
    }
    SCOPED_TRACE("mellix decode");
    const clitest::Outcome r = RunCapped({"decode", file, "-o", out});
    ExpectPlayerOutcome(r);
    if (r.status == 0) {
        const auto wav = clitest::ReadWav(out);
        ASSERT_TRUE(wav) << "decode succeeded without a WAV file";
        EXPECT_EQ(wav->tag, 1);
        EXPECT_EQ(wav->bits, 16);
    }
}

TEST(BadInputTest, EveryWavFixturePlaysOrFailsWithThePlayersErrors) {
    const auto files = testmedia::FixtureFiles(MELLIX_FIXTURES_DIR "/wav");
    if (files.empty()) GTEST_SKIP() << "no fixtures at " MELLIX_FIXTURES_DIR "/wav";
    TempDir dir;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        ExpectHandled(file, dir.File("out.wav"));
    }
}

// ---- files damaged at test time ------------------------------------------------

using Bytes = std::vector<uint8_t>;

size_t FindChunk(const Bytes& b, const char* id) {
    for (size_t at = 12; at + 8 <= b.size();) {
        if (std::memcmp(&b[at], id, 4) == 0) return at;
        at += 8 + clitest::Le(&b[at + 4], 4) + (clitest::Le(&b[at + 4], 4) & 1);
    }
    return std::string::npos;
}

void Put(Bytes& b, size_t at, uint32_t value, int width) {
    for (int i = 0; i < width && at + i < b.size(); ++i) b[at + i] = uint8_t(value >> (8 * i));
}

// Field offsets inside the "fmt " chunk's body.
constexpr size_t kTag = 0, kChannels = 2, kRate = 4, kAvg = 8, kAlign = 12, kBits = 14, kExtra = 16,
                 kSamplesPerBlock = 18, kCoefCount = 20;

void Fmt(Bytes& b, size_t field, uint32_t value, int width) {
    Put(b, FindChunk(b, "fmt ") + 8 + field, value, width);
}
void DataSize(Bytes& b, uint32_t size) { Put(b, FindChunk(b, "data") + 4, size, 4); }
void FmtSize(Bytes& b, uint32_t size) { Put(b, FindChunk(b, "fmt ") + 4, size, 4); }

struct Damage {
    const char* name;
    const char* source;  // sox output options of the file damaged
    std::function<void(Bytes&)> apply;
    int info_status;  // -1: any of the player's outcomes
    const char* info_err;
};

const char* const kPcm = "-r 44100 -c 2 -b 16";
const char* const kIma = "-r 22050 -c 1 -e ima-adpcm";
const char* const kMs = "-r 22050 -c 2 -e ms-adpcm";
const char* const kExt = "-r 48000 -c 2 -b 24";

const Damage kDamages[] = {
    // Refused when opened: nothing to divide by.
    {"avg_bytes_zero", kPcm, [](Bytes& b) { Fmt(b, kAvg, 0, 4); }, 2, "error 5: Can't open source file.\n"},
    {"block_align_zero", kPcm, [](Bytes& b) { Fmt(b, kAlign, 0, 2); }, 2,
     "error 5: Can't open source file.\n"},
    // ADPCM byte rates left 0 are worked out from the blocks, as other tools do.
    {"ima_avg_bytes_zero", kIma, [](Bytes& b) { Fmt(b, kAvg, 0, 4); }, 0, ""},
    {"ms_avg_bytes_zero", kMs, [](Bytes& b) { Fmt(b, kAvg, 0, 4); }, 0, ""},
    {"ima_block_align_zero", kIma, [](Bytes& b) { Fmt(b, kAlign, 0, 2); }, 2,
     "error 5: Can't open source file.\n"},
    {"fmt_chunk_15_bytes", kPcm, [](Bytes& b) { FmtSize(b, 15); }, -1, nullptr},
    {"no_data_chunk", kPcm, [](Bytes& b) { std::memcpy(&b[FindChunk(b, "data")], "dat4", 4); }, 2,
     "error 5: Can't open source file.\n"},
    {"not_wave_form", kPcm, [](Bytes& b) { std::memcpy(&b[8], "AVI ", 4); }, 2,
     "error 5: Can't open source file.\n"},
    // Sizes that run past the end of the file.
    {"data_size_past_end", kPcm, [](Bytes& b) { DataSize(b, 0x7FFFFFF0); }, 0, ""},
    {"data_size_all_ones", kPcm, [](Bytes& b) { DataSize(b, 0xFFFFFFFF); }, -1, nullptr},
    {"fmt_size_past_end", kPcm, [](Bytes& b) { FmtSize(b, 0xFFFFFFF0); }, -1, nullptr},
    {"riff_size_zero", kPcm, [](Bytes& b) { Put(b, 4, 0, 4); }, -1, nullptr},
    {"truncated_in_fmt", kPcm, [](Bytes& b) { b.resize(30); }, 2, "error 5: Can't open source file.\n"},
    {"truncated_in_data_header", kPcm, [](Bytes& b) { b.resize(40); }, 2,
     "error 5: Can't open source file.\n"},
    {"header_only", kPcm, [](Bytes& b) { b.resize(44); }, -1, nullptr},
    {"ima_cut_inside_a_block", kIma, [](Bytes& b) { b.resize(b.size() - 100); }, 0, ""},
    // Format fields no converter takes, or takes at their limits.
    {"channels_zero", kPcm, [](Bytes& b) { Fmt(b, kChannels, 0, 2); }, 2,
     "error 5: Can't open source file.\n"},
    {"channels_65535", kPcm, [](Bytes& b) { Fmt(b, kChannels, 0xFFFF, 2); }, -1, nullptr},
    {"rate_zero", kPcm, [](Bytes& b) { Fmt(b, kRate, 0, 4); }, 2, "error 5: Can't open source file.\n"},
    {"rate_all_ones", kPcm, [](Bytes& b) { Fmt(b, kRate, 0xFFFFFFFF, 4); }, -1, nullptr},
    {"avg_bytes_one", kPcm, [](Bytes& b) { Fmt(b, kAvg, 1, 4); }, -1, nullptr},
    {"avg_bytes_all_ones", kPcm, [](Bytes& b) { Fmt(b, kAvg, 0xFFFFFFFF, 4); }, -1, nullptr},
    {"block_align_65535", kPcm, [](Bytes& b) { Fmt(b, kAlign, 0xFFFF, 2); }, -1, nullptr},
    {"bits_zero", kPcm, [](Bytes& b) { Fmt(b, kBits, 0, 2); }, -1, nullptr},
    {"bits_12", kPcm, [](Bytes& b) { Fmt(b, kBits, 12, 2); }, -1, nullptr},
    {"bits_65535", kPcm, [](Bytes& b) { Fmt(b, kBits, 0xFFFF, 2); }, -1, nullptr},
    {"unknown_tag", kPcm, [](Bytes& b) { Fmt(b, kTag, 0x1234, 2); }, 2, "error 6: Can't init stream.\n"},
    {"ima_samples_per_block_zero", kIma, [](Bytes& b) { Fmt(b, kSamplesPerBlock, 0, 2); }, -1, nullptr},
    {"ima_samples_per_block_65535", kIma, [](Bytes& b) { Fmt(b, kSamplesPerBlock, 0xFFFF, 2); }, -1, nullptr},
    {"ima_block_align_1", kIma, [](Bytes& b) { Fmt(b, kAlign, 1, 2); }, -1, nullptr},
    {"ima_extra_size_huge", kIma, [](Bytes& b) { Fmt(b, kExtra, 0xFFFF, 2); }, -1, nullptr},
    {"ima_8_channels", kIma, [](Bytes& b) { Fmt(b, kChannels, 8, 2); }, -1, nullptr},
    {"ms_no_coefficients", kMs, [](Bytes& b) { Fmt(b, kCoefCount, 0, 2); }, -1, nullptr},
    {"ms_65535_coefficients", kMs, [](Bytes& b) { Fmt(b, kCoefCount, 0xFFFF, 2); }, -1, nullptr},
    {"ms_samples_per_block_65535", kMs, [](Bytes& b) { Fmt(b, kSamplesPerBlock, 0xFFFF, 2); }, -1, nullptr},
    {"ms_block_align_7", kMs, [](Bytes& b) { Fmt(b, kAlign, 7, 2); }, -1, nullptr},
    {"ms_garbage_blocks", kMs,
     [](Bytes& b) {
         for (size_t i = FindChunk(b, "data") + 8; i < b.size(); ++i) b[i] = uint8_t(i * 2654435761u >> 24);
     },
     0, ""},
    // Extensible records: the subformat decides; float is not integer PCM.
    {"extensible_float_subformat", kExt, [](Bytes& b) { Fmt(b, 24, 3, 2); }, 2,
     "error 6: Can't init stream.\n"},
    {"extensible_extra_size_zero", kExt, [](Bytes& b) { Fmt(b, kExtra, 0, 2); }, -1, nullptr},
    {"extensible_fmt_16_bytes", kExt, [](Bytes& b) { FmtSize(b, 16); }, -1, nullptr},
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class DamagedWavTest : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedWavTest, PlaysOrFailsWithThePlayersErrors) {
    const Damage& d = GetParam();
    TempDir dir;
    const std::string good = dir.File("good.wav"), bad = dir.File("bad.wav");
    ASSERT_EQ(
        testmedia::Run("sox -D -n " + std::string(d.source) + " " + Quote(good) + " synth 0.7 sine 440"), 0);
    Bytes bytes = testmedia::ReadAll(good);
    ASSERT_NE(FindChunk(bytes, "data"), std::string::npos);
    d.apply(bytes);
    {
        std::ofstream out(bad, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    if (d.info_status >= 0) {
        const clitest::Outcome r = RunCapped({"info", bad});
        EXPECT_EQ(r.status, d.info_status) << r.Describe();
        EXPECT_EQ(r.err, d.info_err);
    }
    ExpectHandled(bad, dir.File("out.wav"));
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedWavTest, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// A data chunk that claims more than the file holds plays the bytes there are.
TEST(DamagedWavTest, DataPastTheEndPlaysTheBytesThatExist) {
    TempDir dir;
    const std::string file = dir.File("long.wav"), out = dir.File("out.wav");
    ASSERT_EQ(
        testmedia::Run("sox -D -n -r 22050 -c 2 -b 16 " + Quote(file) + " synth 0.7 whitenoise gain -3"), 0);
    const auto original = clitest::ReadWav(file);
    ASSERT_TRUE(original);
    Bytes bytes = testmedia::ReadAll(file);
    DataSize(bytes, 0x7FFFFFF0);
    {
        std::ofstream o(file, std::ios::binary);
        o.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const clitest::Outcome r = RunCapped({"decode", file, "-o", out});
    ASSERT_EQ(r.status, 0) << r.Describe();
    const auto played = clitest::ReadWav(out);
    ASSERT_TRUE(played);
    ASSERT_GE(played->samples.size(), original->samples.size());
    EXPECT_TRUE(std::equal(original->samples.begin(), original->samples.end(), played->samples.begin()));
    EXPECT_TRUE(std::all_of(played->samples.begin() + std::ptrdiff_t(original->samples.size()),
                            played->samples.end(), [](int16_t s) { return s == 0; }))
        << "something other than silence follows the data";
}

}  // namespace
