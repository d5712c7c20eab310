// The MP3 stream on hand-built files (the arithmetic of its facts, seeks and
// record) and on files lame makes at test time, checked against mpg123.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/core/BstrText.hpp"
#include "engine/decoders/StreamMP3.hpp"
#include "tests/engine/decoders/Mp3Media.hpp"
#include "tests/engine/tags/ID3Builder.hpp"

namespace engine {
namespace {

using namespace id3build;
using testmedia::TempDir;

const Bytes kHeader128 = {0xFF, 0xFB, 0x90, 0x64};  // MPEG 1 layer III, 128 kbit/s, 44100 Hz, joint stereo

Bytes Frames(int count, const Bytes& header = kHeader128, uint8_t fill = 0x22) {
    Bytes out;
    int32_t length = FrameLength(DecodeFrameHeader(header.data()));
    for (int i = 0; i < count; ++i) {
        out.insert(out.end(), header.begin(), header.end());
        out.resize(out.size() + size_t(length) - 4, fill);
    }
    return out;
}

// A first frame carrying a Xing header with a frame count and a seek table.
Bytes XingFrame(uint32_t frames, bool table) {
    Bytes f = kHeader128;
    f.resize(36, 0);
    f = f + B("Xing") + BigEndian(table ? 5 : 1) + BigEndian(frames);
    if (table)
        for (int i = 0; i < 100; ++i) f.push_back(uint8_t(i * 255 / 100));
    f.resize(417, 0);
    return f;
}

class StreamMP3Test : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const Bytes& bytes) {
        return WriteFile(dir_.File(name), bytes);
    }
    int32_t Position() {
        int32_t ms = -1;
        stream_->get_position(&ms);
        return ms;
    }
    int32_t Duration() {
        int32_t ms = -1;
        stream_->get_Duration(&ms);
        return ms;
    }
    STREAM_ERR SeekTo(int32_t value, SEEK_MODE mode) {
        STREAM_ERR r = STREAM_CANCELED;
        stream_->SeekTo(value, &mode, &r);
        return r;
    }
    STREAM_ERR OpenSource(const std::string& path) {
        BSTR name = ToBstr(path);
        STREAM_ERR r = STREAM_CANCELED;
        stream_->OpenSource(name, &r);
        SysFreeString(name);
        return r;
    }

    TempDir dir_;
    com::Ptr<StreamMP3> stream_ = com::Make<StreamMP3>();
};

TEST_F(StreamMP3Test, FactsOfTheFirstFrame) {
    Bytes file = kHeader128;
    file.resize(4000000, 0);
    ASSERT_EQ(OpenSource(Write("cbr.mp3", file)), STREAM_OK);
    int32_t rate = 0, bitrate = 0;
    int16_t channels = 0, bits = 0;
    VARIANT_BOOL force = VARIANT_FALSE, seekable = VARIANT_FALSE;
    stream_->get_samplerate(&rate);
    stream_->get_channels(&channels);
    stream_->get_Bitrate(&bitrate);
    stream_->get_bitspersample(&bits);
    stream_->get_Force16Bit(&force);
    stream_->get_Seekable(&seekable);
    EXPECT_EQ(stream_->FirstFrameOffset(), 0);
    EXPECT_EQ(FrameLength(stream_->Header()), 417);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(bitrate, 128000);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(force, VARIANT_TRUE);
    EXPECT_EQ(seekable, VARIANT_TRUE);
    EXPECT_EQ(Duration(), 250000);
    EXPECT_EQ(Position(), 0);  // no tag bytes and no two seconds taken off

    SAFEARRAY* extensions = nullptr;
    ASSERT_EQ(stream_->get_Extensions(&extensions), S_OK);
    ASSERT_EQ(extensions->rgsabound[0].cElements, 1u);
    EXPECT_EQ(FromBstr(static_cast<BSTR*>(extensions->pvData)[0]), "mp3");
    SafeArrayDestroy(extensions);
}

TEST_F(StreamMP3Test, WaveFormatRecordIsTheLayer3Record) {
    ASSERT_EQ(OpenSource(Write("a.mp3", Frames(10, {0xFF, 0xF3, 0x80, 0xC0}))), STREAM_OK);
    intptr_t address = 0;
    stream_->get_WFXPointer(&address);
    const uint8_t* r = reinterpret_cast<const uint8_t*>(address);
    const Bytes expected = {0x55, 0,  1, 0, 0x22, 0x56, 0, 0, 0x00, 0x40, 0, 0, 1, 0,    0,
                            0,    12, 0, 1, 0,    2,    0, 0, 0,    0x0A, 2, 1, 0, 0x71, 0x05};
    EXPECT_EQ(Bytes(r, r + 30), expected);  // 22050 Hz mono; 16384 bytes/s; 522; 1; 1393
}

TEST_F(StreamMP3Test, DurationFromTheXingFrameCount) {
    ASSERT_EQ(OpenSource(Write("x.mp3", XingFrame(1000, false) + Frames(20))), STREAM_OK);
    EXPECT_EQ(Duration(), 26122);
}

TEST_F(StreamMP3Test, LateBoundHostsReachTheMembersByName) {
    ASSERT_EQ(OpenSource(Write("x.mp3", XingFrame(1000, false) + Frames(20))), STREAM_OK);
    struct Case {
        std::u16string name;
        int32_t expected;
    } cases[] = {{u"Duration", 26122}, {u"samplerate", 44100}, {u"Bitrate", 128000}};
    for (Case& c : cases) {
        char16_t* names[] = {c.name.data()};
        DISPID id = 0;
        ASSERT_EQ(static_cast<_ISoundInfo*>(stream_.get())->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
        VARIANT result;
        VariantInit(&result);
        DISPPARAMS none{};
        ASSERT_EQ(static_cast<_ISoundInfo*>(stream_.get())
                      ->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
                  S_OK);
        EXPECT_EQ(result.lVal, c.expected);
        VariantClear(&result);
    }
}

TEST_F(StreamMP3Test, PercentSeeksWithoutASeekTable) {
    Bytes file = kHeader128;
    file.resize(4000000, 0);
    ASSERT_EQ(OpenSource(Write("cbr.mp3", file)), STREAM_OK);
    EXPECT_EQ(SeekTo(50, SEEK_PERCENT), STREAM_OK);
    EXPECT_EQ(stream_->ReadOffset(), 2000000);
    EXPECT_EQ(SeekTo(0, SEEK_PERCENT), STREAM_OK);
    EXPECT_EQ(stream_->ReadOffset(), 0);
    EXPECT_EQ(SeekTo(101, SEEK_PERCENT), STREAM_OUT_OF_RANGE);
    EXPECT_EQ(SeekTo(-1, SEEK_PERCENT), STREAM_OUT_OF_RANGE);
    EXPECT_EQ(SeekTo(251, SEEK_SECONDS), STREAM_OUT_OF_RANGE);
    EXPECT_EQ(stream_->ReadOffset(), 0);  // a refused seek moves nothing
}

TEST_F(StreamMP3Test, PercentSeeksLandOnFramesAndReportTheirTime) {
    Bytes file = Frames(200);
    ASSERT_EQ(OpenSource(Write("cbr.mp3", file)), STREAM_OK);
    ASSERT_EQ(SeekTo(50, SEEK_PERCENT), STREAM_OK);
    EXPECT_EQ(stream_->ReadOffset(), 100 * 417);  // 41700 is the frame at half the bytes
    EXPECT_EQ(Position(), int32_t(std::lround(100 * 1152 / 44.1)));
    ASSERT_EQ(SeekTo(100, SEEK_PERCENT), STREAM_OK);
    EXPECT_EQ(stream_->ReadOffset(), int64_t(file.size()));
    EXPECT_EQ(Position(), int32_t(std::lround(200 * 1152 / 44.1)));
}

TEST_F(StreamMP3Test, SecondSeeksLandOnTheFrameOfThatSecond) {
    ASSERT_EQ(OpenSource(Write("cbr.mp3", Frames(400))), STREAM_OK);  // 10.45 s
    ASSERT_EQ(SeekTo(3, SEEK_SECONDS), STREAM_OK);
    // 3 s is inside frame 114 (114 × 1152 / 44100 = 2.978 s)
    EXPECT_EQ(stream_->ReadOffset(), 114 * 417);
    EXPECT_EQ(Position(), 2978);
    ASSERT_EQ(SeekTo(0, SEEK_SECONDS), STREAM_OK);
    EXPECT_EQ(stream_->ReadOffset(), 0);
    EXPECT_EQ(Position(), 0);
}

TEST_F(StreamMP3Test, SeekToAHundredPercentWithASeekTableGoesToTheEnd) {
    Bytes file = XingFrame(100, true) + Frames(100);
    ASSERT_EQ(OpenSource(Write("toc.mp3", file)), STREAM_OK);
    ASSERT_TRUE(stream_->Xing().HasSeekTable());
    EXPECT_EQ(SeekTo(100, SEEK_PERCENT), STREAM_OK);
    VARIANT_BOOL end = VARIANT_FALSE;
    stream_->get_EndOfStream(&end);
    EXPECT_EQ(end, VARIANT_TRUE);
    EXPECT_EQ(Position(), int32_t(std::lround(100 * 1152 / 44.1)));
    // Through the table, 50 % is entry 50 = 127 of 256 parts of the stream:
    // the next frame from there. The info frame is not audio.
    ASSERT_EQ(SeekTo(50, SEEK_PERCENT), STREAM_OK);
    int64_t target = std::llround(127 / 256.0 * double(file.size()));
    int64_t landed = ((target + 416) / 417) * 417;
    EXPECT_EQ(stream_->ReadOffset(), landed);
    EXPECT_EQ(Position(), int32_t(std::lround((landed / 417 - 1) * 1152 / 44.1)));
}

TEST_F(StreamMP3Test, SearchStartsWhereTheLeadingTagEnds) {
    // The tag's size field says 2038, so it ends at 2048; a header-like
    // pattern inside the tag at 2040 is not taken for audio.
    Bytes body(2038, 0);
    std::copy(kHeader128.begin(), kHeader128.end(), body.begin() + 2030);
    ASSERT_EQ(OpenSource(Write("tag.mp3", TagWithSize(3, 0, 2038, body) + Frames(5))), STREAM_OK);
    EXPECT_EQ(stream_->FirstFrameOffset(), 2048);
    EXPECT_EQ(Position(), 0);
}

TEST_F(StreamMP3Test, LargeLeadingTagsDoNotHideTheAudio) {
    Bytes picture(300000, 0xFF);  // 0xFF bytes all through, as in many pictures
    Bytes tag = Tag(3, 0, Frame3("TIT2", Content(0, B("Big"))) + Frame3("APIC", picture));
    ASSERT_EQ(OpenSource(Write("big.mp3", tag + Frames(50))), STREAM_OK);
    EXPECT_EQ(stream_->FirstFrameOffset(), int64_t(tag.size()));
    EXPECT_EQ(Position(), 0);
    ASSERT_EQ(SeekTo(1, SEEK_SECONDS), STREAM_OK);
    EXPECT_EQ(Position(), int32_t(std::lround(38 * 1152 / 44.1)));  // frame 38 holds 1 s
    EXPECT_EQ(stream_->ReadOffset(), int64_t(tag.size()) + 38 * 417);
    ASSERT_EQ(stream_->Tags().Count(), 7u);
    EXPECT_EQ(stream_->Tags().At(2).Value(), "Big");
}

// ---- timing without a header to believe --------------------------------------------------
const Bytes kHeader64 = {0xFF, 0xFB, 0x50, 0x64};   // MPEG 1 layer III, 64 kbit/s, 44100 Hz: 208 bytes
const Bytes kHeader320 = {0xFF, 0xFB, 0xE0, 0x64};  // 320 kbit/s: 1044 bytes

// A first frame with an encoder header ("Xing" or "Info") and the given
// counts; 0 leaves a count out.
Bytes HeaderFrame(const char* name, uint32_t frames, uint32_t bytes, const Bytes& header = kHeader128) {
    Bytes f = header;
    f.resize(36, 0);
    f = f + B(name) + BigEndian((frames ? 1 : 0) | (bytes ? 2 : 0));
    if (frames) f = f + BigEndian(frames);
    if (bytes) f = f + BigEndian(bytes);
    f.resize(size_t(FrameLength(DecodeFrameHeader(header.data()))), 0);
    return f;
}

struct TimingCase {
    const char* name;
    Bytes file;
    int32_t duration_ms;  // within 2 frames (52 ms)
    int32_t bitrate;      // within 1 %
    bool counts_usable;
};
void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

Bytes Alternating(int count) {
    Bytes out;
    for (int i = 0; i < count; ++i) out = out + Frames(1, i % 2 ? kHeader320 : kHeader64);
    return out;
}

const double kFrameMs = 1152 / 44.1;

class StreamMP3TimingTest : public ::testing::TestWithParam<TimingCase> {};

TEST_P(StreamMP3TimingTest, DurationAndBitrate) {
    const TimingCase& c = GetParam();
    TempDir dir;
    auto stream = com::Make<StreamMP3>();
    ASSERT_EQ(stream->Open(WriteFile(dir.File("t.mp3"), c.file)), STREAM_OK);
    EXPECT_EQ(stream->CountsUsable(), c.counts_usable);
    EXPECT_NEAR(stream->DurationMs(), c.duration_ms, 2 * kFrameMs);
    int32_t bitrate = 0;
    stream->get_Bitrate(&bitrate);
    EXPECT_NEAR(bitrate, c.bitrate, c.bitrate * 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StreamMP3TimingTest,
    ::testing::Values(
        // The counts of a VBR header give the time and the average rate,
        // whatever the header frame's own rate.
        TimingCase{"XingCounts", HeaderFrame("Xing", 200, 200 * 208 + 417) + Frames(200, kHeader64),
                   int32_t(std::lround(200 * kFrameMs)),
                   int32_t(std::lround((200 * 208 + 417) * 8 / (200 * kFrameMs / 1000))), true},
        // LAME's Info frame of a constant rate file, at another rate than
        // its audio: the audio's rate, and the time its counts give.
        TimingCase{"InfoOfAnotherRate", HeaderFrame("Info", 200, 200 * 208 + 417) + Frames(200, kHeader64),
                   int32_t(std::lround(200 * kFrameMs)), 64000, true},
        // A cut file keeps the length its header gives.
        TimingCase{"CutAfterTheHeader", HeaderFrame("Xing", 2000, 2000 * 208 + 417) + Frames(10, kHeader64),
                   int32_t(std::lround(2000 * kFrameMs)),
                   int32_t(std::lround((2000 * 208 + 417) * 8 / (2000 * kFrameMs / 1000))), true},
        // Headers that cannot be believed: the audio frames say instead.
        TimingCase{"EmptyXing", HeaderFrame("Xing", 0, 0) + Frames(9, kHeader64),
                   int32_t(std::lround((417 + 9 * 208) * 8 / 64.0)), 64000, false},
        TimingCase{"OneFrameFor16KiB", HeaderFrame("Xing", 1, 16384) + Frames(76, kHeader64),
                   int32_t(std::lround((417 + 76 * 208) * 8 / 64.0)), 64000, false},
        TimingCase{"InfoWithoutCounts", HeaderFrame("Info", 0, 0) + Frames(100, kHeader64),
                   int32_t(std::lround((417 + 100 * 208) * 8 / 64.0)), 64000, false},
        // A header after other bytes belongs to some other stream.
        TimingCase{"HeaderAfterJunk",
                   Bytes(300, 0x41) + HeaderFrame("Xing", 10000, 0) + Frames(100, kHeader64),
                   int32_t(std::lround((417 + 100 * 208) * 8 / 64.0)), 64000, false},
        // Without a header, frames of two rates: their average, not the first's.
        TimingCase{"VbrWithoutHeader", Alternating(100), int32_t(std::lround(100 * kFrameMs)),
                   int32_t(std::lround(50 * (208 + 1044) * 8 / (100 * kFrameMs / 1000))), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamMP3Test, RefusesWhatCannotBePlayed) {
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"FreeFormat", Bytes{0xFF, 0xFB, 0x04, 0x64} + Bytes(2000, 0)},
        {"NoFrame", Bytes(100000, 0x20)},
        {"Empty", Bytes{}},
        {"OnlyATag", Tag(3, 0, Frame3("TIT2", Content(0, B("x"))))},
        {"TagBeyondTheFile", TagWithSize(3, 0, 0x0FFFFFFF, Frames(10))},
        {"HeaderBeyondTheSearch", Bytes(StreamMP3::kSearchSpan + 1, 0) + Frames(3)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpenSource(Write("bad.mp3", c.file)), STREAM_INVALID_SOURCE) << c.name;
    EXPECT_EQ(OpenSource(dir_.File("missing.mp3")), STREAM_INVALID_SOURCE);
}

TEST_F(StreamMP3Test, ReadDeliversTheFileFromTheFirstFrame) {
    Bytes file =
        Tag(3, 0, Frame3("TIT2", Content(0, B("t")))) + Frames(3, kHeader128, 0x5A) + B("TAG-trailer");
    size_t tag = file.size() - 3 * 417 - 11;
    ASSERT_EQ(OpenSource(Write("r.mp3", file)), STREAM_OK);
    Bytes got;
    uint8_t buffer[500];
    for (;;) {
        int32_t n = -1;
        STREAM_ERR r = STREAM_CANCELED;
        stream_->Read(reinterpret_cast<intptr_t>(buffer), sizeof buffer, &n, &r);
        got.insert(got.end(), buffer, buffer + n);
        if (r != STREAM_OK) {
            EXPECT_EQ(r, STREAM_END_OF_STREAM);
            EXPECT_EQ(n, 0);
            break;
        }
        ASSERT_GT(n, 0);
    }
    EXPECT_EQ(got, Bytes(file.begin() + long(tag), file.end()));
}

TEST_F(StreamMP3Test, ClosedStreamTouchesNothing) {
    int32_t n = -1;
    uint8_t buffer[16];
    STREAM_ERR r = STREAM_OK;
    stream_->Read(reinterpret_cast<intptr_t>(buffer), sizeof buffer, &n, &r);
    EXPECT_EQ(r, STREAM_INVALID_SOURCE);
    EXPECT_EQ(SeekTo(10, SEEK_PERCENT), STREAM_OK);
    EXPECT_EQ(Duration(), 0);
    EXPECT_EQ(Position(), 0);

    ASSERT_EQ(OpenSource(Write("c.mp3", Frames(10))), STREAM_OK);
    intptr_t record = 0;
    stream_->get_WFXPointer(&record);
    STREAM_ERR closed = STREAM_CANCELED;
    stream_->CloseSource(&closed);
    EXPECT_EQ(closed, STREAM_OK);
    EXPECT_EQ(Duration(), 0);
    // The record stays readable and unchanged after the source is closed.
    EXPECT_EQ(reinterpret_cast<const mmio::WAVEFORMATEX*>(record)->nSamplesPerSec, 44100u);
}

TEST_F(StreamMP3Test, ReopeningStartsClean) {
    ASSERT_EQ(OpenSource(Write("one.mp3", Tag(3, 0, Frame3("TIT2", Content(0, B("One")))) + Frames(20))),
              STREAM_OK);
    ASSERT_EQ(SeekTo(50, SEEK_PERCENT), STREAM_OK);
    ASSERT_EQ(OpenSource(Write("two.mp3", Frames(20, {0xFF, 0xF3, 0x80, 0xC0}))), STREAM_OK);
    EXPECT_EQ(stream_->ReadOffset(), 0);
    EXPECT_EQ(stream_->Tags().Count(), 0u);
    int32_t rate = 0;
    stream_->get_samplerate(&rate);
    EXPECT_EQ(rate, 22050);
}

// ---- files lame makes ------------------------------------------------------------------
struct LameCase {
    const char* name;
    const char* options;
    int rate;
    int channels;
    int32_t cbr_kbps;  // 0 for VBR and ABR
};
void PrintTo(const LameCase& c, std::ostream* os) { *os << c.name; }

class LameFileTest : public ::testing::TestWithParam<LameCase> {
protected:
    void SetUp() override {
        if (!mp3media::HaveEncoders()) GTEST_SKIP() << "sox, lame or mpg123 missing";
    }
};

// Samples as mpg123 writes them: 16-bit, host order.
std::vector<int16_t> Samples(const Bytes& pcm, size_t from, size_t count) {
    std::vector<int16_t> s(count / 2);
    std::memcpy(s.data(), pcm.data() + from, s.size() * 2);
    return s;
}

// Frames are counted from the first audio frame; the reference decode of the
// file from `offset` on must match the whole file's decode from frame k on
// once the tail's own bit reservoir has filled (up to five frames at low
// rates). The two decodes start their filter banks at different phases, so a
// sample may differ by a rounding step; a wrong frame differs by far more.
void ExpectTrueTime(const std::string& dir, const Bytes& file, int64_t offset, int32_t position_ms,
                    const Bytes& full, int32_t spf, int rate, int channels) {
    double frame_ms = 1000.0 * spf / rate;
    int64_t k = std::llround(position_ms / frame_ms);
    EXPECT_NEAR(k * frame_ms, position_ms, 1.0);
    std::string tail = WriteFile(dir + "/tail.mp3", Bytes(file.begin() + offset, file.end()));
    Bytes decoded = mp3media::ReferenceDecode(tail);
    size_t frame_bytes = size_t(spf) * channels * 2;
    size_t from = 8 * frame_bytes, count = 4 * frame_bytes;
    size_t at = size_t(k + 8) * frame_bytes;
    ASSERT_GE(decoded.size(), from + count);
    ASSERT_GE(full.size(), at + count);
    std::vector<int16_t> a = Samples(decoded, from, count), b = Samples(full, at, count);
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
    EXPECT_LE(largest, 2) << "the audio after the seek is not frame " << k;
}

TEST_P(LameFileTest, FactsReadAndSeeks) {
    const LameCase& c = GetParam();
    TempDir dir;
    ASSERT_TRUE(mp3media::MakeMp3(dir.path(), "f.mp3", c.options, c.rate, c.channels, 4.0));
    std::string path = dir.File("f.mp3");
    Bytes file = testmedia::ReadAll(path);
    Bytes full = mp3media::ReferenceDecode(path);

    auto stream = com::Make<StreamMP3>();
    ASSERT_EQ(stream->Open(path), STREAM_OK);
    EXPECT_EQ(stream->FirstFrameOffset(), 0);
    int32_t rate = 0, bitrate = 0;
    int16_t channels = 0;
    stream->get_samplerate(&rate);
    stream->get_channels(&channels);
    stream->get_Bitrate(&bitrate);
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(channels, c.channels);
    if (c.cbr_kbps) {
        EXPECT_EQ(bitrate, c.cbr_kbps * 1000);
    }

    // The duration agrees with the reference decode within the info frame and
    // one frame of rounding.
    int32_t spf = SamplesPerFrame(stream->Header());
    double frame_ms = 1000.0 * spf / rate;
    double reference_ms = 1000.0 * double(full.size()) / (2.0 * c.channels * c.rate);
    EXPECT_NEAR(stream->DurationMs(), reference_ms, 2 * frame_ms + 1);

    // Read hands over every byte from the first frame on.
    Bytes got(file.size() + 100);
    int32_t n = 0;
    EXPECT_EQ(stream->ReadData(got.data(), int32_t(got.size()), &n), STREAM_OK);
    got.resize(size_t(n));
    EXPECT_EQ(got, file);
    EXPECT_EQ(stream->ReadData(got.data(), 10, &n), STREAM_END_OF_STREAM);

    // Seeks by seconds land on the frame that holds the second; percentages
    // on the next frame; either way position is that frame's true time.
    for (int seconds : {1, 2}) {
        ASSERT_EQ(stream->Seek(seconds, SEEK_SECONDS), STREAM_OK);
        int32_t position = stream->PositionMs();
        EXPECT_LE(position, seconds * 1000);
        EXPECT_GT(position, seconds * 1000 - frame_ms);
        ExpectTrueTime(dir.path(), file, stream->ReadOffset(), position, full, spf, c.rate, c.channels);
    }
    ASSERT_EQ(stream->Seek(40, SEEK_PERCENT), STREAM_OK);
    ExpectTrueTime(dir.path(), file, stream->ReadOffset(), stream->PositionMs(), full, spf, c.rate,
                   c.channels);
    ASSERT_EQ(stream->Seek(0, SEEK_SECONDS), STREAM_OK);
    EXPECT_EQ(stream->ReadOffset(), 0);
    EXPECT_EQ(stream->PositionMs(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, LameFileTest,
    ::testing::Values(LameCase{"Cbr128Joint44k", "-b 128 -m j", 44100, 2, 128},
                      LameCase{"Cbr320Stereo48k", "-b 320 -m s", 48000, 2, 320},
                      LameCase{"Cbr32Mono32k", "-b 32 -m m --resample 32", 32000, 1, 32},
                      LameCase{"Vbr44k", "-V 2", 44100, 2, 0},
                      LameCase{"Abr96", "--abr 96 --resample 44.1", 44100, 2, 0},
                      LameCase{"Mpeg2Mono16k", "-b 24 -m m --resample 16", 16000, 1, 24},
                      LameCase{"Mpeg2Joint22k", "-b 64 -m j --resample 22.05", 22050, 2, 64},
                      LameCase{"Mpeg2Vbr24k", "-V 5 --resample 24", 24000, 2, 0},
                      LameCase{"Mpeg25Mono8k", "-b 8 -m m --resample 8", 8000, 1, 8},
                      LameCase{"Mpeg25Stereo11k", "-b 32 -m s --resample 11.025", 11025, 2, 32},
                      LameCase{"Mpeg25Vbr12k", "-V 6 --resample 12", 12000, 2, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine
