// The WMA stream on files ffmpeg makes and mutagen tags now: reads that fill
// every request across samples, facts from the header attributes, seeks,
// tags after any ID3 tags, and the files and runtimes it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/decoders/StreamWMA.hpp"
#include "engine/decoders/WMAttributeText.hpp"
#include "tests/platform/wmf/AsfBuilder.hpp"
#include "tests/platform/wmf/WmaMedia.hpp"

namespace engine {
namespace {

using testmedia::TempDir;

// Fixture shared by the stream tests: one WMA file and its reference decode are made once for the
// whole suite, and each test gets a fresh stream to open that file with.
class StreamWMATest : public ::testing::Test {
protected:
    // Makes a 4-second, 44100 Hz stereo file once. When the encoders are missing or encoding
    // fails, path_ is cleared so that SetUp skips every test instead of failing it.
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        path_ = dir_->File("noise.wma");
        if (!wmamedia::HaveEncoders() || !wmamedia::MakeWma({"v2", "wmav2", 44100, 2, 128}, 4.0, path_)) {
            path_.clear();
            return;
        }
        // The reference comes from a decoder outside StreamWMA, so each read below is checked
        // against samples this stream did not produce.
        reference_ = wmamedia::ReferenceDecode(path_);
    }
    static void TearDownTestSuite() {
        // Releases the directory made in SetUpTestSuite; the pointer is nulled so nothing reuses
        // it after the suite.
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        // An empty reference counts as missing tools too, since every comparison below would
        // otherwise pass against nothing.
        if (path_.empty() || reference_.empty()) GTEST_SKIP() << "sox or ffmpeg missing";
        stream_ = com::Make<StreamWMA>();
        // By this point the file exists, so a missing runtime library is reported as a failure
        // rather than a skip.
        ASSERT_TRUE(stream_->HasRuntime()) << "libmellix-wmf.so.1 was not found";
    }

    // Reads to the end in requests of `chunk` bytes; every request but the
    // last is filled whole.
    std::vector<int16_t> ReadToEnd(int32_t chunk) {
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
        // Caps the loop at 100000 requests, so a stream that never reports its end cannot hang the
        // test.
        for (int guard = 0; guard < 100000; ++guard) {
            int32_t got = -1;
            const STREAM_ERR r = stream_->ReadData(buffer.data(), chunk, &got);
            // Bytes from the final, ending call are kept, so a last partial request still counts
            // toward the result.
            bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
            // Any result other than STREAM_OK ends the loop, but only end-of-stream is accepted as
            // that result.
            if (r != STREAM_OK) {
                EXPECT_EQ(r, STREAM_END_OF_STREAM);
                break;
            }
            EXPECT_EQ(got, chunk) << "a request was not filled although data remained";
        }
        // Raw bytes become 16-bit samples and an odd trailing byte is dropped; 4 s of stereo gives
        // about 352800 samples.
        std::vector<int16_t> samples(bytes.size() / 2);
        if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }

    // Copies name and value pairs in the stream's own order, so tests can check where a tag sits
    // as well as what it says.
    std::vector<std::pair<std::string, std::string>> Tags() {
        std::vector<std::pair<std::string, std::string>> tags;
        for (size_t i = 0; i < stream_->Tags().Count(); ++i)
            tags.emplace_back(stream_->Tags().At(i).Name(), stream_->Tags().At(i).Value());
        return tags;
    }

    // Static members live for the whole suite; only stream_ is rebuilt for each test.
    static TempDir* dir_;
    static std::string path_;
    static std::vector<int16_t> reference_;
    com::Ptr<StreamWMA> stream_;
};

TempDir* StreamWMATest::dir_ = nullptr;
std::string StreamWMATest::path_;
std::vector<int16_t> StreamWMATest::reference_;

TEST_F(StreamWMATest, DescribesSixteenBitPcmAtTheFilesRateAndChannels) {
    ASSERT_EQ(stream_->Open(path_), STREAM_OK);
    intptr_t address = 0;
    ASSERT_EQ(stream_->get_WFXPointer(&address), S_OK);
    mmio::WAVEFORMATEX wfx;
    // The pointer arrives as an integer, so the struct is copied out of it before its fields are
    // read.
    std::memcpy(&wfx, reinterpret_cast<const void*>(address), sizeof wfx);
    // Format tag 1 is plain PCM: whatever the file holds, the stream hands out integer samples.
    EXPECT_EQ(wfx.wFormatTag, 1);
    EXPECT_EQ(wfx.nChannels, 2);
    EXPECT_EQ(wfx.nSamplesPerSec, 44100u);
    EXPECT_EQ(wfx.wBitsPerSample, 16);
    // 2 channels × 2 bytes gives a block of 4; 44100 × 4 gives 176400 bytes per second.
    EXPECT_EQ(wfx.nBlockAlign, 4);
    EXPECT_EQ(wfx.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(wfx.cbSize, 0);
    VARIANT_BOOL force = 0;
    stream_->get_Force16Bit(&force);
    EXPECT_EQ(force, VARIANT_TRUE);
    int16_t bits = 0;
    stream_->get_bitspersample(&bits);
    EXPECT_EQ(bits, 16);
}

TEST_F(StreamWMATest, ReadsFillEveryRequestAcrossSamplesAndEndWithTheLastBytes) {
    // 88200 bytes is half a second; 3 bytes is odd, so requests end in the middle of samples and
    // frames.
    for (int32_t chunk : {88200, 8192, 1000, 3}) {
        SCOPED_TRACE(chunk);
        // Opening again for each chunk size restarts the stream from its first sample.
        ASSERT_EQ(stream_->Open(path_), STREAM_OK);
        // Starting at -1 means a getter that writes nothing cannot pass as VARIANT_FALSE.
        VARIANT_BOOL end = -1;
        stream_->get_EndOfStream(&end);
        EXPECT_EQ(end, VARIANT_FALSE);
        if (chunk == 3) {
            // Odd requests split samples anywhere; 300 ms of them is enough.
            std::vector<uint8_t> b(26460 * 2 + 2);
            // 300 ms is 13230 frames, or 52920 bytes; the buffer holds 52922, so the loop reads
            // 17640 triples and leaves the last 2 bytes unread.
            int32_t got = 0;
            for (size_t at = 0; at + 3 <= b.size(); at += 3)
                ASSERT_EQ(stream_->ReadData(&b[at], 3, &got), STREAM_OK);
            // b.size()/3*3 is 52920, so exactly the bytes that were read are compared with the
            // reference.
            EXPECT_EQ(std::memcmp(b.data(), reference_.data(), b.size() / 3 * 3), 0);
            continue;
        }
        EXPECT_EQ(ReadToEnd(chunk), reference_);
        stream_->get_EndOfStream(&end);
        EXPECT_EQ(end, VARIANT_TRUE);
        // Once the end is reached, another read still reports the end and hands out zero bytes.
        int32_t got = -1;
        uint8_t byte;
        EXPECT_EQ(stream_->ReadData(&byte, 1, &got), STREAM_END_OF_STREAM);
        EXPECT_EQ(got, 0);
    }
}

TEST_F(StreamWMATest, DurationBitrateAndSeekableComeFromTheHeaderAttributes) {
    ASSERT_EQ(stream_->Open(path_), STREAM_OK);
    std::string duration_tag, bitrate_tag;
    for (const auto& [name, value] : Tags()) {
        if (name == "Duration") duration_tag = value;
        if (name == "Bitrate") bitrate_tag = value;
    }
    int32_t duration = 0, bitrate = 0;
    stream_->get_Duration(&duration);
    stream_->get_Bitrate(&bitrate);
    // The tag's text must be exactly the getter's decimal value, so both come from the same
    // attribute.
    EXPECT_EQ(std::to_string(duration), duration_tag);  // ten-thousandths of 100 ns: milliseconds
    EXPECT_EQ(std::to_string(bitrate), bitrate_tag);
    // Allows 100 ms either way around the 4 seconds that were encoded.
    EXPECT_NEAR(duration, 4000, 100);
    EXPECT_EQ(bitrate, 128000);
    VARIANT_BOOL seekable = 0;
    stream_->get_Seekable(&seekable);
    EXPECT_EQ(seekable, 1);
    int32_t rate = 0;
    int16_t channels = 0;
    stream_->get_samplerate(&rate);
    stream_->get_channels(&channels);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(channels, 2);
}

TEST_F(StreamWMATest, SeeksLandOnTheirSampleAndRejectOnlyWhatLiesOutsideTheFile) {
    ASSERT_EQ(stream_->Open(path_), STREAM_OK);
    int32_t duration = 0;
    stream_->get_Duration(&duration);
    struct Case {
        int32_t value;
        SEEK_MODE mode;
        STREAM_ERR result;
        int64_t target_ms;
    };
    const Case cases[] = {
        {2, SEEK_SECONDS, STREAM_OK, 2000},
        {0, SEEK_SECONDS, STREAM_OK, 0},
        {duration / 1000, SEEK_SECONDS, STREAM_OK, duration / 1000 * 1000},
        {duration / 1000 + 1, SEEK_SECONDS, STREAM_OUT_OF_RANGE, -1},
        {-1, SEEK_SECONDS, STREAM_OUT_OF_RANGE, -1},
        {50, SEEK_PERCENT, STREAM_OK, duration / 2},
        {101, SEEK_PERCENT, STREAM_OUT_OF_RANGE, -1},
        {-1, SEEK_PERCENT, STREAM_OUT_OF_RANGE, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + (c.mode == SEEK_SECONDS ? " s" : " %"));
        // From the end, so that a seek must also clear the end.
        ReadToEnd(1 << 20);
        EXPECT_EQ(stream_->Seek(c.value, c.mode), c.result);
        if (c.result != STREAM_OK) continue;
        int32_t position = -1;
        stream_->get_position(&position);
        EXPECT_NEAR(position, c.target_ms, 1);
        VARIANT_BOOL end = -1;
        stream_->get_EndOfStream(&end);
        // A percentage of the length need not fall on a whole millisecond: the
        // sound then starts within one of it, exactly as decoded from the start.
        const int64_t near = (c.target_ms * 44100 + 500) / 1000;
        const std::vector<int16_t> out = ReadToEnd(4096);
        // A target at or past the last frame leaves nothing to compare. reference_ counts samples,
        // so each frame is 2 of them.
        if (size_t(near) * 2 >= reference_.size()) continue;
        EXPECT_EQ(end, VARIANT_FALSE);
        bool found = false;
        // Frames within ±44 of the target, about 1 ms at 44100 Hz, are tried; a match needs the
        // output to be exactly the reference's tail from that frame.
        for (int64_t f = std::max<int64_t>(0, near - 44); f <= near + 44 && !found; ++f)
            found = out.size() == reference_.size() - size_t(f) * 2 &&
                    std::equal(out.begin(), out.end(), reference_.begin() + f * 2);
        EXPECT_TRUE(found) << "the sound after the seek is not the reference from " << c.target_ms << " ms";
        if (c.mode == SEEK_SECONDS) {
            // For a 2 s seek, out must hold reference_.size() − 176400 samples, with no tolerance
            // at all.
            EXPECT_EQ(out.size(), reference_.size() - size_t(near) * 2)
                << "a whole second lands on its sample";
        }
    }
}

TEST_F(StreamWMATest, PositionFollowsTheBytesHandedOut) {
    ASSERT_EQ(stream_->Open(path_), STREAM_OK);
    std::vector<uint8_t> b(176400);
    int32_t got = 0, position = -1;
    // 88200 bytes at 176400 bytes per second moves the position to 500 ms; the next 176400 bytes
    // add a full second, giving 1500.
    ASSERT_EQ(stream_->ReadData(b.data(), 176400 / 2, &got), STREAM_OK);
    stream_->get_position(&position);
    EXPECT_EQ(position, 500);
    ASSERT_EQ(stream_->ReadData(b.data(), 176400, &got), STREAM_OK);
    stream_->get_position(&position);
    EXPECT_EQ(position, 1500);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& b) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// An ID3v1.1 tag at the very end.
std::vector<uint8_t> Id3v1(const std::string& title, const std::string& artist) {
    // 128 zeroed bytes: "TAG", the title at offset 3 and the artist at offset 33, each cut to 30
    // bytes, with genre byte 255.
    std::vector<uint8_t> tag(128, 0);
    std::memcpy(tag.data(), "TAG", 3);
    std::memcpy(&tag[3], title.data(), std::min<size_t>(title.size(), 30));
    std::memcpy(&tag[33], artist.data(), std::min<size_t>(artist.size(), 30));
    tag[127] = 255;
    return tag;
}

TEST_F(StreamWMATest, AttributesBecomeTagsUnderTheirOwnNamesAfterTheId3Tags) {
    if (!wmamedia::HaveMutagen()) GTEST_SKIP() << "python3-mutagen missing";
    const std::string tagged = dir_->File("tagged.wma");
    std::filesystem::copy_file(path_, tagged, std::filesystem::copy_options::overwrite_existing);
    // Mutagen writes one attribute of each value type the stream must turn into text.
    ASSERT_TRUE(wmamedia::RunPython(tagged, R"(
from mutagen.asf import ASF, ASFDWordAttribute, ASFBoolAttribute, ASFQWordAttribute, ASFWordAttribute, ASFGUIDAttribute, ASFByteArrayAttribute
f = ASF(p)
f['Title'] = ['Пётр и волк']
f['Author'] = ['Μίκης Θεοδωράκης']
f['WM/AlbumTitle'] = ['東京の夜']
f['WM/TrackNumber'] = [ASFDWordAttribute(7)]
f['WM/IsCompilation'] = [ASFBoolAttribute(True)]
f['Test/Quad'] = [ASFQWordAttribute(123456789)]
f['Test/Word'] = [ASFWordAttribute(65535)]
f['WM/MediaClassPrimaryID'] = [ASFGUIDAttribute(bytes.fromhex('BC7D60D123E3E24B86A148A42A28441E'))]
f['WM/Picture'] = [ASFByteArrayAttribute(b'\x03\x10\x00\x00\x00' + bytes(range(16)))]
f.save()
)"));
    std::vector<uint8_t> bytes = testmedia::ReadAll(tagged);
    const auto id3 = Id3v1("Id3 Title", "Id3 Artist");
    // The ID3v1 tag goes after the ASF data, at the very end of the file.
    bytes.insert(bytes.end(), id3.begin(), id3.end());
    WriteFile(tagged, bytes);

    ASSERT_EQ(stream_->Open(tagged), STREAM_OK);
    const auto tags = Tags();
    // Returns the position of the exact name and value pair; a missing pair is recorded as a
    // failure and gives -1.
    auto index = [&](const std::string& name, const std::string& value) {
        for (size_t i = 0; i < tags.size(); ++i)
            if (tags[i].first == name && tags[i].second == value) return int(i);
        ADD_FAILURE() << "no tag " << name << " = " << value;
        return -1;
    };
    const int title = index("title", "Id3 Title");
    const int artist = index("artist", "Id3 Artist");
    int duration = -1;
    for (size_t i = 0; i < tags.size() && duration < 0; ++i)
        if (tags[i].first == "Duration") duration = int(i);
    // Both ID3 tags must come before the first Duration attribute.
    EXPECT_LT(title, duration);
    EXPECT_LT(artist, duration);
    index("Title", "Пётр и волк");
    index("Author", "Μίκης Θεοδωράκης");
    index("WM/AlbumTitle", "東京の夜");
    index("WM/TrackNumber", "7");
    index("WM/IsCompilation", "True");
    // QWORD values are read as fixed point with four decimals: 123456789 becomes 12345.6789.
    index("Test/Quad", "12345.6789");
    // WORD values are read as signed, so 65535 becomes -1.
    index("Test/Word", "-1");
    index("WM/MediaClassPrimaryID", "{D1607DBC-E323-4BE2-86A1-48A42A28441E}");
    // A byte-array attribute keeps its name but gets empty text.
    index("WM/Picture", "");
    index("Seekable", "True");
    // The sound is the same with or without the tags.
    EXPECT_EQ(ReadToEnd(65536), reference_);

    // The next file's tags replace these.
    ASSERT_EQ(stream_->Open(path_), STREAM_OK);
    // After reopening on the untagged file, none of the previous file's attributes remain.
    for (const auto& t : Tags()) EXPECT_NE(t.first, "Title");
}

// The path crosses to the runtime as UTF-16 and back to the same bytes: a
// colon is no protocol and a byte that is not UTF-8 survives.
TEST_F(StreamWMATest, OpensAnyLinuxFileName) {
    // The name holds a colon, two bytes that are not UTF-8, and Cyrillic text.
    const std::string odd = dir_->File("http:x \xFF\xFE Пётр.wma");
    std::filesystem::copy_file(path_, odd, std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(stream_->Open(odd), STREAM_OK);
    EXPECT_EQ(ReadToEnd(65536), reference_);
}

TEST_F(StreamWMATest, ProtectedAndForeignFilesAreRefused) {
    std::vector<uint8_t> bytes = testmedia::ReadAll(path_);
    // Adding a content-encryption object to the header is enough for the stream to refuse the file
    // as unsupported.
    asftest::InsertHeaderObject(bytes,
                                asftest::Object(asftest::kContentEncryption, std::vector<uint8_t>(16, 0)));
    const std::string locked = dir_->File("locked.wma");
    WriteFile(locked, bytes);
    EXPECT_EQ(stream_->Open(locked), STREAM_NOT_SUPPORTED);
    EXPECT_EQ(stream_->Open(dir_->File("missing.wma")), STREAM_INVALID_SOURCE);
    const std::string mp3_named_wma = dir_->File("noise.mp3.wma");
    // Bytes that are not ASF give STREAM_INVALID_SOURCE despite the .wma name.
    WriteFile(mp3_named_wma, std::vector<uint8_t>(4096, 0xFF));
    EXPECT_EQ(stream_->Open(mp3_named_wma), STREAM_INVALID_SOURCE);
    // A refused file leaves nothing to read.
    int32_t got = -1;
    uint8_t byte;
    // Only the last Open is in effect here, and after that refusal a read hands out nothing and
    // reports the end.
    EXPECT_EQ(stream_->ReadData(&byte, 1, &got), STREAM_END_OF_STREAM);
    EXPECT_EQ(got, 0);
}

TEST(StreamWMARuntimeTest, WithoutItsRuntimeEveryFileIsNotSupported) {
    auto stream = com::Make<StreamWMA>("libmellix-wmf-absent.so.1");
    EXPECT_FALSE(stream->HasRuntime());
    TempDir dir;
    const std::string file = dir.File("a.wma");
    std::ofstream(file) << "x";
    EXPECT_EQ(stream->Open(file), STREAM_NOT_SUPPORTED);
    // Without the runtime, even a missing file gives NOT_SUPPORTED, so the runtime is checked
    // before the file is.
    EXPECT_EQ(stream->Open(dir.File("missing.wma")), STREAM_NOT_SUPPORTED);
    int32_t got = -1;
    uint8_t byte;
    EXPECT_EQ(stream->ReadData(&byte, 1, &got), STREAM_END_OF_STREAM);
    SEEK_MODE mode = SEEK_SECONDS;
    // Seeking fails on a stream that has nothing open, and Close still has to be callable
    // afterwards.
    EXPECT_NE(stream->Seek(0, mode), STREAM_OK);
    stream->Close();
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The tag text of each attribute type.
TEST(WMAttributeTextTest, EachTypeReadsAsTheReadersTextForIt) {
    // Writes the n low bytes of v in little-endian order.
    auto le = [](uint64_t v, int n) {
        std::vector<uint8_t> b;
        for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
        return b;
    };
    const std::vector<uint8_t> guid = {0xBC, 0x7D, 0x60, 0xD1, 0x23, 0xE3, 0xE2, 0x4B,
                                       0x86, 0xA1, 0x48, 0xA4, 0x2A, 0x28, 0x44, 0x1E};
    const std::vector<uint8_t> text = {0x1F, 0x04, 0x51, 0x04, 0, 0, 'x', 0};  // "Пё", NUL, then more
    struct Case {
        int32_t type;
        std::vector<uint8_t> value;
        std::string expected;
    };
    // DWORD values read as signed; any nonzero BOOL is True; QWORD values are divided by 10000
    // with trailing zeros trimmed, so 15000 gives 1.5 and all ones gives -0.0001; short or empty
    // buffers are zero-extended.
    const Case cases[] = {
        {wmf::WMT_TYPE_DWORD, le(128000, 4), "128000"},
        {wmf::WMT_TYPE_DWORD, le(0xFFFFFFFF, 4), "-1"},
        {wmf::WMT_TYPE_STRING, text, "Пё"},
        {wmf::WMT_TYPE_BINARY, {1, 2, 3}, ""},
        {wmf::WMT_TYPE_BOOL, le(1, 4), "True"},
        {wmf::WMT_TYPE_BOOL, le(0x10000, 4), "True"},
        {wmf::WMT_TYPE_BOOL, le(0, 4), "False"},
        {wmf::WMT_TYPE_QWORD, le(2'000'000'000, 8), "200000"},
        {wmf::WMT_TYPE_QWORD, le(15000, 8), "1.5"},
        {wmf::WMT_TYPE_QWORD, le(5, 8), "0.0005"},
        {wmf::WMT_TYPE_QWORD, le(uint64_t(-1), 8), "-0.0001"},
        {wmf::WMT_TYPE_QWORD, le(uint64_t(1) << 63, 8), "-922337203685477.5808"},
        {wmf::WMT_TYPE_WORD, le(65535, 2), "-1"},
        {wmf::WMT_TYPE_WORD, le(7, 1), "7"},  // short values read zero-extended
        {wmf::WMT_TYPE_GUID, guid, "{D1607DBC-E323-4BE2-86A1-48A42A28441E}"},
        {wmf::WMT_TYPE_GUID, {}, "{00000000-0000-0000-0000-000000000000}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // AttributeText takes the type, the raw bytes and their length, and returns the tag text.
        EXPECT_EQ(AttributeText(c.type, c.value.data(), c.value.size()), c.expected);
    }
}

}  // namespace
}  // namespace engine
