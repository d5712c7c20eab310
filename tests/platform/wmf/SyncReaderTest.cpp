// The synchronous reader on WMA files ffmpeg makes now: its outputs and
// formats, samples with their times up to the end, exact ranges, header
// attributes under the two-call size protocol, and the files it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "platform/wmf/SyncReader.hpp"
#include "tests/platform/wmf/AsfBuilder.hpp"
#include "tests/platform/wmf/WmaMedia.hpp"

namespace {

using namespace wmf;
using mellix::S_OK;

// Owns one SyncReader created with new and Releases it on scope exit; helpers that need the raw
// pointer take r.r.
struct Reader {
    SyncReader* r = new SyncReader();
    ~Reader() { r->Release(); }
    SyncReader* operator->() const { return r; }
};

// One stereo wmav2 file at 22050 Hz for the whole suite, with ffmpeg's decode of it.
class SyncReaderTest : public ::testing::Test {
protected:
    // On missing encoders or a failed encode, path_ is cleared so SetUp skips every test instead
    // of each one failing.
    static void SetUpTestSuite() {
        dir_ = new testmedia::TempDir();
        path_ = dir_->File("noise.wma");
        if (!wmamedia::HaveEncoders() || !wmamedia::MakeWma({"v2", "wmav2", 22050, 2, 64}, 3.0, path_)) {
            path_.clear();
            return;
        }
        reference_ = wmamedia::ReferenceDecode(path_);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (path_.empty() || reference_.empty()) GTEST_SKIP() << "sox or ffmpeg missing";
    }
    // Widens byte by byte, so only ASCII paths come through intact.
    static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

    // Reads every sample to the end, checking each one's time.
    static std::vector<int16_t> ReadAll(SyncReader* r, uint64_t first_time, int rate, int channels) {
        std::vector<int16_t> pcm;
        uint64_t frames = 0;
        for (;;) {
            INSSBuffer* sample = nullptr;
            QWORD time = 0, duration = 0;
            // Output starts at 9 so the check for 0 proves GetNextSample wrote it.
            DWORD flags = 0, output = 9;
            const HRESULT hr = r->GetNextSample(0, &sample, &time, &duration, &flags, &output, nullptr);
            if (hr == NS_E_NO_MORE_SAMPLES) break;
            EXPECT_EQ(hr, S_OK);
            if (hr != S_OK) break;
            EXPECT_EQ(output, 0u);
            // Each sample's time follows from the frames before it: after 22050 frames at 22050 Hz
            // it is first_time + 10,000,000, one second in 100 ns units.
            EXPECT_EQ(time, first_time + frames * 10000000 / rate) << "after " << frames << " frames";
            BYTE* bytes = nullptr;
            DWORD length = 0;
            EXPECT_EQ(sample->GetBufferAndLength(&bytes, &length), S_OK);
            // Every sample must hold whole frames of 16-bit values, 4 bytes for stereo.
            EXPECT_EQ(length % (2 * channels), 0u);
            frames += length / (2 * channels);
            const size_t at = pcm.size();
            pcm.resize(at + length / 2);
            std::memcpy(pcm.data() + at, bytes, length);
            // A count of 0 after Release means the test held the only reference.
            EXPECT_EQ(sample->Release(), 0u);
        }
        return pcm;
    }

    static testmedia::TempDir* dir_;
    static std::string path_;
    static std::vector<int16_t> reference_;
};

testmedia::TempDir* SyncReaderTest::dir_ = nullptr;
std::string SyncReaderTest::path_;
std::vector<int16_t> SyncReaderTest::reference_;

// Exercises the two-call protocol: a null buffer reports the size, a size one byte short must fail
// with ASF_E_BUFFERTOOSMALL, and the exact size succeeds.
WaveFormatEx FormatOf(IWMOutputMediaProps* props) {
    DWORD size = 0;
    EXPECT_EQ(props->GetMediaType(nullptr, &size), S_OK);
    // The record plus an 18-byte format block.
    EXPECT_EQ(size, sizeof(WM_MEDIA_TYPE) + 18);
    DWORD small = size - 1;
    // uint64_t storage keeps the record 8-byte aligned; size / 8 + 1 words always cover size
    // bytes.
    std::vector<uint64_t> storage(size / 8 + 1);
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(storage.data());
    EXPECT_EQ(props->GetMediaType(type, &small), ASF_E_BUFFERTOOSMALL);
    EXPECT_EQ(props->GetMediaType(type, &size), S_OK);
    EXPECT_EQ(type->majortype, WMMEDIATYPE_Audio);
    EXPECT_EQ(type->subtype, WMMEDIASUBTYPE_PCM);
    EXPECT_EQ(type->formattype, WMFORMAT_WaveFormatEx);
    // The format block follows the record in the same buffer.
    EXPECT_EQ(type->pbFormat, reinterpret_cast<BYTE*>(type) + sizeof(WM_MEDIA_TYPE));
    WaveFormatEx f{};
    std::memcpy(&f, type->pbFormat, sizeof f);
    return f;
}

TEST_F(SyncReaderTest, OffersSixteenThenEightBitPcmAtTheStreamsOwnRateAndChannels) {
    Reader r;
    ASSERT_EQ(r->Open(Wide(path_).c_str()), S_OK);
    DWORD outputs = 0, formats = 0;
    ASSERT_EQ(r->GetOutputCount(&outputs), S_OK);
    EXPECT_EQ(outputs, 1u);
    ASSERT_EQ(r->GetOutputFormatCount(0, &formats), S_OK);
    ASSERT_EQ(formats, 2u);
    for (DWORD f = 0; f < 2; ++f) {
        IWMOutputMediaProps* props = nullptr;
        ASSERT_EQ(r->GetOutputFormat(0, f, &props), S_OK);
        const WaveFormatEx wfx = FormatOf(props);
        EXPECT_EQ(wfx.wFormatTag, 1);
        EXPECT_EQ(wfx.nChannels, 2);
        EXPECT_EQ(wfx.nSamplesPerSec, 22050u);
        EXPECT_EQ(wfx.wBitsPerSample, f == 0 ? 16 : 8);
        // Block align is channels times bytes per sample: 2 × 2 = 4 for 16-bit, 2 × 1 = 2 for
        // 8-bit, giving 88,200 and 44,100 bytes per second.
        EXPECT_EQ(wfx.nBlockAlign, f == 0 ? 4 : 2);
        EXPECT_EQ(wfx.nAvgBytesPerSec, 22050u * wfx.nBlockAlign);
        EXPECT_EQ(props->Release(), 0u);
    }
    IWMOutputMediaProps* props = nullptr;
    // Format index 2 and output 1 are each one past the last valid index.
    EXPECT_EQ(r->GetOutputFormat(0, 2, &props), NS_E_INVALID_REQUEST);
    EXPECT_EQ(r->GetOutputFormat(1, 0, &props), NS_E_INVALID_REQUEST);
}

TEST_F(SyncReaderTest, HandsOutFfmpegsSamplesWithTheirTimesThenNoMoreSamples) {
    Reader r;
    ASSERT_EQ(r->Open(Wide(path_).c_str()), S_OK);
    EXPECT_EQ(ReadAll(r.r, 0, 22050, 2), reference_);
    INSSBuffer* sample = nullptr;
    QWORD time = 0;
    EXPECT_EQ(r->GetNextSample(0, &sample, &time, nullptr, nullptr, nullptr, nullptr), NS_E_NO_MORE_SAMPLES);
    // On NS_E_NO_MORE_SAMPLES the sample pointer must be left null.
    EXPECT_EQ(sample, nullptr);
}

TEST_F(SyncReaderTest, EightBitOutputHalvesTheBytes) {
    Reader r;
    ASSERT_EQ(r->Open(Wide(path_).c_str()), S_OK);
    IWMOutputMediaProps* props = nullptr;
    ASSERT_EQ(r->GetOutputFormat(0, 1, &props), S_OK);
    ASSERT_EQ(r->SetOutputProps(0, props), S_OK);
    props->Release();
    size_t bytes = 0;
    INSSBuffer* sample = nullptr;
    QWORD time = 0;
    while (r->GetNextSample(0, &sample, &time, nullptr, nullptr, nullptr, nullptr) == S_OK) {
        DWORD length = 0;
        sample->GetLength(&length);
        bytes += length;
        sample->Release();
    }
    // At one byte per sample, 8-bit output totals the count of 16-bit values in reference_, half
    // its byte size.
    EXPECT_EQ(bytes, reference_.size());
}

TEST_F(SyncReaderTest, RangesStartOnTheirSampleAndRewindByFrameZero) {
    Reader r;
    ASSERT_EQ(r->Open(Wide(path_).c_str()), S_OK);
    struct Case {
        QWORD start;
        LONGLONG duration;
    };
    // Ranges go forward and back, one with a duration, one at 2.5 s near the end, and 0 resets to
    // the start.
    for (const Case c : {Case{15'000'000, 0}, Case{2'000'000, 0}, Case{4'000'000, 5'000'000},
                         Case{25'000'000, 0}, Case{0, 0}}) {
        SCOPED_TRACE(c.start);
        ASSERT_EQ(r->SetRange(c.start, c.duration), S_OK);
        // Index of the first value: 15,000,000 × 22050 / 10,000,000 = 33,075 frames, or 66,150
        // values for two channels.
        const size_t first = size_t(c.start * 22050 / 10000000) * 2;
        // For start 4,000,000 and duration 5,000,000: first = 17,640, plus 11,025 frames × 2 =
        // 22,050 values, so end = 39,690.
        const size_t end = c.duration ? first + size_t(c.duration * 22050 / 10000000) * 2 : reference_.size();
        const std::vector<int16_t> expected(reference_.begin() + first, reference_.begin() + end);
        EXPECT_EQ(ReadAll(r.r, c.start, 22050, 2), expected);
    }
    WORD stream = 0;
    ASSERT_EQ(r->GetStreamNumberForOutput(0, &stream), S_OK);
    // A nonzero frame on an audio stream and a stream number that does not exist must both fail.
    EXPECT_NE(r->SetRangeByFrame(stream, 5, 0), S_OK);  // audio has no frame index
    EXPECT_NE(r->SetRangeByFrame(stream + 7, 0, 0), S_OK);
    ASSERT_EQ(r->SetRange(20'000'000, 0), S_OK);
    // After a range at 2 s, frame 0 with duration 0 must rewind to the whole file from time 0.
    ASSERT_EQ(r->SetRangeByFrame(stream, 0, 0), S_OK);
    EXPECT_EQ(ReadAll(r.r, 0, 22050, 2), reference_);
}

TEST_F(SyncReaderTest, HeaderInformationIsTheSameObjectUnderEveryIdentifier) {
    Reader r;
    ASSERT_EQ(r->Open(Wide(path_).c_str()), S_OK);
    void* unknown = nullptr;
    // The reader's identity pointer, kept until the end so each interface's IUnknown can be
    // compared against it.
    ASSERT_EQ(r->QueryInterface(IUnknown::iid, &unknown), S_OK);
    for (const IID& iid : {IWMHeaderInfo::iid, IWMHeaderInfo2::iid, IWMHeaderInfo3::iid}) {
        IWMHeaderInfo3* info = nullptr;
        ASSERT_EQ(r->QueryInterface(iid, reinterpret_cast<void**>(&info)), S_OK);
        IUnknown* back = nullptr;
        ASSERT_EQ(info->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&back)), S_OK);
        EXPECT_EQ(back, unknown);
        back->Release();
        info->Release();
    }
    void* none = nullptr;
    // An unsupported interface must also clear the out pointer.
    EXPECT_EQ(r->QueryInterface(INSSBuffer::iid, &none), mellix::E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    static_cast<IUnknown*>(unknown)->Release();
}

TEST_F(SyncReaderTest, AttributesAnswerTheTwoCallSizeProtocol) {
    Reader r;
    ASSERT_EQ(r->Open(Wide(path_).c_str()), S_OK);
    IWMHeaderInfo3* info = nullptr;
    ASSERT_EQ(r->QueryInterface(IWMHeaderInfo3::iid, reinterpret_cast<void**>(&info)), S_OK);
    WORD count = 0;
    ASSERT_EQ(info->GetAttributeCountEx(kAllStreams, &count), S_OK);
    ASSERT_GE(count, 3);
    WORD name_length = 0;
    DWORD value_length = 0;
    WMT_ATTR_DATATYPE type = WMT_TYPE_STRING;
    // Null name and value buffers make this a size query; name_length counts UTF-16 units
    // including the NUL.
    ASSERT_EQ(info->GetAttributeByIndexEx(kAllStreams, 0, nullptr, &name_length, &type, nullptr, nullptr,
                                          &value_length),
              S_OK);
    EXPECT_EQ(name_length, 9);  // "Duration" and its NUL
    EXPECT_EQ(value_length, 8u);
    EXPECT_EQ(type, WMT_TYPE_QWORD);
    // Filled with '#' so a slot the reader fails to write shows in the comparison.
    std::u16string name(name_length, u'#');
    uint64_t duration = 0;
    // One unit short of the name's length must be refused.
    WORD short_name = name_length - 1;
    EXPECT_EQ(info->GetAttributeByIndexEx(kAllStreams, 0, name.data(), &short_name, &type, nullptr,
                                          reinterpret_cast<BYTE*>(&duration), &value_length),
              ASF_E_BUFFERTOOSMALL);
    ASSERT_EQ(info->GetAttributeByIndexEx(kAllStreams, 0, name.data(), &name_length, &type, nullptr,
                                          reinterpret_cast<BYTE*>(&duration), &value_length),
              S_OK);
    EXPECT_EQ(name, std::u16string(u"Duration\0", 9));
    // Three seconds of sound, give or take the encoder's last frame.
    EXPECT_NEAR(double(duration), 30'000'000.0, 1'000'000.0);
    // Four bytes cannot hold the 8-byte QWORD.
    DWORD too_small = 4;
    EXPECT_EQ(info->GetAttributeByIndexEx(kAllStreams, 0, name.data(), &name_length, &type, nullptr,
                                          reinterpret_cast<BYTE*>(&duration), &too_small),
              ASF_E_BUFFERTOOSMALL);
    // Index count is one past the last attribute.
    EXPECT_EQ(info->GetAttributeByIndexEx(kAllStreams, count, nullptr, &name_length, &type, nullptr, nullptr,
                                          &value_length),
              mellix::E_INVALIDARG);
    info->Release();
}

std::vector<uint8_t> ReadFile(const std::string& path) { return testmedia::ReadAll(path); }
void WriteFile(const std::string& path, const std::vector<uint8_t>& b) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

TEST_F(SyncReaderTest, RefusesMissingForeignAndProtectedFiles) {
    Reader r;
    EXPECT_EQ(r->Open(Wide(dir_->File("missing.wma")).c_str()), NS_E_FILE_OPEN_FAILED);
    const std::string wav = dir_->File("plain.wav");
    // A 0.2-second 8000 Hz mono sine WAV from sox: a real file that is not ASF, which Open must
    // refuse with any failure code.
    ASSERT_EQ(testmedia::Run("sox -n -r 8000 -c 1 " + testmedia::Quote(wav) + " synth 0.2 sine 440"), 0);
    EXPECT_NE(r->Open(Wide(wav).c_str()), S_OK);

    for (const std::string& guid : {asftest::kContentEncryption, asftest::kExtendedContentEncryption}) {
        SCOPED_TRACE(guid);
        std::vector<uint8_t> bytes = ReadFile(path_);
        // The encryption object becomes the header's first child, with the header's size and count
        // kept true, so protection is the only reason to refuse; locked.wma is overwritten on each
        // pass.
        asftest::InsertHeaderObject(bytes, asftest::Object(guid, std::vector<uint8_t>(16, 0)));
        const std::string locked = dir_->File("locked.wma");
        WriteFile(locked, bytes);
        EXPECT_EQ(r->Open(Wide(locked).c_str()), NS_E_PROTECTED_CONTENT);
    }
    // None of those left the reader open.
    DWORD outputs = 0;
    // After only failed opens the reader is still closed, so both calls are invalid requests.
    EXPECT_EQ(r->GetOutputCount(&outputs), NS_E_INVALID_REQUEST);
    EXPECT_EQ(r->Close(), NS_E_INVALID_REQUEST);
    ASSERT_EQ(r->Open(Wide(path_).c_str()), S_OK);
    // A second Open without Close is refused, and the Close after it must still succeed.
    EXPECT_EQ(r->Open(Wide(path_).c_str()), NS_E_INVALID_REQUEST);
    EXPECT_EQ(r->Close(), S_OK);
}

}  // namespace
