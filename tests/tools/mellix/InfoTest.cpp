// mellix info: the facts of WAV files sox writes now, in text and JSON, with
// the player's arithmetic (bit rate = avg bytes per second * 8, duration =
// data size / avg bytes per second * 1000 rounded halves to even); and the
// player's errors for files that cannot be opened or played.
#include <gtest/gtest.h>

#include "tests/tools/mellix/MellixRun.hpp"

namespace {

using clitest::RunMellix;
using testmedia::Quote;
using testmedia::TempDir;

struct InfoCase {
    const char* name;
    const char* sox_format;
    const char* length;  // sox synth length: seconds, or "Ns" samples
    int expected_ms;     // -1: computed from the header
};

const InfoCase kInfoCases[] = {
    // The canonical second: 176400 bytes at 176400 bytes per second.
    {"s16_stereo_44k_1s", "-r 44100 -c 2 -b 16", "1", 1000},
    {"s16_mono_11k", "-r 11025 -c 1 -b 16", "1.3", -1},
    {"u8_stereo_22k", "-r 22050 -c 2 -b 8 -e unsigned-integer", "0.77", -1},
    {"s24_stereo_96k", "-r 96000 -c 2 -b 24", "1.3", -1},
    {"s32_mono_8k", "-r 8000 -c 1 -b 32", "0.9", -1},
    {"ima_mono_8k", "-r 8000 -c 1 -e ima-adpcm", "1.3", -1},
    {"ima_stereo_44k", "-r 44100 -c 2 -e ima-adpcm", "1.3", -1},
    {"msadpcm_mono_22k", "-r 22050 -c 1 -e ms-adpcm", "1.3", -1},
    {"alaw_stereo_16k", "-r 16000 -c 2 -e a-law", "1.3", -1},
    {"ulaw_mono_11k", "-r 11025 -c 1 -e u-law", "2.1", -1},
    // 8000 bytes per second: whole samples are eighths of a millisecond, so
    // these lengths end exactly on halves and show the rounding.
    {"half_down_to_0", "-r 8000 -c 1 -b 8 -e unsigned-integer", "4s", 0},
    {"half_up_to_2", "-r 8000 -c 1 -b 8 -e unsigned-integer", "12s", 2},
    {"half_down_to_2", "-r 8000 -c 1 -b 8 -e unsigned-integer", "20s", 2},
    {"half_up_to_4", "-r 8000 -c 1 -b 8 -e unsigned-integer", "28s", 4},
};

void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }

// sox counts "Ns" lengths at the input's rate: the input gets the output's
// rate (each format starts with "-r N") so no resampler changes the count.
std::string SynthCommand(const InfoCase& c, const std::string& file) {
    const std::string format = c.sox_format;
    const std::string rate = format.substr(0, format.find(' ', 3));
    return "sox -D " + rate + " -n " + format + " " + Quote(file) + " synth " + c.length + " sine 440";
}

class InfoTest : public ::testing::TestWithParam<InfoCase> {};

TEST_P(InfoTest, PrintsTheFactsInTextAndJson) {
    const InfoCase& c = GetParam();
    TempDir dir;
    const std::string file = dir.File(std::string(c.name) + ".wav");
    ASSERT_EQ(testmedia::Run(SynthCommand(c, file)), 0);
    const auto wav = clitest::ReadWav(file);
    ASSERT_TRUE(wav);
    const int64_t duration = clitest::RoundHalfEven(double(wav->data_bytes) / wav->avg_bytes * 1000.0);
    if (c.expected_ms >= 0) {
        ASSERT_EQ(duration, c.expected_ms) << "the case's file is not what it means";
    }
    const int64_t bitrate = int64_t(wav->avg_bytes) * 8;

    const clitest::Outcome text = RunMellix({"info", file});
    EXPECT_EQ(text.status, 0) << text.Describe();
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(text.out, "file: " + file + "\nchannels: " + std::to_string(wav->channels) + "\nsamplerate: " +
                            std::to_string(wav->rate) + "\nbitrate: " + std::to_string(bitrate) +
                            "\nduration_ms: " + std::to_string(duration) + "\n");

    const clitest::Outcome json = RunMellix({"info", "--json", file});
    EXPECT_EQ(json.status, 0) << json.Describe();
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(json.out, "{\"channels\":" + std::to_string(wav->channels) + ",\"samplerate\":" +
                            std::to_string(wav->rate) + ",\"bitrate\":" + std::to_string(bitrate) +
                            ",\"duration_ms\":" + std::to_string(duration) + ",\"tags\":[]}\n");
}

INSTANTIATE_TEST_SUITE_P(Files, InfoTest, ::testing::ValuesIn(kInfoCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What each command says about files it cannot open or cannot play.
struct ErrorCase {
    const char* name;
    std::vector<std::string>
        args;  // "@flac", "@float", "@float64", "@missing", "@text": files in the test's folder
    int status;
    const char* err;
    const char* out;  // nullptr: not checked
};

const ErrorCase kErrorCases[] = {
    {"info_flac", {"info", "@flac"}, 2, "error 4: Format not support.\n", ""},
    {"info_json_flac", {"info", "--json", "@flac"}, 2, "error 4: Format not support.\n", ""},
    {"info_missing", {"info", "@missing"}, 2, "error 5: Can't open source file.\n", ""},
    {"info_not_riff", {"info", "@text"}, 2, "error 5: Can't open source file.\n", ""},
    // The decoder opened a float file but the output cannot take it: the
    // player's error and no facts.
    {"info_float", {"info", "@float"}, 2, "error 6: Can't init stream.\n", ""},
    {"info_json_float", {"info", "--json", "@float"}, 2, "error 6: Can't init stream.\n", ""},
    {"info_float64", {"info", "--json", "@float64"}, 2, "error 6: Can't init stream.\n", ""},
    {"decode_flac", {"decode", "@flac", "-o", "@out"}, 2, "error 4: Format not support.\n", ""},
    {"decode_missing", {"decode", "@missing", "-o", "@out"}, 2, "error 5: Can't open source file.\n", ""},
    {"decode_float", {"decode", "@float", "-o", "@out"}, 1, "error 6: Can't init stream.\n", ""},
    {"play_flac", {"play", "@flac", "--device", "null"}, 2, "error 4: Format not support.\n", ""},
    {"play_missing", {"play", "@missing", "--device", "null"}, 2, "error 5: Can't open source file.\n", ""},
    {"play_float", {"play", "@float", "--device", "null"}, 1, "error 6: Can't init stream.\n", ""},
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class CommandErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CommandErrorTest, ReportsThePlayersError) {
    const ErrorCase& c = GetParam();
    TempDir dir;
    const std::string flac = dir.File("x.flac"), flt = dir.File("float.wav"), text = dir.File("text.wav"),
                      flt64 = dir.File("float64.wav");
    ASSERT_EQ(testmedia::Run("sox -n -r 44100 -c 1 " + Quote(flac) + " synth 0.25 sine 440"), 0);
    ASSERT_EQ(
        testmedia::Run("sox -n -r 44100 -c 1 -e floating-point -b 32 " + Quote(flt) + " synth 0.25 sine 440"),
        0);
    ASSERT_EQ(testmedia::Run("sox -n -r 44100 -c 2 -e floating-point -b 64 " + Quote(flt64) +
                             " synth 0.25 sine 440"),
              0);
    ASSERT_EQ(testmedia::Run("echo 'not a RIFF file at all' > " + Quote(text)), 0);
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(a == "@flac"      ? flac
                       : a == "@float"   ? flt
                       : a == "@float64" ? flt64
                       : a == "@text"    ? text
                       : a == "@missing" ? dir.File("missing.wav")
                       : a == "@out"     ? dir.File("out.wav")
                                         : a);
    const clitest::Outcome r = RunMellix(args);
    EXPECT_EQ(r.status, c.status) << r.Describe();
    EXPECT_EQ(r.err, c.err);
    if (c.out) {
        EXPECT_EQ(r.out, c.out);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CommandErrorTest, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InfoFloatTest, TheOutputErrorComesWithoutFacts) {
    TempDir dir;
    const std::string flt = dir.File("float.wav");
    ASSERT_EQ(
        testmedia::Run("sox -n -r 48000 -c 2 -e floating-point -b 32 " + Quote(flt) + " synth 1.5 sine 440"),
        0);
    const clitest::Outcome r = RunMellix({"info", flt});
    EXPECT_EQ(r.status, 2) << r.Describe();
    EXPECT_EQ(r.err, "error 6: Can't init stream.\n");
    EXPECT_EQ(r.out, "");
}

// A VBR MP3 shows what ffprobe shows: the length its header gives and the
// stream's average bit rate, not the header frame's own.
TEST(InfoMp3Test, VbrFactsAgreeWithFfprobe) {
    if (!testmedia::HaveTool("lame") || !testmedia::HaveTool("ffprobe"))
        GTEST_SKIP() << "lame or ffprobe missing";
    TempDir dir;
    const std::string wav = dir.File("t.wav"), mp3 = dir.File("t.mp3");
    ASSERT_EQ(testmedia::Run("sox -n -r 44100 -c 2 -b 16 " + Quote(wav) + " synth 4 sine 200-4000"), 0);
    ASSERT_EQ(testmedia::Run("lame --quiet -V 6 " + Quote(wav) + " " + Quote(mp3)), 0);
    const clitest::Outcome r = RunMellix({"info", "--json", mp3});
    ASSERT_EQ(r.status, 0) << r.Describe();
    auto number = [](const std::string& text, const std::string& key) {
        size_t at = text.find(key);
        return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + key.size());
    };
    const std::string probe = testmedia::Capture(
        "ffprobe -v error -show_entries format=duration:stream=bit_rate -of default=noprint_wrappers=1 " +
        Quote(mp3));
    const double duration_ms = number(probe, "duration=") * 1000.0, bitrate = number(probe, "bit_rate=");
    ASSERT_GT(duration_ms, 0);
    EXPECT_NEAR(number(r.out, "\"duration_ms\":"), duration_ms, 50);
    EXPECT_NEAR(number(r.out, "\"bitrate\":"), bitrate, bitrate * 0.02);
}

}  // namespace
