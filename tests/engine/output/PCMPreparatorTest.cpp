// PCM preparation on the real codec layer: the output width, the block
// sizes, serving requests across blocks, the end of the data and who hears
// about each block.
#include <gtest/gtest.h>

#include <vector>

#include "engine/output/PCMPreparator.hpp"
#include "support/Formats.hpp"
#include "support/MemoryStream.hpp"
#include "support/Patterns.hpp"
#include "tests/support/TestMedia.hpp"

namespace {

using namespace mellix;
using engine::PCMPreparator;
using outtest::MemoryStream;

class Receiver final : public com::Object<Receiver, _IDSPCallback> {
public:
    int blocks = 0;
    int64_t bytes = 0;
    bool all_vt_i2 = true;
    HRESULT Samples(SAFEARRAY** samples, int32_t datalength, int16_t channels) override {
        ++blocks;
        bytes += datalength;
        VARTYPE vt = VT_EMPTY;
        if (!samples || !*samples || FAILED(SafeArrayGetVartype(*samples, &vt)) || vt != VT_I2 ||
            (*samples)->rgsabound[0].cElements * 2 < static_cast<uint32_t>(datalength) || channels < 1)
            all_vt_i2 = false;
        return S_OK;
    }
};

com::Ptr<MemoryStream> StreamOf(std::vector<uint8_t> record, size_t seconds) {
    const size_t bytes = outtest::AvgBytes(record) * seconds;
    const size_t align = outtest::BlockAlign(record);
    return com::Make<MemoryStream>(std::move(record), std::vector<uint8_t>(bytes / align * align, 0));
}

// Everything the stream has, through requests of `request` bytes.
std::vector<uint8_t> DrainAll(PCMPreparator& pcm, int32_t request) {
    std::vector<uint8_t> all, chunk(static_cast<size_t>(request));
    for (;;) {
        int32_t got = -1;
        EXPECT_TRUE(pcm.GetSamples(chunk.data(), request, &got));
        all.insert(all.end(), chunk.begin(), chunk.begin() + got);
        if (got < request) return all;
    }
}

struct WidthCase {
    const char* name;
    std::vector<uint8_t> record;
    bool force16;
    bool info_forces;
    int expected_bits;
};

TEST(PCMPreparator, ChoosesTheOutputWidthFromTheSource) {
    const std::vector<WidthCase> cases = {
        {"8-bit PCM", outtest::PcmRecord(8000, 1, 8), false, false, 8},
        {"8-bit PCM, forced", outtest::PcmRecord(8000, 1, 8), true, false, 16},
        {"8-bit PCM, forced by the decoder", outtest::PcmRecord(8000, 1, 8), false, true, 16},
        {"16-bit PCM", outtest::PcmRecord(44100, 2, 16), false, false, 16},
        {"24-bit PCM", outtest::PcmRecord(48000, 2, 24), false, false, 16},
        {"32-bit PCM", outtest::PcmRecord(96000, 1, 32), false, false, 16},
        {"IMA ADPCM", outtest::ImaAdpcmRecord(22050, 2), false, false, 8},
        {"IMA ADPCM, forced", outtest::ImaAdpcmRecord(22050, 2), true, false, 16},
        {"MS ADPCM", outtest::MsAdpcmRecord(11025, 1), false, false, 8},
        {"A-law", outtest::G711Record(mmio::WAVE_FORMAT_ALAW, 8000, 1), false, false, 8},
        {"mu-law, forced", outtest::G711Record(mmio::WAVE_FORMAT_MULAW, 8000, 2), true, false, 16},
        // The codec offers MPEG layer 3 only as 16 bits: the second try finds it.
        {"MPEG layer 3", outtest::Mp3Record(44100, 2), false, false, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = StreamOf(c.record, 1);
        stream->SetForce16(c.info_forces);
        PCMPreparator pcm;
        ASSERT_TRUE(pcm.InitConversion(stream.get(), nullptr, c.force16));
        mmio::WAVEFORMATEX in;
        std::memcpy(&in, c.record.data(), sizeof in);
        EXPECT_EQ(pcm.OutputBitsPerSample(), c.expected_bits);
        EXPECT_EQ(pcm.OutputChannels(), in.nChannels);
        EXPECT_EQ(pcm.OutputSamplerate(), static_cast<int32_t>(in.nSamplesPerSec));
        EXPECT_FALSE(pcm.EndOfStream());
    }
}

TEST(PCMPreparator, RefusesWhatNoConverterTakes) {
    mmio::WAVEFORMATEX no_channels{mmio::WAVE_FORMAT_PCM, 0, 44100, 0, 0, 16, 0};
    mmio::WAVEFORMATEX absurd_rate{mmio::WAVE_FORMAT_PCM, 2, 4000000000u, 0, 4, 16, 0};
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"IEEE float", outtest::FloatRecord(44100, 2)},
        {"no channels", MemoryStream::RecordOf(no_channels)},
        {"absurd rate", MemoryStream::RecordOf(absurd_rate)},
    };
    for (const auto& [name, record] : cases) {
        SCOPED_TRACE(name);
        auto stream = com::Make<MemoryStream>(record, std::vector<uint8_t>(4096, 0));
        PCMPreparator pcm;
        for (bool force16 : {false, true}) EXPECT_FALSE(pcm.InitConversion(stream.get(), nullptr, force16));
        int32_t got = -1;
        EXPECT_FALSE(pcm.GetSamples(nullptr, 100, &got));
        EXPECT_EQ(got, 0);
    }
}

TEST(PCMPreparator, BlocksAreHalfASecondOfOutput) {
    struct SizeCase {
        const char* name;
        std::vector<uint8_t> record;
        int32_t destination, source;
    };
    const std::vector<SizeCase> cases = {
        {"16-bit stereo 44100", outtest::PcmRecord(44100, 2, 16), 88200, 88200},
        {"24-bit stereo 44100", outtest::PcmRecord(44100, 2, 24), 88200, 132300},
        {"8-bit mono 8000", outtest::PcmRecord(8000, 1, 8), 4000, 4000},
        {"16-bit mono 11025 (odd half)", outtest::PcmRecord(11025, 1, 16), 11025, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = StreamOf(c.record, 1);
        PCMPreparator pcm;
        ASSERT_TRUE(pcm.InitConversion(stream.get(), nullptr, false));
        EXPECT_EQ(pcm.DestinationSize(), c.destination);
        if (c.source >= 0) {
            EXPECT_EQ(pcm.SourceSize(), c.source);
        }
        EXPECT_GT(pcm.SourceSize(), 0);
    }
}

TEST(PCMPreparator, ServesARequestFromSeveralBlocksAndCarriesTheReadOffset) {
    auto stream = MemoryStream::Pcm(44100, 2, 16, outtest::CountingStereo16(44100 * 3));
    auto receiver = com::Make<Receiver>();
    PCMPreparator pcm;
    ASSERT_TRUE(pcm.InitConversion(stream.get(), receiver.get(), true));

    std::vector<uint8_t> second(176400);
    int32_t got = 0;
    ASSERT_TRUE(pcm.GetSamples(second.data(), 176400, &got));
    EXPECT_EQ(got, 176400);
    EXPECT_EQ(stream->reads, 2);  // two half-second blocks
    auto frames = outtest::FrameNumbers(second);
    EXPECT_EQ(outtest::FirstBreak(frames, 0, frames.size(), 1), frames.size());

    // Requests that end inside a block continue exactly where they stopped.
    std::vector<uint8_t> part(100000);
    ASSERT_TRUE(pcm.GetSamples(part.data(), 100000, &got));
    EXPECT_EQ(pcm.ReadOffset(), 100000 - 88200);
    std::vector<uint8_t> rest(100000);
    ASSERT_TRUE(pcm.GetSamples(rest.data(), 100000, &got));
    part.insert(part.end(), rest.begin(), rest.end());
    frames = outtest::FrameNumbers(part);
    EXPECT_EQ(outtest::FirstBreak(frames, 0, frames.size(), 44101), frames.size());

    EXPECT_EQ(receiver->blocks, stream->reads);
    EXPECT_EQ(receiver->bytes, int64_t{88200} * stream->reads);
    EXPECT_TRUE(receiver->all_vt_i2);
}

TEST(PCMPreparator, ShortReadsAtOddSizesLoseNothing) {
    // 24-bit frames are 6 bytes: reads of 1001 bytes leave part of a frame
    // behind each time, which must be carried into the next block.
    std::vector<uint8_t> data(48000 * 6 * 2);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
    auto whole = com::Make<MemoryStream>(outtest::PcmRecord(48000, 2, 24), data);
    auto chopped = com::Make<MemoryStream>(outtest::PcmRecord(48000, 2, 24), data);
    chopped->SetMaxRead(1001);

    PCMPreparator a, b;
    ASSERT_TRUE(a.InitConversion(whole.get(), nullptr, false));
    ASSERT_TRUE(b.InitConversion(chopped.get(), nullptr, false));
    const auto expected = DrainAll(a, 176400);
    const auto actual = DrainAll(b, 176400);
    EXPECT_EQ(expected.size(), size_t{48000} * 4 * 2);
    EXPECT_EQ(actual, expected);
}

TEST(PCMPreparator, AFailingReadDeliversItsBytesThenStops) {
    auto stream = MemoryStream::Pcm(44100, 2, 16, outtest::CountingStereo16(44100));
    stream->StopAt(1000, STREAM_READ_ERROR);
    auto receiver = com::Make<Receiver>();
    PCMPreparator pcm;
    ASSERT_TRUE(pcm.InitConversion(stream.get(), receiver.get(), true));

    std::vector<uint8_t> out(176400, 0xAA);
    int32_t got = 0;
    ASSERT_TRUE(pcm.GetSamples(out.data(), 176400, &got));
    EXPECT_EQ(got, 1000);
    EXPECT_TRUE(pcm.EndOfStream());
    EXPECT_EQ(receiver->bytes, 1000);
    EXPECT_EQ(receiver->blocks, 1);
    auto frames = outtest::FrameNumbers(std::vector<uint8_t>(out.begin(), out.begin() + 1000));
    EXPECT_EQ(outtest::FirstBreak(frames, 0, frames.size(), 1), frames.size());

    const int reads = stream->reads;
    ASSERT_TRUE(pcm.GetSamples(out.data(), 176400, &got));
    EXPECT_EQ(got, 0);
    EXPECT_EQ(stream->reads, reads);
}

TEST(PCMPreparator, EightBitOutputNeverReachesTheReceiver) {
    for (const auto& record : {outtest::PcmRecord(8000, 1, 8), outtest::ImaAdpcmRecord(22050, 1)}) {
        auto stream = StreamOf(record, 2);
        auto receiver = com::Make<Receiver>();
        PCMPreparator pcm;
        ASSERT_TRUE(pcm.InitConversion(stream.get(), receiver.get(), false));
        ASSERT_EQ(pcm.OutputBitsPerSample(), 8);
        EXPECT_GT(DrainAll(pcm, 10000).size(), 0u);
        EXPECT_EQ(receiver->blocks, 0);
    }
}

TEST(PCMPreparator, ADecoderThatNeverDeliversEndsTheData) {
    auto stream = MemoryStream::Pcm(44100, 2, 16, std::vector<uint8_t>(176400, 0));
    stream->SetStalled(true);
    PCMPreparator pcm;
    ASSERT_TRUE(pcm.InitConversion(stream.get(), nullptr, true));
    std::vector<uint8_t> out(176400);
    int32_t got = -1;
    ASSERT_TRUE(pcm.GetSamples(out.data(), 176400, &got));
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(pcm.EndOfStream());
}

TEST(PCMPreparator, ResetStartsOverAtTheStreamsNewPlace) {
    auto stream = MemoryStream::Pcm(44100, 2, 16, outtest::CountingStereo16(44100 * 2));
    PCMPreparator pcm;
    ASSERT_TRUE(pcm.InitConversion(stream.get(), nullptr, true));
    auto all = DrainAll(pcm, 50000);
    EXPECT_EQ(all.size(), size_t{176400} * 2);
    EXPECT_TRUE(pcm.EndOfStream());

    SEEK_MODE seconds = SEEK_SECONDS;
    STREAM_ERR sought;
    stream->SeekTo(1, &seconds, &sought);
    pcm.ResetACM();
    EXPECT_FALSE(pcm.EndOfStream());
    EXPECT_EQ(pcm.DestinationSize(), 88200);
    std::vector<uint8_t> out(4000);
    int32_t got = 0;
    ASSERT_TRUE(pcm.GetSamples(out.data(), 4000, &got));
    ASSERT_EQ(got, 4000);
    EXPECT_EQ(outtest::FrameNumbers(out).front(), 44101u);
}

TEST(PCMPreparator, CloseForgetsTheConversion) {
    auto stream = MemoryStream::Pcm(44100, 2, 16, outtest::CountingStereo16(44100));
    PCMPreparator pcm;
    int32_t got = -1;
    EXPECT_FALSE(pcm.GetSamples(nullptr, 10, &got));
    ASSERT_TRUE(pcm.InitConversion(stream.get(), nullptr, true));
    EXPECT_TRUE(pcm.CloseConverter());
    EXPECT_FALSE(pcm.IsOpen());
    EXPECT_EQ(pcm.DestinationSize(), 0);
    EXPECT_EQ(pcm.SourceSize(), 0);
    EXPECT_FALSE(pcm.GetSamples(nullptr, 10, &got));
    pcm.ResetACM();  // nothing to reopen
    EXPECT_FALSE(pcm.IsOpen());
}

}  // namespace

namespace {

// A low bit rate MP3 holds more audio in the source block the record's byte
// rate asks for than half a second of output: the leftover grows over the
// file, and the end of the data must drain all of it, not one block.
TEST(PCMPreparator, TheEndDrainsEverythingTheCodecHolds) {
    if (!testmedia::HaveTool("lame") || !testmedia::HaveTool("sox") || !testmedia::HaveTool("mpg123"))
        GTEST_SKIP() << "needs sox, lame and mpg123";
    testmedia::TempDir dir;
    const std::string wav = dir.File("in.wav"), mp3 = dir.File("in.mp3");
    ASSERT_EQ(testmedia::Run("sox -n -r 8000 -c 1 -b 16 " + wav + " synth 12 sine 300-900"), 0);
    ASSERT_EQ(testmedia::Run("lame --quiet -b 8 --resample 8 " + wav + " " + mp3), 0);
    std::string pcm_text = testmedia::Capture("mpg123 -q --no-gapless -s " + mp3);
    std::vector<uint8_t> reference(pcm_text.begin(), pcm_text.end());
    ASSERT_GT(reference.size(), 100000u);
    auto bytes = testmedia::ReadAll(mp3);

    auto stream = com::Make<MemoryStream>(outtest::Mp3Record(8000, 1), bytes);
    stream->StopAt(bytes.size(), STREAM_END_OF_STREAM);  // the last bytes come with the end, as a file's do
    auto receiver = com::Make<Receiver>();
    PCMPreparator pcm;
    ASSERT_TRUE(pcm.InitConversion(stream.get(), receiver.get(), true));
    auto decoded = DrainAll(pcm, 16000);
    ASSERT_GE(decoded.size(), reference.size());
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), decoded.begin()));
}

}  // namespace
