// The calls themselves: which records open, what acmStreamSize answers, and
// how handles, headers and flags are checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AcmTestSupport.hpp"

namespace acm_test {
namespace {

using namespace acm;

// A wave format record followed by its extra bytes; cbSize is the extra
// byte count unless a test sets it on purpose.
struct Record {
    // The header's bytes followed by the extra words. The byte vector owns the storage that Get
    // and Fields reinterpret.
    Bytes bytes;
    const WAVEFORMATEX* Get() const { return reinterpret_cast<const WAVEFORMATEX*>(bytes.data()); }
    // Writable view, used by With to damage single header fields after the record is built.
    WAVEFORMATEX* Fields() { return reinterpret_cast<WAVEFORMATEX*>(bytes.data()); }
};

Record MakeRecord(WAVEFORMATEX fields, const std::vector<int>& extra_words = {}) {
    Record r;
    // cbSize is set from the word count here, so a test that wants a wrong cbSize must change it
    // afterwards with With.
    fields.cbSize = static_cast<uint16_t>(extra_words.size() * 2);
    const auto* p = reinterpret_cast<const uint8_t*>(&fields);
    r.bytes.assign(p, p + sizeof fields);
    // Each extra word is stored little-endian, low byte first. A negative coefficient such as -256
    // becomes 0x00 then 0xFF.
    for (const int word : extra_words) {
        r.bytes.push_back(static_cast<uint8_t>(word));
        r.bytes.push_back(static_cast<uint8_t>(word >> 8));
    }
    return r;
}

Record Pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
    return MakeRecord(PcmFormat(channels, rate, bits));
}
Record Ima(uint16_t channels, uint16_t block_align, int samples_per_block) {
    // One extra word, the samples per block. For a mono 256-byte block, 505 is the most it
    // accepts: one sample in the 4-byte header plus two per byte of the remaining 252.
    return MakeRecord({0x11, channels, 8000, 4055, block_align, 4, 0}, {samples_per_block});
}
// Fourteen values, stored as seven pairs, which matches the default count of 7 in MsAdpcm.
const std::vector<int> kMsCoefficients = {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232};
Record MsAdpcm(uint16_t channels, uint16_t block_align, int samples_per_block, int count = 7) {
    // Extra bytes are the samples per block, the pair count and then all fourteen coefficient
    // words: 16 words, so cbSize is 32. The count can be set to disagree with the seven pairs
    // actually stored.
    std::vector<int> extra = {samples_per_block, count};
    extra.insert(extra.end(), kMsCoefficients.begin(), kMsCoefficients.end());
    return MakeRecord({0x2, channels, 8000, 4096, block_align, 4, 0}, extra);
}
Record G711(uint16_t tag, uint16_t channels) {
    // One byte per sample, so the block align equals the channel count and the bytes per second
    // are 8000 per channel.
    return MakeRecord({tag, channels, 8000, 8000u * channels, channels, 8, 0});
}
Record Mp3(uint16_t channels, uint32_t rate, uint32_t avg_bytes_per_sec = 16384) {
    return Record{Mp3Record(channels, rate, avg_bytes_per_sec)};
}
// sox's layout: valid bits, channel mask, subformat GUID (first word names it).
Record Extensible(uint16_t channels, uint16_t bits, int valid_bits, int subformat) {
    // Frame size in bytes; for example 2 channels × 24 bits / 8 = 6, so 264600 bytes per second at
    // 44100 Hz.
    const auto align = static_cast<uint16_t>(channels * bits / 8);
    // Eleven extra words: valid bits, the channel mask as two words, then eight words of
    // subformat. That gives cbSize 22, which ExtensibleExtraTooShort cuts down to 10.
    return MakeRecord({0xFFFE, channels, 44100, 44100u * align, align, bits, 0},
                      {valid_bits, 3, 0, subformat, 0, 0, 0x10, 0x80, 0xAA00, 0x3800, 0x719B});
}

MMRESULT TryOpen(const Record& src, uint16_t out_bits, HACMSTREAM* stream = nullptr) {
    // The destination is always PCM with the source's channels and rate; only the bit depth
    // varies.
    const WAVEFORMATEX out = PcmFormat(src.Get()->nChannels, src.Get()->nSamplesPerSec, out_bits);
    // Starts as a non-null value so that a failed open must actively write null for the check
    // below to pass; a handle that started as null would pass it without the call doing anything.
    HACMSTREAM local = reinterpret_cast<HACMSTREAM>(uintptr_t{1});
    HACMSTREAM* target = stream ? stream : &local;
    const MMRESULT result = acmStreamOpen(target, nullptr, src.Get(), &out, nullptr, 0, 0, 0);
    if (result != MMSYSERR_NOERROR) {
        EXPECT_EQ(*target, nullptr);  // a failed open hands back no handle
    } else if (!stream) {
        acmStreamClose(local, 0);
    }
    return result;
}

struct OpenCase {
    const char* name;
    Record record;
    uint16_t out_bits;
    MMRESULT expected;
};

// Makes gtest print the case name instead of dumping the record's bytes when a case fails.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class Open : public testing::TestWithParam<OpenCase> {};

TEST_P(Open, Result) { EXPECT_EQ(TryOpen(GetParam().record, GetParam().out_bits), GetParam().expected); }

// Takes the record by value, so the original is left as it was. The lambdas at the call sites
// capture nothing, which lets them convert to this function pointer.
Record With(Record r, void (*change)(WAVEFORMATEX&)) {
    change(*r.Fields());
    return r;
}

// The name generator makes each case show up under its own name, so one refused or accepted record
// can be found and run by itself.
INSTANTIATE_TEST_SUITE_P(
    Records, Open,
    testing::Values(
        // Every family opens to 16 bits, and all but MPEG layer 3 to 8 bits.
        OpenCase{"Pcm16", Pcm(2, 44100, 16), 16, MMSYSERR_NOERROR},
        OpenCase{"Pcm8To8", Pcm(1, 8000, 8), 8, MMSYSERR_NOERROR},
        OpenCase{"Pcm32To8", Pcm(2, 96000, 32), 8, MMSYSERR_NOERROR},
        OpenCase{"ExtensiblePcm24", Extensible(2, 24, 24, 1), 16, MMSYSERR_NOERROR},
        OpenCase{"ExtensiblePcm20In24", Extensible(2, 24, 20, 1), 16, MMSYSERR_NOERROR},
        OpenCase{"Ima", Ima(1, 256, 505), 8, MMSYSERR_NOERROR},
        OpenCase{"MsAdpcm", MsAdpcm(2, 512, 500), 8, MMSYSERR_NOERROR},
        OpenCase{"ALaw", G711(6, 1), 8, MMSYSERR_NOERROR},
        OpenCase{"MuLaw", G711(7, 2), 16, MMSYSERR_NOERROR},
        OpenCase{"Mp3", Mp3(2, 44100), 16, MMSYSERR_NOERROR},
        OpenCase{"Mp3Mpeg25Mono", Mp3(1, 8000), 16, MMSYSERR_NOERROR},
        // Formats with no converter here.
        OpenCase{"Mp3To8Bits", Mp3(2, 44100), 8, ACMERR_NOTPOSSIBLE},
        OpenCase{"Float", MakeRecord({3, 2, 44100, 352800, 8, 32, 0}), 16, ACMERR_NOTPOSSIBLE},
        OpenCase{"ExtensibleFloat", Extensible(2, 32, 32, 3), 16, ACMERR_NOTPOSSIBLE},
        OpenCase{"Wma", MakeRecord({0x161, 2, 44100, 16000, 2230, 16, 0}, {0, 0, 0, 0, 0}), 16,
                 ACMERR_NOTPOSSIBLE},
        OpenCase{"MpegLayer2",
                 MakeRecord({0x50, 2, 44100, 24000, 1, 0, 0}, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 16,
                 ACMERR_NOTPOSSIBLE},
        OpenCase{"Gsm610", MakeRecord({0x31, 1, 8000, 1625, 65, 0, 0}, {320}), 16, ACMERR_NOTPOSSIBLE},
        OpenCase{"Pcm12Bits", MakeRecord({1, 2, 44100, 176400, 4, 12, 0}), 16, ACMERR_NOTPOSSIBLE},
        // Damaged and hostile records are refused, never followed.
        OpenCase{"ZeroChannels", With(Pcm(2, 44100, 16), [](WAVEFORMATEX& f) { f.nChannels = 0; }), 16,
                 ACMERR_NOTPOSSIBLE},
        OpenCase{"NineChannels", Pcm(9, 44100, 16), 16, ACMERR_NOTPOSSIBLE},
        OpenCase{"ZeroRate", Pcm(2, 0, 16), 16, ACMERR_NOTPOSSIBLE},
        OpenCase{"AbsurdRate", Pcm(1, 50000000, 16), 16, ACMERR_NOTPOSSIBLE},
        OpenCase{"ZeroBlockAlign", With(Pcm(2, 44100, 16), [](WAVEFORMATEX& f) { f.nBlockAlign = 0; }), 16,
                 ACMERR_NOTPOSSIBLE},
        OpenCase{"PcmBlockAlignInconsistent",
                 With(Pcm(2, 44100, 16), [](WAVEFORMATEX& f) { f.nBlockAlign = 3; }), 16, ACMERR_NOTPOSSIBLE},
        OpenCase{"PcmHugeExtraSizeIsIgnored",
                 With(Pcm(2, 44100, 16), [](WAVEFORMATEX& f) { f.cbSize = 0xFFFF; }), 16, MMSYSERR_NOERROR},
        OpenCase{"ExtensibleExtraTooShort",
                 With(Extensible(2, 24, 24, 1), [](WAVEFORMATEX& f) { f.cbSize = 10; }), 16,
                 ACMERR_NOTPOSSIBLE},
        OpenCase{"ExtensibleValidBitsAboveContainer", Extensible(2, 24, 32, 1), 16, ACMERR_NOTPOSSIBLE},
        OpenCase{"ImaWithoutExtraBytes", With(Ima(1, 256, 505), [](WAVEFORMATEX& f) { f.cbSize = 0; }), 16,
                 ACMERR_NOTPOSSIBLE},
        OpenCase{"ImaBlockAlignOffGrid", Ima(2, 258, 505), 16, ACMERR_NOTPOSSIBLE},
        OpenCase{"ImaBlockAlignZero", Ima(1, 0, 505), 16, ACMERR_NOTPOSSIBLE},
        OpenCase{"ImaZeroSamplesPerBlock", Ima(1, 256, 0), 16, ACMERR_NOTPOSSIBLE},
        OpenCase{"ImaMoreSamplesThanTheBlockHolds", Ima(1, 256, 506), 16, ACMERR_NOTPOSSIBLE},
        OpenCase{"ImaThreeBits", With(Ima(1, 256, 505), [](WAVEFORMATEX& f) { f.wBitsPerSample = 3; }), 16,
                 ACMERR_NOTPOSSIBLE},
        OpenCase{"MsAdpcmCoefficientsCutShort",
                 With(MsAdpcm(1, 256, 500), [](WAVEFORMATEX& f) { f.cbSize = 20; }), 16, ACMERR_NOTPOSSIBLE},
        OpenCase{"MsAdpcmNoCoefficients", MsAdpcm(1, 256, 500, 0), 16, ACMERR_NOTPOSSIBLE},
        OpenCase{"MsAdpcmCoefficientCountAbsurd",
                 With(MsAdpcm(1, 256, 500, 3000), [](WAVEFORMATEX& f) { f.cbSize = 0xFFFF; }), 16,
                 ACMERR_NOTPOSSIBLE},
        OpenCase{"MsAdpcmBlockBelowItsHeader", MsAdpcm(2, 13, 2), 16, ACMERR_NOTPOSSIBLE},
        OpenCase{"MsAdpcmMoreSamplesThanTheBlockHolds", MsAdpcm(1, 256, 501), 16, ACMERR_NOTPOSSIBLE},
        OpenCase{"G711SixteenBits", With(G711(6, 1), [](WAVEFORMATEX& f) { f.wBitsPerSample = 16; }), 16,
                 ACMERR_NOTPOSSIBLE},
        OpenCase{"G711BlockAlignWrong", With(G711(7, 2), [](WAVEFORMATEX& f) { f.nBlockAlign = 1; }), 16,
                 ACMERR_NOTPOSSIBLE},
        OpenCase{"Mp3OddRate", Mp3(2, 44000), 16, ACMERR_NOTPOSSIBLE},
        OpenCase{"Mp3ThreeChannels", Mp3(3, 44100), 16, ACMERR_NOTPOSSIBLE},
        OpenCase{"Mp3ZeroBytesPerSecond", With(Mp3(2, 44100), [](WAVEFORMATEX& f) { f.nAvgBytesPerSec = 0; }),
                 16, ACMERR_NOTPOSSIBLE}),
    [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

// Changes one field of the destination at a time, so each refusal is tied to that one field and
// every other value stays valid.
TEST(OpenDestination, MustBePcmOfTheSameRateAndChannels) {
    const Record src = Pcm(2, 44100, 16);
    const WAVEFORMATEX good = PcmFormat(2, 44100, 16);
    std::vector<std::pair<const char*, WAVEFORMATEX>> bad = {{"channels", PcmFormat(1, 44100, 16)},
                                                             {"rate", PcmFormat(2, 48000, 16)},
                                                             {"bits", PcmFormat(2, 44100, 24)}};
    WAVEFORMATEX tag = good;
    tag.wFormatTag = 3;
    bad.emplace_back("tag", tag);
    WAVEFORMATEX align = good;
    // Stereo 16-bit needs 4 bytes per frame, so 2 disagrees with the other fields.
    align.nBlockAlign = 2;
    bad.emplace_back("block align", align);
    WAVEFORMATEX rate = good;
    rate.nAvgBytesPerSec = 1000;
    bad.emplace_back("bytes per second", rate);
    for (const auto& [name, dst] : bad) {
        // Starts as null here, so the check below only shows that a failed open leaves it null;
        // TryOpen is the check that the handle is actively cleared.
        HACMSTREAM stream = nullptr;
        EXPECT_EQ(acmStreamOpen(&stream, nullptr, src.Get(), &dst, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE)
            << name;
        EXPECT_EQ(stream, nullptr) << name;
    }
    // Any non-null filter argument is refused, even with a destination that otherwise opens.
    int filter = 0;
    HACMSTREAM stream = nullptr;
    EXPECT_EQ(acmStreamOpen(&stream, nullptr, src.Get(), &good, &filter, 0, 0, 0), ACMERR_NOTPOSSIBLE);
}

TEST(OpenArguments, AreChecked) {
    const Record src = Pcm(2, 44100, 16), unsupported = MakeRecord({3, 2, 44100, 352800, 8, 32, 0});
    const WAVEFORMATEX dst = PcmFormat(2, 44100, 16);
    HACMSTREAM stream = nullptr;
    // Local values of the open flags, named for what these calls test.
    constexpr uint32_t kQuery = 0x1, kAsync = 0x2;
    EXPECT_EQ(acmStreamOpen(nullptr, nullptr, src.Get(), &dst, nullptr, 0, 0, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(acmStreamOpen(&stream, nullptr, nullptr, &dst, nullptr, 0, 0, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(acmStreamOpen(&stream, nullptr, src.Get(), nullptr, nullptr, 0, 0, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(acmStreamOpen(&stream, nullptr, src.Get(), &dst, nullptr, 0, 0, kAsync), MMSYSERR_INVALFLAG);
    // A query says whether the conversion exists without opening it.
    EXPECT_EQ(acmStreamOpen(nullptr, nullptr, src.Get(), &dst, nullptr, 0, 0, kQuery), MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamOpen(nullptr, nullptr, unsupported.Get(), &dst, nullptr, 0, 0, kQuery),
              ACMERR_NOTPOSSIBLE);
}

struct SizeCase {
    const char* name;
    Record record;
    uint16_t out_bits;
    uint32_t flag;
    uint32_t input;
    MMRESULT expected;
    uint32_t output;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class Size : public testing::TestWithParam<SizeCase> {};

TEST_P(Size, Answer) {
    // The stream is held by this test so it can be asked for sizes; it is closed at the end by
    // hand.
    const SizeCase& c = GetParam();
    HACMSTREAM stream = nullptr;
    ASSERT_EQ(TryOpen(c.record, c.out_bits, &stream), MMSYSERR_NOERROR);
    uint32_t output = 0;
    EXPECT_EQ(acmStreamSize(stream, c.input, &output, c.flag), c.expected);
    // Failing cases leave the output unchecked, because nothing is promised about it on error.
    if (c.expected == MMSYSERR_NOERROR) {
        EXPECT_EQ(output, c.output);
    }
    acmStreamClose(stream, 0);
}

// With kDst the input is a destination size and the answer is the source size that fills it; with
// kSrc it is the other way round. For example, Pcm16To8 with kSrc turns 1000 source bytes (250
// frames) into 500 destination bytes.
constexpr uint32_t kDst = ACM_STREAMSIZEF_DESTINATION, kSrc = ACM_STREAMSIZEF_SOURCE;

// Worked numbers: Pcm24To16 asks for 192000 destination bytes, which is 48000 frames, needing
// 288000 source bytes at 6 bytes a frame. MuLawTo16 asks for 32000 destination bytes, which is
// 8000 stereo frames, needing 16000 source bytes. ImaHalfSecond asks for 8000 destination bytes,
// which is 4000 frames; that holds 7 whole blocks of 505, so 7 × 256 source bytes. ImaSource: 1000
// bytes hold 3 blocks, so 3 × 505 frames × 2 bytes. MsAdpcmHalfSecondTo8: 4000 frames hold 8
// blocks of 500, so 2048 bytes. Mp3HalfSecond: 88200 bytes is half a second, so half of 16384.
// ImaDestinationBelowOneBlock answers a whole block even when less than one fits.
INSTANTIATE_TEST_SUITE_P(
    Streams, Size,
    testing::Values(
        SizeCase{"PcmHalfSecond", Pcm(2, 44100, 16), 16, kDst, 88200, MMSYSERR_NOERROR, 88200},
        SizeCase{"PcmSourceWholeFrames", Pcm(2, 44100, 16), 16, kSrc, 1001, MMSYSERR_NOERROR, 1000},
        SizeCase{"Pcm24To16", Pcm(2, 96000, 24), 16, kDst, 192000, MMSYSERR_NOERROR, 288000},
        SizeCase{"Pcm8To16", Pcm(1, 8000, 8), 16, kDst, 8000, MMSYSERR_NOERROR, 4000},
        SizeCase{"Pcm16To8", Pcm(2, 44100, 16), 8, kSrc, 1000, MMSYSERR_NOERROR, 500},
        SizeCase{"PcmBelowOneFrame", Pcm(2, 44100, 16), 16, kDst, 3, ACMERR_NOTPOSSIBLE, 0},
        SizeCase{"PcmZero", Pcm(2, 44100, 16), 16, kSrc, 0, ACMERR_NOTPOSSIBLE, 0},
        // Whole blocks: 4000 frames hold seven blocks of 505.
        SizeCase{"ImaHalfSecond", Ima(1, 256, 505), 16, kDst, 8000, MMSYSERR_NOERROR, 7 * 256},
        SizeCase{"ImaSource", Ima(1, 256, 505), 16, kSrc, 1000, MMSYSERR_NOERROR, 3 * 505 * 2},
        SizeCase{"ImaSourceBelowOneBlock", Ima(1, 256, 505), 16, kSrc, 255, ACMERR_NOTPOSSIBLE, 0},
        SizeCase{"ImaDestinationBelowOneBlock", Ima(1, 256, 505), 16, kDst, 100, MMSYSERR_NOERROR, 256},
        SizeCase{"MsAdpcmHalfSecondTo8", MsAdpcm(1, 256, 500), 8, kDst, 4000, MMSYSERR_NOERROR, 8 * 256},
        SizeCase{"ALawTo8", G711(6, 1), 8, kDst, 4000, MMSYSERR_NOERROR, 4000},
        SizeCase{"MuLawTo16", G711(7, 2), 16, kDst, 32000, MMSYSERR_NOERROR, 16000},
        // MPEG layer 3 answers from the record's 16384 bytes per second.
        SizeCase{"Mp3HalfSecond", Mp3(2, 44100), 16, kDst, 88200, MMSYSERR_NOERROR, 8192},
        SizeCase{"Mp3HalfSecondAt8k", Mp3(1, 8000), 16, kDst, 8000, MMSYSERR_NOERROR, 8192},
        SizeCase{"Mp3Source", Mp3(2, 44100), 16, kSrc, 8192, MMSYSERR_NOERROR, 88200},
        // A byte rate of almost nothing still gets blocks of a whole frame of the longest kind.
        SizeCase{"Mp3TinyByteRate", Mp3(2, 44100, 1), 16, kDst, 88200, MMSYSERR_NOERROR, 1441},
        SizeCase{"Mp3LowByteRate", Mp3(1, 8000, 1000), 16, kDst, 8000, MMSYSERR_NOERROR, 1441},
        SizeCase{"UnknownFlag", Pcm(2, 44100, 16), 16, 2, 1000, MMSYSERR_INVALFLAG, 0}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// A stream on 16-bit stereo PCM with one header, for the calls' checks.
class Calls : public testing::Test {
protected:
    // Every Calls test starts from an open, working stream; if the open fails the test stops
    // before using it.
    void SetUp() override {
        ASSERT_EQ(TryOpen(Pcm(2, 44100, 16), 16, &stream_), MMSYSERR_NOERROR);
        // cbStruct is checked by prepare, so it is set to this build's full header size.
        header_.cbStruct = sizeof header_;
        header_.pbSrc = src_.data();
        header_.cbSrcLength = static_cast<uint32_t>(src_.size());
        header_.pbDst = dst_.data();
        header_.cbDstLength = static_cast<uint32_t>(dst_.size());
    }
    void TearDown() override {
        if (stream_) acmStreamClose(stream_, 0);
    }

    HACMSTREAM stream_ = nullptr;
    // 1002 source bytes are 250 whole stereo 16-bit frames plus 2 left over. The 4000-byte
    // destination is large enough that only the source limits a conversion.
    Bytes src_ = Bytes(1002, 0x11), dst_ = Bytes(4000);
    ACMSTREAMHEADER header_{};
};

TEST_F(Calls, ClosedAndMadeUpHandlesAreRefused) {
    // The handle is closed first and stream_ is cleared, so TearDown does not close it a second
    // time.
    HACMSTREAM closed = stream_;
    ASSERT_EQ(acmStreamClose(closed, 0), MMSYSERR_NOERROR);
    stream_ = nullptr;
    // A closed handle, a null handle and a value that was never returned must all be told apart
    // from a live stream. Closing them again must be refused too.
    for (HACMSTREAM handle : {closed, HACMSTREAM{}, reinterpret_cast<HACMSTREAM>(uintptr_t{0x123456})}) {
        uint32_t size = 0;
        EXPECT_EQ(acmStreamSize(handle, 100, &size, kDst), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(acmStreamPrepareHeader(handle, &header_, 0), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(acmStreamConvert(handle, &header_, 0), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(acmStreamUnprepareHeader(handle, &header_, 0), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(acmStreamClose(handle, 0), MMSYSERR_INVALHANDLE);
    }
}

TEST_F(Calls, HeaderGoesThroughPrepareConvertUnprepare) {
    // The header has not been prepared yet, so conversion is refused.
    EXPECT_EQ(acmStreamConvert(stream_, &header_, 0), ACMERR_UNPREPARED);
    ASSERT_EQ(acmStreamPrepareHeader(stream_, &header_, 0), MMSYSERR_NOERROR);
    EXPECT_TRUE(header_.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED);
    EXPECT_FALSE(header_.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE);
    // With block alignment, only whole frames are used: 1000 of the 1002 bytes. The output is 1000
    // bytes because 16-bit to 16-bit keeps the size.
    ASSERT_EQ(acmStreamConvert(stream_, &header_, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
    EXPECT_TRUE(header_.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE);
    EXPECT_EQ(header_.cbSrcLengthUsed, 1000u);  // the odd two bytes are half a frame
    EXPECT_EQ(header_.cbDstLengthUsed, 1000u);
    EXPECT_EQ(acmStreamUnprepareHeader(stream_, &header_, 0), MMSYSERR_NOERROR);
    EXPECT_FALSE(header_.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED);
    // A second unprepare, and a convert after unprepare, are both refused, so a header's prepared
    // state cannot be reused.
    EXPECT_EQ(acmStreamUnprepareHeader(stream_, &header_, 0), ACMERR_UNPREPARED);
    EXPECT_EQ(acmStreamConvert(stream_, &header_, 0), ACMERR_UNPREPARED);
}

TEST_F(Calls, EndConsumesThePartialFrame) {
    ASSERT_EQ(acmStreamPrepareHeader(stream_, &header_, 0), MMSYSERR_NOERROR);
    ASSERT_EQ(acmStreamConvert(stream_, &header_, ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_END),
              MMSYSERR_NOERROR);
    // END takes in the 2 trailing bytes, yet the output stays 1000, because half a frame produces
    // no samples.
    EXPECT_EQ(header_.cbSrcLengthUsed, 1002u);
    EXPECT_EQ(header_.cbDstLengthUsed, 1000u);
}

TEST_F(Calls, DestinationBoundsTheConversion) {
    // 400 destination bytes hold 100 frames, so at the same bit depth only 400 source bytes are
    // used.
    header_.cbDstLength = 400;
    ASSERT_EQ(acmStreamPrepareHeader(stream_, &header_, 0), MMSYSERR_NOERROR);
    ASSERT_EQ(acmStreamConvert(stream_, &header_, ACM_STREAMCONVERTF_END), MMSYSERR_NOERROR);
    EXPECT_EQ(header_.cbSrcLengthUsed, 400u);
    EXPECT_EQ(header_.cbDstLengthUsed, 400u);
}

TEST_F(Calls, HeaderBelongsToTheStreamThatPreparedIt) {
    HACMSTREAM other = nullptr;
    ASSERT_EQ(TryOpen(Pcm(2, 44100, 16), 16, &other), MMSYSERR_NOERROR);
    ASSERT_EQ(acmStreamPrepareHeader(other, &header_, 0), MMSYSERR_NOERROR);
    // A header prepared on one stream is treated as unprepared by any other stream.
    EXPECT_EQ(acmStreamConvert(stream_, &header_, 0), ACMERR_UNPREPARED);
    EXPECT_EQ(acmStreamUnprepareHeader(stream_, &header_, 0), ACMERR_UNPREPARED);
    EXPECT_EQ(acmStreamUnprepareHeader(other, &header_, 0), MMSYSERR_NOERROR);
    // Closed by hand because TearDown closes only stream_.
    acmStreamClose(other, 0);
}

TEST_F(Calls, ArgumentsAndFlagsAreChecked) {
    uint32_t size = 0;
    EXPECT_EQ(acmStreamSize(stream_, 100, nullptr, kDst), MMSYSERR_INVALPARAM);
    EXPECT_EQ(acmStreamPrepareHeader(stream_, nullptr, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(acmStreamPrepareHeader(stream_, &header_, 1), MMSYSERR_INVALFLAG);
    EXPECT_EQ(acmStreamClose(stream_, 1), MMSYSERR_INVALFLAG);
    EXPECT_EQ(acmStreamSize(stream_, 100, &size, kDst), MMSYSERR_NOERROR);

    // Copies of the header are used, so header_ itself stays unprepared until the prepare on the
    // line below.
    ACMSTREAMHEADER no_source = header_;
    no_source.pbSrc = nullptr;
    EXPECT_EQ(acmStreamPrepareHeader(stream_, &no_source, 0), MMSYSERR_INVALPARAM);
    ACMSTREAMHEADER short_struct = header_;
    // 40 is smaller than the header layout, so it is refused. The 84 below is the size accepted
    // for the other layout.
    short_struct.cbStruct = 40;
    EXPECT_EQ(acmStreamPrepareHeader(stream_, &short_struct, 0), MMSYSERR_INVALPARAM);
    // Callers written for the 32-bit layout name its size.
    ACMSTREAMHEADER published = header_;
    published.cbStruct = 84;
    EXPECT_EQ(acmStreamPrepareHeader(stream_, &published, 0), MMSYSERR_NOERROR);

    ASSERT_EQ(acmStreamPrepareHeader(stream_, &header_, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamConvert(stream_, &header_, 0x1), MMSYSERR_INVALFLAG);
    EXPECT_EQ(acmStreamConvert(stream_, nullptr, 0), MMSYSERR_INVALPARAM);
    // The prepared length sets the limit: one byte more than at prepare is refused.
    header_.cbSrcLength += 1;  // more than was prepared
    EXPECT_EQ(acmStreamConvert(stream_, &header_, 0), MMSYSERR_INVALPARAM);
    // 1002 + 1 − 3 = 1000, below what was prepared, so the conversion goes ahead.
    header_.cbSrcLength -= 3;  // less is fine
    EXPECT_EQ(acmStreamConvert(stream_, &header_, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamUnprepareHeader(stream_, &header_, 1), MMSYSERR_INVALFLAG);
}

// Hostile block contents (step indexes beyond the table, predictor indexes
// beyond the record's pairs, deltas that would overflow) decode without
// harm into some samples of the block's length.
TEST(HostileData, AdpcmBlocksOfNoiseDecode) {
    // 4096 bytes of reproducible noise from a fixed-seed linear congruential generator, so any
    // failure repeats exactly.
    Bytes noise(4096);
    unsigned seed = 5;
    for (auto& byte : noise) byte = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    // Stereo IMA and MS ADPCM with 512-byte blocks, and mono MS ADPCM that declares only one
    // coefficient pair. With one pair, most predictor indexes in the noise point beyond the pairs.
    for (const Record& record : {Ima(2, 512, 505), MsAdpcm(2, 512, 500), MsAdpcm(1, 256, 500, 1)}) {
        const FeedResult got = ConvertLikeEngine(record.Get(), 16, noise);
        ASSERT_EQ(got.open_result, MMSYSERR_NOERROR);
        EXPECT_EQ(got.error, MMSYSERR_NOERROR);
        const WAVEFORMATEX& f = *record.Get();
        // Reads the first extra word after the header, which is the samples per block in both
        // kinds of record.
        const uint32_t frames = reinterpret_cast<const uint16_t*>(record.bytes.data() + sizeof f)[0];
        // Whole blocks × frames per block × channels × 2 bytes. For example, 4096 / 512 gives 8
        // blocks, and 8 × 505 × 2 × 2 = 16160 for the IMA record; the mono record gives 16 × 500 ×
        // 1 × 2 = 16000.
        EXPECT_EQ(got.pcm.size(), noise.size() / f.nBlockAlign * frames * f.nChannels * 2);
    }
}

}  // namespace
}  // namespace acm_test
