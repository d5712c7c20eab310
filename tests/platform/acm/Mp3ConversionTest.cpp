// MP3 files made by lame at every MPEG version, channel mode and a range of
// bit rates, converted the way the output does it and compared sample for
// sample with mpg123's own decoding. Every decoded sample of every frame is
// delivered (no gapless trimming), so the reference is `mpg123 --no-gapless`.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "AcmTestSupport.hpp"

namespace acm_test {
namespace {

using namespace acm;

struct Mp3Case {
    const char* name;
    uint32_t rate;
    uint16_t channels;
    const char* lame_args;
    const char* seconds;
};

void PrintTo(const Mp3Case& c, std::ostream* os) { *os << c.name; }

std::string Kilohertz(uint32_t rate) {
    char text[16];
    std::snprintf(text, sizeof text, "%g", rate / 1000.0);
    return text;
}

bool DecodeWithMpg123(const std::string& mp3, const std::string& raw) {
    return RunTool("mpg123 -q --no-gapless -s '" + mp3 + "' > '" + raw + "'");
}

// The engine hands the converter the file from its first frame on, with the
// MPEGLAYER3WAVEFORMAT record built from that frame's header.
class Mp3Source {
public:
    bool Load(const Bytes& file) {
        size_t first = 0;
        uint16_t channels = 0;
        uint32_t rate = 0;
        if (!FindFirstFrame(file, first, channels, rate)) return false;
        record_ = Mp3Record(channels, rate);
        data_.assign(file.begin() + static_cast<long>(first), file.end());
        return true;
    }
    FeedResult Feed(const FeedPlan& plan) const {
        FeedPlan mp3_plan = plan;
        mp3_plan.end_style = EndStyle::kOnEmptyRead;
        return ConvertLikeEngine(Record(), 16, data_, mp3_plan);
    }
    const WAVEFORMATEX* Record() const { return reinterpret_cast<const WAVEFORMATEX*>(record_.data()); }
    const Bytes& Data() const { return data_; }

private:
    Bytes record_;
    Bytes data_;
};

class Mp3Conversion : public testing::TestWithParam<Mp3Case> {
protected:
    void SetUp() override {
        const Mp3Case& c = GetParam();
        const std::string wav = dir_ / "in.wav", mp3 = dir_ / "in.mp3", raw = dir_ / "ref.raw";
        ASSERT_TRUE(RunTool("sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -b 16 '" +
                            wav + "' synth " + c.seconds + " sine 80-6000 pinknoise vol 0.7 2>/dev/null"));
        ASSERT_TRUE(RunTool("lame --quiet --resample " + Kilohertz(c.rate) + " " + c.lame_args + " '" + wav + "' '" +
                            mp3 + "'"));
        ASSERT_TRUE(DecodeWithMpg123(mp3, raw));
        reference_ = ReadBytes(raw);
        ASSERT_FALSE(reference_.empty());
        ASSERT_TRUE(source_.Load(ReadBytes(mp3)));
        ASSERT_EQ(source_.Record()->nSamplesPerSec, c.rate);
        ASSERT_EQ(source_.Record()->nChannels, c.channels);
    }

    void ExpectReference(const FeedResult& got) const {
        ASSERT_EQ(got.open_result, MMSYSERR_NOERROR);
        EXPECT_EQ(got.error, MMSYSERR_NOERROR);
        EXPECT_FALSE(got.overran);
        EXPECT_EQ(got.pcm.size(), reference_.size());
        EXPECT_EQ(FirstDifference(got.pcm, reference_), -1);
    }

    TempDir dir_;
    Mp3Source source_;
    Bytes reference_;
};

// Source blocks as large as acmStreamSize says for half a second of output
// (8192 bytes, from the record's 16384 bytes per second). Frames do not end
// on block boundaries, so a partial frame is left over and handed in again.
TEST_P(Mp3Conversion, EngineBlocksMatchMpg123) {
    const FeedResult got = source_.Feed({});
    EXPECT_EQ(got.src_block, 8192u);
    EXPECT_GT(got.largest_leftover, 0u);
    ExpectReference(got);
}

// Blocks far smaller than a frame: the partial frames carry over.
TEST_P(Mp3Conversion, TinyOddSourceBlocksMatchMpg123) {
    FeedPlan plan;
    plan.src_block = 97;
    ExpectReference(source_.Feed(plan));
}

// A destination smaller than one frame's samples: what does not fit waits
// inside the stream, nothing is dropped.
TEST_P(Mp3Conversion, SmallDestinationLosesNothing) {
    FeedPlan plan;
    plan.src_block = 1001;
    plan.dst_block = 1000;
    ExpectReference(source_.Feed(plan));
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Mp3Conversion,
    testing::Values(Mp3Case{"Mpeg1Stereo44kCbr128", 44100, 2, "-m s -b 128", "1.2"},
                    Mp3Case{"Mpeg1Joint44kCbr320", 44100, 2, "-m j -b 320", "1.2"},
                    Mp3Case{"Mpeg1Joint44kCbr32", 44100, 2, "-m j -b 32", "3"},
                    Mp3Case{"Mpeg1Joint44kVbr", 44100, 2, "-m j -V 2", "1.2"},
                    Mp3Case{"Mpeg1Mono48kCbr64", 48000, 1, "-m m -b 64", "1.2"},
                    Mp3Case{"Mpeg1Stereo32kCbr96", 32000, 2, "-m s -b 96", "1.2"},
                    Mp3Case{"Mpeg2Stereo22kCbr64", 22050, 2, "-m s -b 64", "1.2"},
                    Mp3Case{"Mpeg2Mono24kVbr", 24000, 1, "-m m -V 5", "1.2"},
                    Mp3Case{"Mpeg2Joint16kCbr32", 16000, 2, "-m j -b 32", "1.2"},
                    Mp3Case{"Mpeg25Mono11kCbr16", 11025, 1, "-m m -b 16", "2"},
                    Mp3Case{"Mpeg25Joint12kCbr24", 12000, 2, "-m j -b 24", "2"},
                    Mp3Case{"Mpeg25Mono8kCbr8", 8000, 1, "-m m -b 8", "12"}),
    [](const testing::TestParamInfo<Mp3Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace acm_test
