// MP3 files made by lame at every MPEG version, channel mode and a range of
// bit rates, converted the way the output does it and compared sample for
// sample with mpg123's own decoding. Every decoded sample of every frame is
// delivered (no gapless trimming), so the reference is `mpg123 --no-gapless`.
#include <gtest/gtest.h>

#include <algorithm>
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
        ASSERT_TRUE(RunTool("sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) +
                            " -b 16 '" + wav + "' synth " + c.seconds +
                            " sine 80-6000 pinknoise vol 0.7 2>/dev/null"));
        ASSERT_TRUE(RunTool("lame --quiet --resample " + Kilohertz(c.rate) + " " + c.lame_args + " '" + wav +
                            "' '" + mp3 + "'"));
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

INSTANTIATE_TEST_SUITE_P(Streams, Mp3Conversion,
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
                         [](const testing::TestParamInfo<Mp3Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace acm_test

namespace acm_test {
namespace {

using namespace acm;

Bytes Junk(size_t count, unsigned seed) {
    Bytes junk(count);
    for (auto& byte : junk) {
        seed = seed * 1103515245 + 12345;
        byte = static_cast<uint8_t>((seed >> 16) % 255);  // never 0xFF, so no false frame sync
    }
    return junk;
}

Bytes ApeTag() {
    Bytes tag;
    auto put32 = [&tag](uint32_t v) {
        for (int i = 0; i < 4; ++i) tag.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto header = [&](uint32_t flags) {
        for (char ch : std::string("APETAGEX")) tag.push_back(static_cast<uint8_t>(ch));
        put32(2000);
        put32(32 + 14);  // items and footer
        put32(1);
        put32(flags);
        tag.insert(tag.end(), 8, 0);
    };
    header(0xA0000000u);  // header present, this is the header
    put32(4);
    put32(0);
    for (char ch : std::string("Title")) tag.push_back(static_cast<uint8_t>(ch));
    tag.push_back(0);
    for (char ch : std::string("abcd")) tag.push_back(static_cast<uint8_t>(ch));
    header(0x80000000u);  // the footer
    return tag;
}

Bytes Id3v1Tag() {
    Bytes tag(128, 0);
    tag[0] = 'T', tag[1] = 'A', tag[2] = 'G';
    for (size_t i = 0; i < 5; ++i) tag[3 + i] = static_cast<uint8_t>("Title"[i]);
    tag[127] = 12;
    return tag;
}

// Start of the first frame at or after `from`, found by walking the frame
// headers from `first` (a 0xFF byte inside frame data is no boundary).
size_t FrameBoundaryAfter(const Bytes& file, size_t first, size_t from, size_t* frames = nullptr) {
    static constexpr int kKbps[2][15] = {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
    static constexpr int kRates[4][3] = {
        {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    size_t pos = first;
    while (pos < from && pos + 4 <= file.size()) {
        const int version = (file[pos + 1] >> 3) & 3;
        const int kbps = kKbps[version == 3][file[pos + 2] >> 4];
        const int rate = kRates[version][(file[pos + 2] >> 2) & 3];
        const int padding = (file[pos + 2] >> 1) & 1;
        const size_t length = (version == 3 ? 144000 : 72000) * kbps / rate + padding;
        if (length == 0) break;
        pos += length;
        if (frames) ++*frames;
    }
    return pos;
}

// One file encoded once; each test damages or cuts it and compares with
// mpg123's decoding of the same bytes.
class Mp3Stream : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        const std::string wav = *dir_ / "in.wav", mp3 = *dir_ / "in.mp3";
        ASSERT_TRUE(
            RunTool("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 1.5 sine 80-6000 pinknoise vol 0.7"));
        ASSERT_TRUE(RunTool("lame --quiet -m j -b 128 --add-id3v2 --tt Title '" + wav + "' '" + mp3 + "'"));
        file_ = new Bytes(ReadBytes(mp3));
    }
    static void TearDownTestSuite() {
        delete file_;
        delete dir_;
    }

    // mpg123's decoding of `bytes`, written to a file of their own.
    static Bytes Reference(const Bytes& bytes) {
        const std::string mp3 = *dir_ / "case.mp3", raw = *dir_ / "case.raw";
        WriteBytes(mp3, bytes);
        if (!DecodeWithMpg123(mp3, raw)) return {};
        return ReadBytes(raw);
    }

    static void ExpectLikeMpg123(const Bytes& bytes, const Bytes& expected) {
        ASSERT_FALSE(expected.empty());
        const WAVEFORMATEX* record = reinterpret_cast<const WAVEFORMATEX*>(record_.data());
        for (const uint32_t src_block : {0u, 97u, 4093u}) {
            FeedPlan plan;
            plan.end_style = EndStyle::kOnEmptyRead;
            plan.src_block = src_block;
            const FeedResult got = ConvertLikeEngine(record, 16, bytes, plan);
            ASSERT_EQ(got.error, MMSYSERR_NOERROR);
            EXPECT_EQ(got.pcm.size(), expected.size()) << "source block " << src_block;
            EXPECT_EQ(FirstDifference(got.pcm, expected), -1) << "source block " << src_block;
        }
    }

    static size_t FirstFrame() {
        size_t offset = 0;
        uint16_t channels;
        uint32_t rate;
        FindFirstFrame(*file_, offset, channels, rate);
        return offset;
    }

    static inline TempDir* dir_ = nullptr;
    static inline Bytes* file_ = nullptr;
    static inline const Bytes record_ = Mp3Record(2, 44100);
};

TEST_F(Mp3Stream, LeadingId3v2TagIsSkipped) {
    EXPECT_GT(FirstFrame(), 0u);
    ExpectLikeMpg123(*file_, Reference(*file_));
}

TEST_F(Mp3Stream, JunkBetweenFramesAndTrailingTagsAreSkipped) {
    Bytes damaged(file_->begin(), file_->end());
    const size_t cut = FrameBoundaryAfter(damaged, FirstFrame(), damaged.size() / 3);
    const Bytes junk = Junk(300, 7);
    damaged.insert(damaged.begin() + static_cast<long>(cut), junk.begin(), junk.end());
    const Bytes ape = ApeTag(), id3 = Id3v1Tag();
    damaged.insert(damaged.end(), ape.begin(), ape.end());
    damaged.insert(damaged.end(), id3.begin(), id3.end());
    ExpectLikeMpg123(damaged, Reference(damaged));
}

// Longer than mpg123's own resync limit: the converter searches on, and the
// file plays as if the junk were not there, except for the first frames after
// it, whose bit reservoir the decoder drops when it finds its way back.
TEST_F(Mp3Stream, LongJunkIsSearchedThrough) {
    Bytes damaged(file_->begin(), file_->end());
    size_t frames = 0;
    const size_t cut = FrameBoundaryAfter(damaged, FirstFrame(), damaged.size() / 2, &frames);
    const Bytes junk = Junk(20000, 11);
    damaged.insert(damaged.begin() + static_cast<long>(cut), junk.begin(), junk.end());

    FeedPlan plan;
    plan.end_style = EndStyle::kOnEmptyRead;
    const FeedResult got =
        ConvertLikeEngine(reinterpret_cast<const WAVEFORMATEX*>(record_.data()), 16, damaged, plan);
    const Bytes expected = Reference(*file_);
    ASSERT_EQ(got.pcm.size(), expected.size());
    constexpr long kFrameBytes = 1152 * 4, kReservoirFrames = 3;
    const long junk_at = static_cast<long>(frames - 1) * kFrameBytes;  // the first frame is lame's Info frame
    EXPECT_TRUE(std::equal(got.pcm.begin(), got.pcm.begin() + junk_at, expected.begin()));
    const long clean_from = junk_at + kReservoirFrames * kFrameBytes;
    EXPECT_TRUE(std::equal(got.pcm.begin() + clean_from, got.pcm.end(), expected.begin() + clean_from));
}

TEST_F(Mp3Stream, TruncatedLastFrameIsDropped) {
    const Bytes cut(file_->begin(), file_->end() - 200);
    ExpectLikeMpg123(cut, Reference(cut));
}

// After a seek the stream starts at any byte, usually inside a frame.
TEST_F(Mp3Stream, StartsAtAnyByte) {
    const Bytes tail(file_->begin() + static_cast<long>(file_->size() / 2 + 7), file_->end());
    ExpectLikeMpg123(tail, Reference(tail));
}

TEST_F(Mp3Stream, GarbageYieldsNothingAndEnds) {
    FeedPlan plan;
    plan.end_style = EndStyle::kOnEmptyRead;
    const FeedResult got =
        ConvertLikeEngine(reinterpret_cast<const WAVEFORMATEX*>(record_.data()), 16, Junk(50000, 3), plan);
    EXPECT_EQ(got.error, MMSYSERR_NOERROR);
    EXPECT_TRUE(got.pcm.empty());
    EXPECT_EQ(got.leftover_at_end, 0u);
}

// Bytes flipped at random, false frame syncs planted, or nothing but noise:
// the converter keeps going, stays inside its buffers and drains at the end.
TEST_F(Mp3Stream, DamagedStreamsDecodeWithoutHarm) {
    unsigned seed = 17;
    auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 16; };
    for (int round = 0; round < 9; ++round) {
        Bytes damaged(file_->begin() + static_cast<long>(FirstFrame()), file_->end());
        if (round % 3 == 0) {
            for (auto& byte : damaged)
                if (next() % 100 == 0) byte = static_cast<uint8_t>(next());
        } else if (round % 3 == 1) {
            for (int k = 0; k < 60; ++k) {
                const size_t at = next() % (damaged.size() - 1);
                damaged[at] = 0xFF;
                damaged[at + 1] = static_cast<uint8_t>(0xE0 | (next() & 0x1F));
            }
        } else {
            for (auto& byte : damaged) byte = static_cast<uint8_t>(next());
        }
        FeedPlan plan;
        plan.end_style = EndStyle::kOnEmptyRead;
        plan.src_block = round < 3 ? 0 : 1 + next() % 3000;
        plan.dst_block = round % 2 ? 0 : 4 * (1 + next() % 2000);
        const FeedResult got =
            ConvertLikeEngine(reinterpret_cast<const WAVEFORMATEX*>(record_.data()), 16, damaged, plan);
        EXPECT_EQ(got.error, MMSYSERR_NOERROR) << "round " << round;
        EXPECT_FALSE(got.overran) << "round " << round;
        EXPECT_EQ(got.leftover_at_end, 0u) << "round " << round;
    }
}

class StreamHandle {
public:
    explicit StreamHandle(const Bytes& record) {
        const WAVEFORMATEX out = PcmFormat(2, 44100, 16);
        result_ = acmStreamOpen(&handle_, nullptr, reinterpret_cast<const WAVEFORMATEX*>(record.data()), &out,
                                nullptr, 0, 0, 0);
    }
    ~StreamHandle() {
        if (handle_) acmStreamClose(handle_, 0);
    }
    MMRESULT OpenResult() const { return result_; }
    // One prepared conversion; returns the result and fills the counts.
    MMRESULT Convert(const uint8_t* src, uint32_t src_length, Bytes& dst, uint32_t flags, uint32_t& used,
                     uint32_t& produced) {
        ACMSTREAMHEADER header{};
        header.cbStruct = sizeof header;
        header.pbSrc = const_cast<uint8_t*>(src);
        header.cbSrcLength = src_length;
        header.pbDst = dst.data();
        header.cbDstLength = static_cast<uint32_t>(dst.size());
        MMRESULT result = acmStreamPrepareHeader(handle_, &header, 0);
        if (result == MMSYSERR_NOERROR) result = acmStreamConvert(handle_, &header, flags);
        acmStreamUnprepareHeader(handle_, &header, 0);
        used = header.cbSrcLengthUsed;
        produced = header.cbDstLengthUsed;
        return result;
    }

private:
    HACMSTREAM handle_ = nullptr;
    MMRESULT result_;
};

// START drops what the decoder held (bit reservoir, a partial frame, samples
// waiting for room): decoding the file again from its start on the same
// stream gives what a fresh stream gives.
TEST_F(Mp3Stream, StartBeginsAfresh) {
    StreamHandle stream(record_);
    ASSERT_EQ(stream.OpenResult(), MMSYSERR_NOERROR);
    const size_t first = FirstFrame();
    Bytes small(1000);
    uint32_t used = 0, produced = 0;
    ASSERT_EQ(
        stream.Convert(file_->data() + first + 5000, 3001, small, ACM_STREAMCONVERTF_START, used, produced),
        MMSYSERR_NOERROR);
    EXPECT_EQ(produced, 1000u);  // more is waiting inside

    Bytes pcm, dst(88200);
    const uint8_t* src = file_->data() + first;
    uint32_t left = static_cast<uint32_t>(file_->size() - first);
    uint32_t flags = ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START;
    while (left > 0) {
        const uint32_t length = std::min<uint32_t>(left, 8192);
        if (length == left) flags |= ACM_STREAMCONVERTF_END;
        ASSERT_EQ(stream.Convert(src, length, dst, flags, used, produced), MMSYSERR_NOERROR);
        pcm.insert(pcm.end(), dst.begin(), dst.begin() + produced);
        src += used;
        left -= used;
        flags &= ~ACM_STREAMCONVERTF_START;
        if (used == 0 && produced == 0) break;
    }
    const Bytes expected = Reference(*file_);
    EXPECT_EQ(pcm.size(), expected.size());
    EXPECT_EQ(FirstDifference(pcm, expected), -1);
}

// With END and a destination too small for all that is left, the converter
// fills it, reports the frames it has not reached as unconsumed, and the next
// call with END goes on from there.
TEST_F(Mp3Stream, EndWithFullDestinationLeavesTheRestUnconsumed) {
    StreamHandle stream(record_);
    const size_t first = FirstFrame();
    Bytes dst(20000);
    uint32_t used = 0, produced = 0;
    const auto length = static_cast<uint32_t>(file_->size() - first);
    ASSERT_EQ(
        stream.Convert(file_->data() + first, length, dst,
                       ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END,
                       used, produced),
        MMSYSERR_NOERROR);
    EXPECT_EQ(produced, dst.size());
    EXPECT_LT(used, length);
}

}  // namespace
}  // namespace acm_test
