// The facts of MP3 files as the established readers give them: files lame
// makes at test time (constant, average and variable bit rates, MPEG 1, 2 and
// 2.5), copies cut short, copies whose encoder header is wrong or missing,
// and a copy with Fraunhofer's VBRI header, compared with ffprobe and with
// the audio mpg123 decodes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "engine/decoders/StreamMP3.hpp"
#include "tests/engine/decoders/Mp3Media.hpp"
#include "tests/engine/tags/ID3Builder.hpp"

namespace engine {
namespace {

using namespace id3build;
using testmedia::Quote;
using testmedia::TempDir;

bool HaveTools() { return mp3media::HaveEncoders() && testmedia::HaveTool("ffprobe"); }

// What ffprobe says: the duration in ms and the audio stream's bit rate.
struct Probe {
    double duration_ms = -1;
    double bitrate = -1;
};

Probe FfProbe(const std::string& path) {
    std::istringstream out(testmedia::Capture(
        "ffprobe -v error -select_streams a:0 -show_entries format=duration:stream=bit_rate -of "
        "default=noprint_wrappers=1 " +
        Quote(path) + " 2>/dev/null"));
    Probe p;
    for (std::string line; std::getline(out, line);) {
        if (line.rfind("duration=", 0) == 0) p.duration_ms = std::atof(line.c_str() + 9) * 1000.0;
        if (line.rfind("bit_rate=", 0) == 0) p.bitrate = std::atof(line.c_str() + 9);
    }
    return p;
}

struct Facts {
    int32_t duration_ms = -1;
    int32_t bitrate = -1;
};

Facts Open(const std::string& path) {
    auto stream = com::Make<StreamMP3>();
    Facts f;
    if (stream->Open(path) != STREAM_OK) return f;
    f.duration_ms = stream->DurationMs();
    stream->get_Bitrate(&f.bitrate);
    return f;
}

// The milliseconds of audio mpg123 decodes from the file, every frame.
double DecodedMs(const std::string& path, int rate, int channels) {
    return 1000.0 * double(mp3media::ReferenceDecode(path).size()) / (2.0 * channels * rate);
}

void ExpectLikeFfprobe(const std::string& path) {
    SCOPED_TRACE(path);
    Probe p = FfProbe(path);
    ASSERT_GT(p.duration_ms, 0);
    Facts f = Open(path);
    EXPECT_NEAR(f.duration_ms, p.duration_ms, 50.0);
    if (p.bitrate > 0) {
        EXPECT_NEAR(f.bitrate, p.bitrate, p.bitrate * 0.02);
    }
}

struct Encoding {
    const char* name;
    const char* options;
    int rate;      // of the sound lame encodes, which it may resample
    int channels;  // likewise
};
void PrintTo(const Encoding& e, std::ostream* os) { *os << e.name; }

const Encoding kEncodings[] = {
    {"Cbr128Info", "-b 128", 44100, 2},
    {"Cbr128NoInfo", "-b 128 -t", 44100, 2},
    {"Cbr320Mpeg1At48k", "-b 320", 48000, 2},
    {"Cbr8Mpeg25At8k", "-b 8", 8000, 1},
    {"Cbr64Mpeg2", "-b 64", 22050, 2},
    {"Cbr32Mpeg25", "-b 32", 11025, 2},
    {"Abr96", "--abr 96", 44100, 2},
    {"VbrV0", "-V 0", 44100, 2},
    {"VbrV9", "-V 9", 44100, 2},
    {"VbrV9Mpeg2", "-V 9", 22050, 1},
    {"VbrV9Mpeg25", "-V 9", 8000, 1},
    {"VbrV5Mpeg2", "-V 5", 24000, 2},
};

class Mp3FactsTest : public ::testing::TestWithParam<Encoding> {
protected:
    void SetUp() override {
        if (!HaveTools()) GTEST_SKIP() << "sox, lame, mpg123 or ffprobe missing";
    }
    // A 6-second file of this encoding; its frames' rate and channels.
    std::string Make(const std::string& name) {
        const Encoding& e = GetParam();
        std::string wav = dir_.File(name + ".wav"), mp3 = dir_.File(name);
        EXPECT_TRUE(mp3media::MakeWav(wav, e.rate, e.channels, 6.0));
        EXPECT_TRUE(mp3media::Encode(wav, mp3, e.options));
        auto stream = com::Make<StreamMP3>();
        EXPECT_EQ(stream->Open(mp3), STREAM_OK);
        rate_ = SampleRate(stream->Header());
        channels_ = ChannelCount(stream->Header());
        return mp3;
    }
    std::string Copy(const std::string& name, const Bytes& bytes) {
        return WriteFile(dir_.File(name), bytes);
    }

    TempDir dir_;
    int rate_ = 0, channels_ = 0;
};

TEST_P(Mp3FactsTest, DurationAndBitrateAgreeWithFfprobe) {
    std::string path = Make("whole.mp3");
    ExpectLikeFfprobe(path);
    // A cut copy keeps the length its header gives, as ffprobe does.
    Bytes bytes = testmedia::ReadAll(path);
    bytes.resize(std::min<size_t>(bytes.size(), 4096));
    ExpectLikeFfprobe(Copy("cut.mp3", bytes));
}

// Copies whose encoder header cannot be believed, or that have none, are
// timed from their audio frames: never far from the audio there is.
TEST_P(Mp3FactsTest, WrongOrMissingHeadersGiveTheAudioPresent) {
    std::string path = Make("whole.mp3");
    Bytes bytes = testmedia::ReadAll(path);
    auto stream = com::Make<StreamMP3>();
    ASSERT_EQ(stream->Open(path), STREAM_OK);
    const double present = DecodedMs(path, rate_, channels_);
    if (!stream->Xing().found) {
        // lame wrote none (-t, or frames too short to hold one).
        EXPECT_NEAR(stream->DurationMs(), present, present * 0.05);
        return;
    }
    const MPEGFrameHeader header = stream->Header();
    const size_t at = XingHeaderOffset(header);
    ASSERT_EQ(std::memcmp(&bytes[at + 4], "\0\0\0", 3), 0);  // flags: frames, bytes, table, quality

    auto with_frames = [&](uint32_t frames) {
        Bytes copy = bytes;
        Bytes count = BigEndian(frames);
        std::copy(count.begin(), count.end(), copy.begin() + std::ptrdiff_t(at + 8));
        return copy;
    };
    const Bytes headerless(bytes.begin() + FrameLength(header), bytes.end());
    struct Variant {
        const char* name;
        Bytes bytes;
    } variants[] = {
        {"frames0.mp3", with_frames(0)}, {"frames1.mp3", with_frames(1)}, {"none.mp3", headerless}};
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        auto copy = com::Make<StreamMP3>();
        ASSERT_EQ(copy->Open(Copy(v.name, v.bytes)), STREAM_OK);
        EXPECT_FALSE(copy->CountsUsable());
        EXPECT_NEAR(copy->DurationMs(), present, present * 0.05);
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, Mp3FactsTest, ::testing::ValuesIn(kEncodings),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- VBRI ----------------------------------------------------------------------

// Replaces the Xing header of a lame file with a VBRI header of the same
// counts and a table of the bytes of every `per_entry` audio frames.
Bytes WithVbri(const Bytes& file, uint32_t frames, uint32_t bytes, uint32_t per_entry) {
    const MPEGFrameHeader header = DecodeFrameHeader(file.data());
    const size_t first = size_t(FrameLength(header));
    std::vector<uint32_t> runs;
    size_t at = first;
    for (uint32_t n = 0; at + 4 <= file.size(); ++n) {
        MPEGFrameHeader h = DecodeFrameHeader(&file[at]);
        if (!ContinuesStream(header, h)) break;
        if (n % per_entry == 0) runs.push_back(0);
        runs.back() += uint32_t(FrameLength(h));
        at += size_t(FrameLength(h));
    }
    Bytes vbri = B("VBRI") + BigEndian(1, 2) + BigEndian(576, 2) + BigEndian(75, 2) + BigEndian(bytes) +
                 BigEndian(frames) + BigEndian(uint32_t(runs.size()), 2) + BigEndian(1, 2) + BigEndian(2, 2) +
                 BigEndian(per_entry, 2);
    for (uint32_t r : runs) vbri = vbri + BigEndian(r, 2);
    Bytes out = file;
    std::fill(out.begin() + 4, out.begin() + std::ptrdiff_t(first), 0);
    EXPECT_LE(36 + vbri.size(), first) << "the table does not fit the header frame";
    std::copy(vbri.begin(), vbri.end(), out.begin() + 36);
    return out;
}

TEST(Mp3VbriTest, TimesAndSeeksLikeTheXingOriginal) {
    if (!HaveTools()) GTEST_SKIP() << "sox, lame, mpg123 or ffprobe missing";
    TempDir dir;
    ASSERT_TRUE(mp3media::MakeMp3(dir.path(), "xing.mp3", "-V 2", 44100, 2, 8.0));
    const std::string xing_path = dir.File("xing.mp3");
    auto xing = com::Make<StreamMP3>();
    ASSERT_EQ(xing->Open(xing_path), STREAM_OK);
    ASSERT_TRUE(xing->Xing().found && xing->Xing().HasSeekTable());

    const std::string vbri_path =
        WriteFile(dir.File("vbri.mp3"),
                  WithVbri(testmedia::ReadAll(xing_path), xing->Xing().frames, xing->Xing().bytes, 8));
    auto vbri = com::Make<StreamMP3>();
    ASSERT_EQ(vbri->Open(vbri_path), STREAM_OK);
    ASSERT_TRUE(vbri->Vbri().found);
    EXPECT_TRUE(vbri->Vbri().HasSeekTable());
    EXPECT_TRUE(vbri->CountsUsable());
    EXPECT_EQ(vbri->Vbri().frames, xing->Xing().frames);
    EXPECT_NEAR(vbri->DurationMs(), xing->DurationMs(), 50);
    int32_t a = 0, b = 0;
    xing->get_Bitrate(&a);
    vbri->get_Bitrate(&b);
    EXPECT_NEAR(a, b, a * 0.02);
    // The header frame is no audio: reading starts with the same bytes.
    EXPECT_EQ(vbri->FirstFrameOffset(), xing->FirstFrameOffset());

    // Percent seeks go through either table to the next frame: within 50 ms
    // of that share of the time, plus the frame they move on to.
    const double frame_ms = 1152 * 1000.0 / 44100;
    for (int percent : {10, 25, 50, 75, 90}) {
        SCOPED_TRACE(percent);
        ASSERT_EQ(xing->Seek(percent, SEEK_PERCENT), STREAM_OK);
        ASSERT_EQ(vbri->Seek(percent, SEEK_PERCENT), STREAM_OK);
        const double share = percent * vbri->DurationMs() / 100.0;
        EXPECT_NEAR(vbri->PositionMs(), share, 50 + frame_ms);
        EXPECT_NEAR(xing->PositionMs(), share, 50 + frame_ms);
        EXPECT_NEAR(vbri->PositionMs(), xing->PositionMs(), 50 + frame_ms);
    }
    // The player seeks by seconds: both land on the same frame.
    for (int seconds : {1, 4, 7}) {
        ASSERT_EQ(xing->Seek(seconds, SEEK_SECONDS), STREAM_OK);
        ASSERT_EQ(vbri->Seek(seconds, SEEK_SECONDS), STREAM_OK);
        EXPECT_EQ(vbri->PositionMs(), xing->PositionMs());
        EXPECT_EQ(vbri->ReadOffset(), xing->ReadOffset());
    }
    // ffprobe reads the VBRI counts as well.
    Probe p = FfProbe(vbri_path);
    EXPECT_NEAR(vbri->DurationMs(), p.duration_ms, 50);
}

// Every real-world MP3 that ffprobe can time: the same length and rate.
TEST(Mp3FixtureFactsTest, AgreeWithFfprobe) {
    auto files = testmedia::FixtureFiles(MELLIX_FIXTURES_DIR "/mp3");
    if (files.empty()) GTEST_SKIP() << "no fixtures folder";
    if (!testmedia::HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe missing";
    int compared = 0;
    for (const std::string& path : files) {
        Probe p = FfProbe(path);
        Facts f = Open(path);
        if (p.duration_ms <= 0 || f.duration_ms < 0) continue;
        SCOPED_TRACE(path);
        ++compared;
        EXPECT_NEAR(f.duration_ms, p.duration_ms, 50.0);
        if (p.bitrate > 0) {
            EXPECT_NEAR(f.bitrate, p.bitrate, p.bitrate * 0.02);
        }
    }
    EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace engine
