// WMA files through the whole player, as the mellix program plays them:
// decodes equal ffmpeg's sample for sample, from the start and after a seek;
// `info` shows the header attributes; hostile, damaged and protected files
// end in the player's own refusals; without its runtime only WMA is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "tests/platform/wmf/AsfBuilder.hpp"
#include "tests/platform/wmf/WmaMedia.hpp"
#include "tests/tools/mellix/MellixRun.hpp"

namespace {

using namespace std::chrono_literals;
using testmedia::Quote;
using testmedia::TempDir;
using Bytes = std::vector<uint8_t>;

#define REQUIRE_PLAYER_AND_ENCODERS()                                                                        \
    do {                                                                                                     \
        if (!std::filesystem::exists(clitest::kMellix)) GTEST_SKIP() << clitest::kMellix << " is not built"; \
        if (!wmamedia::HaveEncoders()) GTEST_SKIP() << "sox or ffmpeg missing";                              \
    } while (0)

void WriteFile(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The output holds reference[from..] exactly, then only zeros.
void ExpectSoundThenSilence(const std::vector<int16_t>& ref, size_t from, const std::vector<int16_t>& out) {
    ASSERT_LE(from, ref.size());
    const size_t n = ref.size() - from;
    ASSERT_GE(out.size(), n) << "the output is shorter than the sound";
    size_t first = n;
    for (size_t i = 0; i < n && first == n; ++i)
        if (out[i] != ref[from + i]) first = i;
    EXPECT_EQ(first, n) << "first difference at output sample " << first << " of " << n;
    size_t loud = 0;
    for (size_t i = n; i < out.size(); ++i) loud += out[i] != 0;
    EXPECT_EQ(loud, 0u) << "sound after the end";
}

// mellix decode [--start-ms N] against ffmpeg's decode of the same file.
void ExpectDecodeMatches(const std::string& file, int start_ms = -1) {
    TempDir dir;
    const std::vector<int16_t> ref = wmamedia::ReferenceDecode(file);
    std::vector<std::string> args = {"decode", file, "-o", dir.File("out.wav")};
    if (start_ms >= 0) args.insert(args.end(), {"--start-ms", std::to_string(start_ms)});
    const clitest::Outcome r = clitest::RunMellix(args);
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(r.err, "");
    const auto out = clitest::ReadWav(dir.File("out.wav"));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->bits, 16);
    // The player seeks whole seconds; a second lands on its sample.
    const size_t from =
        start_ms < 0 ? 0 : size_t(clitest::RoundHalfEven(start_ms / 1000.0)) * out->rate * out->channels;
    ExpectSoundThenSilence(ref, std::min(from, ref.size()), out->samples);
}

// ---- made by ffmpeg --------------------------------------------------------------------

const wmamedia::Encoding kEncodings[] = {
    {"wmav1_22k_mono_32k", "wmav1", 22050, 1, 32},     {"wmav1_32k_stereo_64k", "wmav1", 32000, 2, 64},
    {"wmav1_44k_stereo_128k", "wmav1", 44100, 2, 128}, {"wmav2_22k_stereo_48k", "wmav2", 22050, 2, 48},
    {"wmav2_32k_mono_48k", "wmav2", 32000, 1, 48},     {"wmav2_44k_mono_32k", "wmav2", 44100, 1, 32},
    {"wmav2_44k_stereo_192k", "wmav2", 44100, 2, 192}, {"wmav2_48k_stereo_128k", "wmav2", 48000, 2, 128},
};

class WmaDecodeTest : public ::testing::TestWithParam<wmamedia::Encoding> {};

TEST_P(WmaDecodeTest, PlaysExactlyWhatFfmpegDecodesFromTheStartAndAfterASeek) {
    REQUIRE_PLAYER_AND_ENCODERS();
    TempDir dir;
    const std::string file = dir.File("in.wma");
    ASSERT_TRUE(wmamedia::MakeWma(GetParam(), 2.5, file));
    {
        SCOPED_TRACE("from the start");
        ExpectDecodeMatches(file);
    }
    SCOPED_TRACE("from 1 s");
    ExpectDecodeMatches(file, 1000);
}

INSTANTIATE_TEST_SUITE_P(Encodings, WmaDecodeTest, ::testing::ValuesIn(kEncodings),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- real-world files ------------------------------------------------------------------------

bool FfmpegDecodes(const std::string& file) {
    return testmedia::Run("ffmpeg -nostdin -v quiet -i " + Quote(file) + " -f s16le -y /dev/null") == 0 &&
           testmedia::Run("ffprobe -v quiet -select_streams a -show_entries stream=codec_name " +
                          Quote(file) + " | grep -q codec_name") == 0;
}

TEST(WmaFixtureTest, FilesFfmpegDecodesPlayExactlyOthersAreRefused) {
    if (!std::filesystem::exists(clitest::kMellix)) GTEST_SKIP() << clitest::kMellix << " is not built";
    const auto files = testmedia::FixtureFiles(MELLIX_FIXTURES_DIR "/wma");
    if (files.empty()) GTEST_SKIP() << "no fixtures at " MELLIX_FIXTURES_DIR "/wma";
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        if (FfmpegDecodes(file)) {
            ExpectDecodeMatches(file);
            ExpectDecodeMatches(file, 1000);
        } else {
            const clitest::Outcome r = clitest::RunMellix({"info", file});
            EXPECT_EQ(r.status, 2) << r.Describe();
            EXPECT_EQ(r.err, "error 5: Can't open source file.\n");
        }
    }
}

// ---- attributes ----------------------------------------------------------------------------------

std::string InfoLine(const std::string& out, const std::string& prefix) {
    for (const std::string& line : clitest::Lines(out))
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    return "<none>";
}

TEST(WmaInfoTest, ShowsEveryAttributeAndTakesLengthAndBitRateFromThem) {
    REQUIRE_PLAYER_AND_ENCODERS();
    if (!wmamedia::HaveMutagen()) GTEST_SKIP() << "python3-mutagen missing";
    TempDir dir;
    const std::string file = dir.File("tagged.wma");
    ASSERT_TRUE(wmamedia::MakeWma({"v2", "wmav2", 44100, 2, 96}, 2.0, file));
    ASSERT_TRUE(wmamedia::RunPython(file, R"(
from mutagen.asf import ASF, ASFDWordAttribute, ASFBoolAttribute, ASFQWordAttribute, ASFGUIDAttribute, ASFByteArrayAttribute
f = ASF(p)
f['Title'] = ['Война и мир']
f['Author'] = ['Ελένη Καραΐνδρου']
f['WM/AlbumTitle'] = ['千と千尋']
f['WM/Genre'] = ['Soundtrack']
f['WM/TrackNumber'] = [ASFDWordAttribute(12)]
f['WM/IsCompilation'] = [ASFBoolAttribute(False)]
f['WM/EncodingTime'] = [ASFQWordAttribute(20000)]
f['WM/WMCollectionID'] = [ASFGUIDAttribute(bytes(range(16)))]
f['WM/Picture'] = [ASFByteArrayAttribute(b'\x03' + bytes(70000))]
f.save()
print(int(round(f.info.length * 1000)))
)"));
    const clitest::Outcome r = clitest::RunMellix({"info", file});
    ASSERT_EQ(r.status, 0) << r.Describe();
    for (const char* line :
         {"tag Title: Война и мир", "tag Author: Ελένη Καραΐνδρου", "tag WM/AlbumTitle: 千と千尋",
          "tag WM/Genre: Soundtrack", "tag WM/TrackNumber: 12", "tag WM/IsCompilation: False",
          "tag WM/EncodingTime: 2", "tag WM/WMCollectionID: {03020100-0504-0706-0809-0A0B0C0D0E0F}",
          "tag WM/Picture: ", "tag Seekable: True"})
        EXPECT_NE(("\n" + r.out).find("\n" + std::string(line) + "\n"), std::string::npos) << line << "\n"
                                                                                           << r.out;
    EXPECT_EQ(InfoLine(r.out, "duration_ms: "), InfoLine(r.out, "tag Duration: "));
    EXPECT_EQ(InfoLine(r.out, "bitrate: "), InfoLine(r.out, "tag Bitrate: "));
    // mutagen reads the same length from the file's properties.
    const std::string length = testmedia::Capture(
        "/usr/bin/python3 -c " +
        Quote("from mutagen.asf import ASF\nprint(int(round(ASF('''" + file + "''').info.length * 1000)))"));
    EXPECT_EQ(InfoLine(r.out, "duration_ms: ") + "\n", length);
}

// ---- hostile, damaged and protected files ------------------------------------------------------

clitest::Outcome RunCapped(const std::vector<std::string>& args) {
    std::vector<std::string> argv = clitest::CappedMellix();
    argv.insert(argv.end(), args.begin(), args.end());
    return clitest::Child(argv).Wait(20s);
}

// Ended by itself, with nothing on stderr but the player's own refusal.
void ExpectPlayerOutcome(const clitest::Outcome& r) {
    EXPECT_FALSE(r.timed_out) << "hung: " << r.Describe();
    EXPECT_EQ(r.signal, 0) << "crashed: " << r.Describe();
    EXPECT_TRUE(r.status == 0 || r.status == 2) << r.Describe();
    for (const std::string& line : clitest::Lines(r.err))
        EXPECT_EQ(line, "error 5: Can't open source file.") << r.Describe();
}

void ExpectHandled(const std::string& file, const std::string& out) {
    {
        SCOPED_TRACE("mellix info");
        ExpectPlayerOutcome(RunCapped({"info", file}));
    }
    SCOPED_TRACE("mellix decode");
    ExpectPlayerOutcome(RunCapped({"decode", file, "-o", out}));
}

TEST(WmaHostileTest, EveryFixtureOpensOrIsRefused) {
    if (!std::filesystem::exists(clitest::kMellix)) GTEST_SKIP() << clitest::kMellix << " is not built";
    const auto files = testmedia::FixtureFiles(MELLIX_FIXTURES_DIR "/wma");
    if (files.empty()) GTEST_SKIP() << "no fixtures at " MELLIX_FIXTURES_DIR "/wma";
    TempDir dir;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        ExpectHandled(file, dir.File("out.wav"));
    }
}

void PutLe(Bytes& b, size_t at, uint64_t v, int n) {
    for (int i = 0; i < n && at + i < b.size(); ++i) b[at + i] = uint8_t(v >> (8 * i));
}

uint64_t HeaderSize(const Bytes& b) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(b[16 + i]) << (8 * i);
    return v;
}

struct Damage {
    const char* name;
    std::function<void(Bytes&)> apply;
};

std::vector<Damage> Damages() {
    return {
        {"cut_in_the_header", [](Bytes& b) { b.resize(50); }},
        {"cut_after_the_header", [](Bytes& b) { b.resize(HeaderSize(b) + 60); }},
        {"cut_in_the_middle", [](Bytes& b) { b.resize(b.size() / 2); }},
        {"header_size_zero", [](Bytes& b) { PutLe(b, 16, 0, 8); }},
        {"header_size_huge", [](Bytes& b) { PutLe(b, 16, 1ull << 62, 8); }},
        {"object_count_all_ones", [](Bytes& b) { PutLe(b, 24, 0xFFFFFFFF, 4); }},
        {"first_object_size_zero", [](Bytes& b) { PutLe(b, 30 + 16, 0, 8); }},
        {"first_object_size_past_the_file", [](Bytes& b) { PutLe(b, 30 + 16, 1ull << 40, 8); }},
        {"file_properties_size_small",
         [](Bytes& b) { PutLe(b, asftest::FindHeaderObject(b, asftest::kFileProperties) + 16, 30, 8); }},
        {"data_object_size_huge", [](Bytes& b) { PutLe(b, HeaderSize(b) + 16, 1ull << 62, 8); }},
        {"packets_scrambled",
         [](Bytes& b) {
             uint32_t x = 12345;
             for (size_t at = HeaderSize(b) + 50; at < b.size(); at += 97) {
                 x = x * 1103515245 + 12345;
                 b[at] ^= uint8_t(x >> 16) | 1;
             }
         }},
        {"packets_zeroed", [](Bytes& b) { std::fill(b.begin() + HeaderSize(b) + 50, b.end(), 0); }},
    };
}

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class WmaDamageTest : public ::testing::TestWithParam<Damage> {};

TEST_P(WmaDamageTest, OpensOrIsRefusedWithThePlayersError) {
    REQUIRE_PLAYER_AND_ENCODERS();
    TempDir dir;
    const std::string good = dir.File("good.wma"), bad = dir.File("bad.wma");
    ASSERT_TRUE(wmamedia::MakeWma({"v2", "wmav2", 44100, 2, 128}, 1.5, good));
    Bytes bytes = testmedia::ReadAll(good);
    GetParam().apply(bytes);
    WriteFile(bad, bytes);
    ExpectHandled(bad, dir.File("out.wav"));
}

INSTANTIATE_TEST_SUITE_P(Damages, WmaDamageTest, ::testing::ValuesIn(Damages()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WmaProtectedTest, ContentEncryptionIsRefusedInsteadOfPlayedAsNoise) {
    REQUIRE_PLAYER_AND_ENCODERS();
    TempDir dir;
    const std::string file = dir.File("locked.wma");
    ASSERT_TRUE(wmamedia::MakeWma({"v2", "wmav2", 44100, 2, 128}, 1.0, file));
    Bytes bytes = testmedia::ReadAll(file);
    asftest::InsertHeaderObject(bytes, asftest::Object(asftest::kContentEncryption, Bytes(24, 0)));
    WriteFile(file, bytes);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", file},
          std::vector<std::string>{"decode", file, "-o", dir.File("o.wav")}}) {
        const clitest::Outcome r = clitest::RunMellix(args);
        EXPECT_EQ(r.status, 2) << r.Describe();
        EXPECT_EQ(r.err, "error 5: Can't open source file.\n");
    }
}

// A copy of the program and the engine in a folder of their own: without the
// runtime beside them WMA files are refused while WAV files still play; with
// it there, WMA files play.
TEST(WmaRuntimeTest, TheRuntimeIsFoundBesideTheEngineAndWithoutItOnlyWmaIsRefused) {
    REQUIRE_PLAYER_AND_ENCODERS();
    TempDir dir;
    const std::string program = dir.File("mellix");
    std::filesystem::copy_file(clitest::kMellix, program);
    std::filesystem::copy_file(MELLIX_BINARY_DIR "/lib/libmellix.so", dir.File("libmellix.so"));
    const std::string wma = dir.File("a.wma"), wav = dir.File("a.wav");
    ASSERT_TRUE(wmamedia::MakeWma({"v2", "wmav2", 44100, 2, 128}, 1.0, wma));
    ASSERT_EQ(testmedia::Run("sox -n -r 44100 -c 2 -b 16 " + Quote(wav) + " synth 0.5 sine 440"), 0);
    auto run = [&](const std::string& file) {
        return clitest::Child({"env", "-u", "LD_LIBRARY_PATH", program, "info", file}).Wait(20s);
    };
    const clitest::Outcome refused = run(wma);
    EXPECT_EQ(refused.status, 2) << refused.Describe();
    EXPECT_EQ(refused.err, "error 5: Can't open source file.\n");
    const clitest::Outcome played = run(wav);
    EXPECT_EQ(played.status, 0) << played.Describe();

    std::filesystem::copy_file(MELLIX_BINARY_DIR "/lib/libmellix-wmf.so.1", dir.File("libmellix-wmf.so.1"));
    const clitest::Outcome found = run(wma);
    EXPECT_EQ(found.status, 0) << found.Describe();
    EXPECT_NE(found.out.find("tag Duration: "), std::string::npos) << found.out;
}

}  // namespace
