// Real WAV files written by sox in every format the conversion streams take,
// converted block by block as the output does it, and compared byte for byte
// with sox's and ffmpeg's own decoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AcmTestSupport.hpp"

namespace acm_test {
namespace {

using namespace acm;

// sox widens, copies and decodes exactly, but rounds when it narrows;
// ffmpeg keeps the top bits when it narrows, as these converters do. sox's
// ADPCM decoders are the platform's algorithms (IMA: the difference summed
// from shifted steps; Microsoft: the prediction shifted right by 8), while
// ffmpeg multiplies and divides there and differs in the last bit; so ADPCM
// to 8 bits is sox's decoding narrowed by ffmpeg.
enum class Reference { kSox16, kSoxU8, kFfmpeg16, kFfmpegU8, kSoxThenFfmpegU8 };

struct WavCase {
    const char* name;
    const char* encoding;  // sox -e argument, or "" for its default
    uint16_t bits;         // sox -b argument
    uint16_t channels;
    uint32_t rate;
    uint16_t out_bits;
    std::vector<Reference> references;
    uint16_t expected_tag;
    bool make_plain = false;  // rewrite an EXTENSIBLE record as tag 1
};

std::string ReferenceCommand(Reference reference, const std::string& in, const std::string& out,
                             uint32_t rate, uint16_t channels) {
    switch (reference) {
        case Reference::kSox16:
            return "sox '" + in + "' -b 16 -e signed-integer -t raw '" + out + "'";
        case Reference::kSoxU8:
            return "sox '" + in + "' -b 8 -e unsigned-integer -t raw '" + out + "'";
        case Reference::kFfmpeg16:
            return "ffmpeg -nostdin -v error -y -i '" + in + "' -f s16le '" + out + "'";
        case Reference::kFfmpegU8:
            return "ffmpeg -nostdin -v error -y -i '" + in + "' -f u8 '" + out + "'";
        case Reference::kSoxThenFfmpegU8:
            return "sox '" + in + "' -b 16 -e signed-integer -t raw '" + out +
                   ".s16' && ffmpeg -nostdin -v error -y " + "-f s16le -ar " + std::to_string(rate) +
                   " -ac " + std::to_string(channels) + " -i '" + out + ".s16' -f u8 '" + out + "'";
    }
    return "false";
}

const char* ReferenceName(Reference reference) {
    switch (reference) {
        case Reference::kSox16:
            return "sox s16";
        case Reference::kSoxU8:
            return "sox u8";
        case Reference::kFfmpeg16:
            return "ffmpeg s16";
        case Reference::kFfmpegU8:
            return "ffmpeg u8";
        case Reference::kSoxThenFfmpegU8:
            return "sox s16 narrowed by ffmpeg";
    }
    return "";
}

void MakePlain(WavFile& wav) {
    auto* f = reinterpret_cast<WAVEFORMATEX*>(wav.format.data());
    f->wFormatTag = mmio::WAVE_FORMAT_PCM;
    f->cbSize = 0;
}

void PrintTo(const WavCase& c, std::ostream* os) { *os << c.name; }

class WavConversion : public testing::TestWithParam<WavCase> {};

TEST_P(WavConversion, MatchesReferenceDecoders) {
    const WavCase& c = GetParam();
    TempDir dir;
    const std::string in = dir / "in.wav";
    std::string make = "sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -b " +
                       std::to_string(c.bits) + (*c.encoding ? std::string(" -e ") + c.encoding : "") + " '" +
                       in + "' synth 0.6 sine 100-7000 whitenoise sine 440 vol 0.9 2>/dev/null";
    ASSERT_TRUE(RunTool(make)) << make;
    WavFile wav;
    ASSERT_TRUE(ParseWav(ReadBytes(in), wav));
    ASSERT_EQ(wav.Format()->wFormatTag, c.expected_tag);
    if (c.make_plain) MakePlain(wav);

    const FeedResult got = ConvertLikeEngine(wav.Format(), c.out_bits, wav.data);
    ASSERT_EQ(got.open_result, MMSYSERR_NOERROR);
    ASSERT_EQ(got.error, MMSYSERR_NOERROR);
    EXPECT_GT(got.conversions, 1u);  // the data spans several half-second blocks
    for (Reference reference : c.references) {
        const std::string out = dir / "ref.raw";
        ASSERT_TRUE(RunTool(ReferenceCommand(reference, in, out, c.rate, c.channels)));
        const Bytes expected = ReadBytes(out);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(got.pcm.size(), expected.size()) << ReferenceName(reference);
        EXPECT_EQ(FirstDifference(got.pcm, expected), -1) << ReferenceName(reference);
    }
}

using R = Reference;
constexpr uint16_t kPcm = mmio::WAVE_FORMAT_PCM, kExt = mmio::WAVE_FORMAT_EXTENSIBLE;

INSTANTIATE_TEST_SUITE_P(
    Formats, WavConversion,
    testing::Values(WavCase{"Pcm8Mono8kTo8", "", 8, 1, 8000, 8, {R::kSoxU8}, kPcm},
                    WavCase{"Pcm8Mono8kTo16", "", 8, 1, 8000, 16, {R::kSox16}, kPcm},
                    WavCase{"Pcm8Stereo22kTo8", "", 8, 2, 22050, 8, {R::kSoxU8}, kPcm},
                    WavCase{"Pcm8Stereo22kTo16", "", 8, 2, 22050, 16, {R::kSox16}, kPcm},
                    WavCase{"Pcm16Mono11kTo16", "", 16, 1, 11025, 16, {R::kSox16}, kPcm},
                    WavCase{"Pcm16Mono11kTo8", "", 16, 1, 11025, 8, {R::kFfmpegU8}, kPcm},
                    WavCase{"Pcm16Stereo44kTo16", "", 16, 2, 44100, 16, {R::kSox16}, kPcm},
                    WavCase{"Pcm16SixChannels48kExtensible", "", 16, 6, 48000, 16, {R::kSox16}, kExt},
                    WavCase{"Pcm24Stereo96kExtensible", "", 24, 2, 96000, 16, {R::kFfmpeg16}, kExt},
                    WavCase{"Pcm24Stereo96kPlain", "", 24, 2, 96000, 16, {R::kFfmpeg16}, kExt, true},
                    WavCase{"Pcm24Stereo96kTo8", "", 24, 2, 96000, 8, {R::kFfmpegU8}, kExt},
                    WavCase{"Pcm24Mono32kExtensible", "", 24, 1, 32000, 16, {R::kFfmpeg16}, kExt},
                    WavCase{"Pcm32Stereo44kExtensible", "", 32, 2, 44100, 16, {R::kFfmpeg16}, kExt},
                    WavCase{"Pcm32Mono8kPlain", "", 32, 1, 8000, 16, {R::kFfmpeg16}, kExt, true},
                    WavCase{"ImaAdpcmMono8k", "ima-adpcm", 4, 1, 8000, 16, {R::kSox16}, 0x11},
                    WavCase{"ImaAdpcmStereo22k", "ima-adpcm", 4, 2, 22050, 16, {R::kSox16}, 0x11},
                    WavCase{"ImaAdpcmStereo44k", "ima-adpcm", 4, 2, 44100, 16, {R::kSox16}, 0x11},
                    WavCase{"ImaAdpcmStereo44kTo8", "ima-adpcm", 4, 2, 44100, 8, {R::kSoxThenFfmpegU8}, 0x11},
                    WavCase{"MsAdpcmMono11k", "ms-adpcm", 4, 1, 11025, 16, {R::kSox16}, 0x2},
                    WavCase{"MsAdpcmStereo44k", "ms-adpcm", 4, 2, 44100, 16, {R::kSox16}, 0x2},
                    WavCase{"MsAdpcmStereo48kTo8", "ms-adpcm", 4, 2, 48000, 8, {R::kSoxThenFfmpegU8}, 0x2},
                    WavCase{"ALawMono8k", "a-law", 8, 1, 8000, 16, {R::kSox16, R::kFfmpeg16}, 0x6},
                    WavCase{"ALawStereo16kTo8", "a-law", 8, 2, 16000, 8, {R::kFfmpegU8}, 0x6},
                    WavCase{"MuLawMono8k", "u-law", 8, 1, 8000, 16, {R::kSox16, R::kFfmpeg16}, 0x7},
                    WavCase{"MuLawStereo16kTo8", "u-law", 8, 2, 16000, 8, {R::kFfmpegU8}, 0x7}),
    [](const testing::TestParamInfo<WavCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace acm_test

namespace acm_test {
namespace {

using namespace acm;

struct BlockCase {
    const char* name;
    const char* encoding;
    uint16_t channels;
    uint32_t rate;
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class BlockEdges : public testing::TestWithParam<BlockCase> {
protected:
    void SetUp() override {
        const BlockCase& c = GetParam();
        in_ = dir_ / "in.wav";
        ASSERT_TRUE(RunTool("sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) +
                            " -e " + c.encoding + " '" + in_ +
                            "' synth 0.6 sine 100-7000 whitenoise vol 0.9 2>/dev/null"));
        ASSERT_TRUE(ParseWav(ReadBytes(in_), wav_));
    }

    Bytes SoxDecoding(const std::string& path) {
        const std::string out = dir_ / "ref.raw";
        if (!RunTool("sox '" + path + "' -b 16 -e signed-integer -t raw '" + out + "'")) return {};
        return ReadBytes(out);
    }

    // The same file with its data chunk cut `cut` bytes short.
    std::string Truncated(uint32_t cut) {
        Bytes file = ReadBytes(in_);
        const auto data_at = static_cast<size_t>(
            std::search(file.begin(), file.end(), std::begin("data"), std::end("data") - 1) - file.begin());
        const auto size = static_cast<uint32_t>(wav_.data.size() - cut);
        for (int i = 0; i < 4; ++i) file[data_at + 4 + i] = static_cast<uint8_t>(size >> (8 * i));
        file.resize(data_at + 8 + size);
        const uint32_t riff = static_cast<uint32_t>(file.size() - 8);
        for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
        const std::string path = dir_ / "cut.wav";
        WriteBytes(path, file);
        return path;
    }

    TempDir dir_;
    std::string in_;
    WavFile wav_;
};

// A destination smaller than one block's samples: the rest of the block
// waits inside the stream and nothing is lost.
TEST_P(BlockEdges, DestinationSmallerThanABlock) {
    FeedPlan plan;
    plan.dst_block = 100 * GetParam().channels;
    const FeedResult got = ConvertLikeEngine(wav_.Format(), 16, wav_.data, plan);
    ASSERT_EQ(got.error, MMSYSERR_NOERROR);
    EXPECT_FALSE(got.overran);
    EXPECT_EQ(FirstDifference(got.pcm, SoxDecoding(in_)), -1);
}

// Source blocks that end inside an ADPCM block: the partial block is left
// unconsumed and handed in again with the rest of it.
TEST_P(BlockEdges, PartialBlocksCarryOver) {
    FeedPlan plan;
    plan.src_block = wav_.Format()->nBlockAlign * 2 + 37;
    const FeedResult got = ConvertLikeEngine(wav_.Format(), 16, wav_.data, plan);
    ASSERT_EQ(got.error, MMSYSERR_NOERROR);
    EXPECT_GT(got.largest_leftover, 0u);
    EXPECT_EQ(FirstDifference(got.pcm, SoxDecoding(in_)), -1);
}

// A file whose last block is cut short: with the END flag the samples that
// part holds are decoded, as sox does.
TEST_P(BlockEdges, PartialLastBlockIsDecodedAtTheEnd) {
    for (const uint32_t cut : {77u, 150u}) {
        const std::string path = Truncated(cut);
        WavFile cut_wav;
        ASSERT_TRUE(ParseWav(ReadBytes(path), cut_wav));
        const FeedResult got = ConvertLikeEngine(cut_wav.Format(), 16, cut_wav.data);
        ASSERT_EQ(got.error, MMSYSERR_NOERROR);
        const Bytes expected = SoxDecoding(path);
        EXPECT_EQ(got.pcm.size(), expected.size()) << "cut " << cut;
        EXPECT_EQ(FirstDifference(got.pcm, expected), -1) << "cut " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Adpcm, BlockEdges,
    testing::Values(BlockCase{"ImaMono", "ima-adpcm", 1, 8000}, BlockCase{"ImaStereo", "ima-adpcm", 2, 22050},
                    BlockCase{"MsMono", "ms-adpcm", 1, 11025}, BlockCase{"MsStereo", "ms-adpcm", 2, 22050}),
    [](const testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace acm_test
