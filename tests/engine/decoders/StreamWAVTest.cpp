// The WAV stream on files sox makes, on hand-built edge cases, and on the
// real-world and hostile files of the fixtures folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/core/BstrText.hpp"
#include "engine/decoders/StreamWAV.hpp"
#include "engine/decoders/modMultimediaAPI.hpp"
#include "tests/support/TestMedia.hpp"

namespace engine {
namespace {

using testmedia::TempDir;

// ---- building WAV files by hand ------------------------------------------------------
void Put(std::vector<uint8_t>& v, uint32_t x, int bytes) {
    // Appends the low `bytes` bytes of `x` in little-endian order; e.g. Put(v, 44100, 4) appends
    // 0x44 0xAC 0x00 0x00.
    for (int i = 0; i < bytes; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
// Writes the id, then a size field that may differ from the body so tests can claim more data than
// is present, then the body. An odd-sized body gets one zero pad byte, which the size field does
// not count, keeping the next chunk on an even offset.
void Chunk(std::vector<uint8_t>& v, const char* id, const std::vector<uint8_t>& body, uint32_t size_field) {
    v.insert(v.end(), id, id + 4);
    Put(v, size_field, 4);
    v.insert(v.end(), body.begin(), body.end());
    if (body.size() & 1) v.push_back(0);
}
// Builds the 16-byte PCM format body in its fixed field order: format tag 1, channels, rate, byte
// rate, block align, bits. Byte rate and block align are taken as given, not computed, so tests
// can set either to 0.
std::vector<uint8_t> PcmFmt(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t avg, uint16_t align) {
    std::vector<uint8_t> f;
    Put(f, 1, 2);
    Put(f, channels, 2);
    Put(f, rate, 4);
    Put(f, avg, 4);
    Put(f, align, 2);
    Put(f, bits, 2);
    return f;
}
// The RIFF size counts the "WAVE" tag plus every chunk, pad bytes included.
std::vector<uint8_t> Riff(const std::vector<std::vector<uint8_t>>& chunks) {
    std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
    for (auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
    std::vector<uint8_t> v = {'R', 'I', 'F', 'F'};
    Put(v, uint32_t(body.size()), 4);
    v.insert(v.end(), body.begin(), body.end());
    return v;
}
// Builds a chunk whose size field equals its body size.
std::vector<uint8_t> ChunkOf(const char* id, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> c;
    Chunk(c, id, body, uint32_t(body.size()));
    return c;
}
// Fills bytes that depend on their index, (i × 7 + 3) mod 256, so a read from the wrong offset
// shows; e.g. index 3300 holds 63.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> d(n);
    for (size_t i = 0; i < n; ++i) d[i] = uint8_t(i * 7 + 3);
    return d;
}
// Writes the bytes in binary mode into the temporary folder and returns the path.
std::string Write(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = dir.File(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// Opens on construction and keeps the result. ReadAll appends each call's `got` bytes and stops at
// the first result other than STREAM_OK, after keeping that call's bytes.
struct Opened {
    com::Ptr<StreamWAV> stream = com::Make<StreamWAV>();
    STREAM_ERR result;
    explicit Opened(const std::string& path) { result = stream->Open(path); }
    int32_t Duration() { return stream->DurationMs(); }
    std::vector<uint8_t> ReadAll(int32_t chunk = 4096) {
        std::vector<uint8_t> all;
        std::vector<uint8_t> buf(static_cast<size_t>(chunk));
        for (int guard = 0; guard < 1'000'000; ++guard) {
            int32_t got = 0;
            STREAM_ERR r = stream->ReadData(buf.data(), chunk, &got);
            all.insert(all.end(), buf.begin(), buf.begin() + got);
            if (r != STREAM_OK) break;
        }
        return all;
    }
};

// ---- the canonical file -----------------------------------------------------------
TEST(StreamWAV, CanonicalStereoFileReportsItsFacts) {
    TempDir dir;
    // 44100 Hz stereo 16-bit gives a byte rate of 176,400 and a block of 4. The 176,400 data bytes
    // are one second, and the bit rate is 176,400 × 8 = 1,411,200.
    auto path = Write(dir, "a.wav", Riff({ChunkOf("fmt ", PcmFmt(2, 44100, 16, 176400, 4)), ChunkOf("data", Pattern(176400))}));
    Opened w(path);
    ASSERT_EQ(w.result, STREAM_OK);
    EXPECT_EQ(w.Duration(), 1000);
    int32_t bitrate = 0;
    int16_t bits = 0;
    VARIANT_BOOL force = -1;
    w.stream->get_Bitrate(&bitrate);
    w.stream->get_bitspersample(&bits);
    // 16-bit data needs no forcing, so Force16Bit must read false; it starts at -1 so that an
    // unset value fails.
    w.stream->get_Force16Bit(&force);
    EXPECT_EQ(bitrate, 1411200);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(force, VARIANT_FALSE);

    // The 16-byte format chunk shows as an 18-byte record with no extra bytes.
    intptr_t record = 0;
    w.stream->get_WFXPointer(&record);
    // The record is copied out as a WAVEFORMATEX, whose cbSize comes after the 16 bytes the file's
    // format chunk holds.
    mmio::WAVEFORMATEX f;
    std::memcpy(&f, reinterpret_cast<void*>(record), sizeof f);
    EXPECT_EQ(f.cbSize, 0);
    EXPECT_EQ(f.nBlockAlign, 4);
}

TEST(StreamWAV, SeeksByPercentAndSecondsOnBlockBoundaries) {
    TempDir dir;
    auto path = Write(dir, "a.wav", Riff({ChunkOf("fmt ", PcmFmt(2, 44100, 16, 176400, 4)), ChunkOf("data", Pattern(176400))}));
    Opened w(path);
    struct Case {
        int32_t value;
        SEEK_MODE mode;
        STREAM_ERR result;
        int32_t position_ms;
    } cases[] = {
        {50, SEEK_PERCENT, STREAM_OK, 500},
        {0, SEEK_SECONDS, STREAM_OK, 0},
        {1, SEEK_SECONDS, STREAM_OK, 1000},
        {101, SEEK_PERCENT, STREAM_OUT_OF_RANGE, 1000},
        {-1, SEEK_PERCENT, STREAM_OUT_OF_RANGE, 1000},
        {2, SEEK_SECONDS, STREAM_OUT_OF_RANGE, 1000},
    };
    // A refused seek leaves the position where the last accepted one put it, 1000 ms; 2 s is past
    // the 1 s file.
    for (const auto& c : cases) {
        EXPECT_EQ(w.stream->Seek(c.value, c.mode), c.result) << c.value;
        EXPECT_EQ(w.stream->PositionMs(), c.position_ms) << c.value;
    }
    // 33 % of 176400 is 58212 bytes, already a multiple of 4; use an odd data size.
    auto odd = Write(dir, "odd.wav", Riff({ChunkOf("fmt ", PcmFmt(2, 44100, 16, 176400, 4)), ChunkOf("data", Pattern(10002))}));
    Opened o(odd);
    ASSERT_EQ(o.stream->Seek(33, SEEK_PERCENT), STREAM_OK);  // 3300.66 -> 3301 -> block 3300
    int32_t got = 0;
    uint8_t first;
    o.stream->ReadData(&first, 1, &got);
    // The byte read after the seek must be pattern byte 3300, which confirms the block-aligned
    // offset.
    EXPECT_EQ(first, Pattern(10002)[3300]);
}

TEST(StreamWAV, ReadsStopAtTheEndOfTheDataChunk) {
    TempDir dir;
    // A LIST/INFO chunk follows the data to show that reading ends at the end of the data chunk,
    // not at the end of the file.
    std::vector<uint8_t> list = {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 4, 0, 0, 0, 'a', 'b', 'c', 0};
    auto path = Write(dir, "a.wav", Riff({ChunkOf("fmt ", PcmFmt(1, 8000, 8, 8000, 1)), ChunkOf("data", Pattern(10000)),
                                         ChunkOf("LIST", list)}));
    Opened w(path);
    std::vector<uint8_t> buf(4096);
    int32_t got = 0;
    EXPECT_EQ(w.stream->ReadData(buf.data(), 4096, &got), STREAM_OK);
    EXPECT_EQ(got, 4096);
    EXPECT_EQ(w.stream->ReadData(buf.data(), 4096, &got), STREAM_OK);
    EXPECT_EQ(got, 4096);
    // 10000 − 2 × 4096 = 1808 bytes remain. The call that delivers them already reports
    // STREAM_END_OF_STREAM, and a later call returns it with zero bytes.
    EXPECT_EQ(w.stream->ReadData(buf.data(), 4096, &got), STREAM_END_OF_STREAM);
    EXPECT_EQ(got, 1808);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 1808, Pattern(10000).begin() + 8192));
    EXPECT_EQ(w.stream->ReadData(buf.data(), 4096, &got), STREAM_END_OF_STREAM);
    EXPECT_EQ(got, 0);
}

TEST(StreamWAV, RefusesWhatCannotBeTimedAndPlaysWhatExists) {
    TempDir dir;
    // No byte rate, no block size: refused instead of dividing by zero.
    auto no_rate = Write(dir, "r.wav", Riff({ChunkOf("fmt ", PcmFmt(2, 44100, 16, 0, 4)), ChunkOf("data", Pattern(100))}));
    auto no_align = Write(dir, "b.wav", Riff({ChunkOf("fmt ", PcmFmt(2, 44100, 16, 176400, 0)), ChunkOf("data", Pattern(100))}));
    EXPECT_EQ(Opened(no_rate).result, STREAM_INVALID_SOURCE);
    EXPECT_EQ(Opened(no_align).result, STREAM_INVALID_SOURCE);
    // No channels or no sample rate: no sound to describe.
    auto no_channels =
        Write(dir, "c.wav",
              Riff({ChunkOf("fmt ", PcmFmt(0, 44100, 16, 176400, 4)), ChunkOf("data", Pattern(100))}));
    auto no_samplerate = Write(
        dir, "s.wav", Riff({ChunkOf("fmt ", PcmFmt(2, 0, 16, 176400, 4)), ChunkOf("data", Pattern(100))}));
    EXPECT_EQ(Opened(no_channels).result, STREAM_INVALID_SOURCE);
    EXPECT_EQ(Opened(no_samplerate).result, STREAM_INVALID_SOURCE);

    // A data chunk that claims more than the file holds plays the bytes there are.
    std::vector<uint8_t> data;
    // The data chunk's size field claims 1,000,000 bytes while only 3000 follow.
    Chunk(data, "data", Pattern(3000), 1'000'000);
    auto cut = Write(dir, "cut.wav", Riff({ChunkOf("fmt ", PcmFmt(1, 8000, 8, 8000, 1)), data}));
    Opened w(cut);
    ASSERT_EQ(w.result, STREAM_OK);
    EXPECT_EQ(w.ReadAll(), Pattern(3000));
    // The duration follows the bytes present: 3000 bytes at 8000 per second is 375 ms.
    EXPECT_EQ(w.Duration(), 375);

    // Missing chunks, short format chunk, no file, no RIFF.
    EXPECT_EQ(Opened(Write(dir, "nofmt.wav", Riff({ChunkOf("data", Pattern(10))}))).result, STREAM_INVALID_SOURCE);
    EXPECT_EQ(Opened(Write(dir, "nodata.wav", Riff({ChunkOf("fmt ", PcmFmt(1, 8000, 8, 8000, 1))}))).result,
              STREAM_INVALID_SOURCE);
    // A 14-byte format chunk is shorter than the 16-byte PCM body.
    EXPECT_EQ(Opened(Write(dir, "short.wav", Riff({ChunkOf("fmt ", std::vector<uint8_t>(14, 1)), ChunkOf("data", Pattern(10))})))
                  .result,
              STREAM_INVALID_SOURCE);
    EXPECT_EQ(Opened(dir.File("missing.wav")).result, STREAM_INVALID_SOURCE);
    // 100 bytes of 'x' carry no RIFF header.
    EXPECT_EQ(Opened(Write(dir, "text.wav", std::vector<uint8_t>(100, 'x'))).result, STREAM_INVALID_SOURCE);
}

// ADPCM files whose byte rate field is 0 are timed from their blocks, as
// ffmpeg and sox do: the same facts as the file with its field intact.
TEST(StreamWAV, AdpcmWithoutAByteRateIsTimedFromItsBlocks) {
    if (!testmedia::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    struct Case {
        const char* options;
        bool samples_per_block_too;  // the extra bytes' samples per block zeroed as well
    } cases[] = {{"-c 1 -e ima-adpcm", false},
                 {"-c 2 -e ima-adpcm", true},
                 {"-c 2 -e ms-adpcm", false},
                 {"-c 1 -e ms-adpcm", true}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        std::string path = dir.File("a.wav");
        ASSERT_EQ(
            testmedia::Run("sox -n -r 22050 " + std::string(c.options) + " " + path + " synth 1.3 sine 440"),
            0);
        Opened original(path);
        ASSERT_EQ(original.result, STREAM_OK);
        int32_t bitrate = 0;
        original.stream->get_Bitrate(&bitrate);

        // fmt.offset is the start of the chunk body: +8 is the byte rate field and +18 is the
        // first field of the extra bytes, samples per block.
        RiffChunk fmt = FindRiffChunk(path, "fmt ");
        auto bytes = testmedia::ReadAll(path);
        std::fill_n(bytes.begin() + fmt.offset + 8, 4, 0);
        if (c.samples_per_block_too) std::fill_n(bytes.begin() + fmt.offset + 18, 2, 0);
        Opened zeroed(Write(dir, "z.wav", bytes));
        ASSERT_EQ(zeroed.result, STREAM_OK);
        // The zeroed file must give the same duration and bit rate as the untouched original.
        EXPECT_EQ(zeroed.Duration(), original.Duration());
        int32_t zeroed_bitrate = 0;
        zeroed.stream->get_Bitrate(&zeroed_bitrate);
        EXPECT_EQ(zeroed_bitrate, bitrate);
        // The record the codec layer gets carries the rate as well.
        intptr_t record = 0;
        zeroed.stream->get_WFXPointer(&record);
        EXPECT_EQ(reinterpret_cast<const mmio::WAVEFORMATEX*>(record)->nAvgBytesPerSec,
                  uint32_t(bitrate / 8));
    }
}

// LIST/INFO text that is not UTF-8 is ISO-8859-1; the track falls back to IPRT.
TEST(StreamWAV, InfoTextInEitherEncoding) {
    TempDir dir;
    // Each INFO item carries its text followed by a terminating zero byte.
    auto item = [](const char* id, const std::string& text) {
        return ChunkOf(id, std::vector<uint8_t>(text.begin(), text.end() + 1));
    };
    std::vector<uint8_t> list = {'I', 'N', 'F', 'O'};
    // INAM holds the byte 0xE9, which is not valid UTF-8 and so is read as Latin-1; IART is
    // already UTF-8.
    for (const auto& c : {item("INAM", "Caf\xE9"), item("IART", "Bj\xC3\xB6rk"), item("IPRT", "3"),
                          item("ICRD", "2004-05-06"), item("ISFT", "Lavf")})
        list.insert(list.end(), c.begin(), c.end());
    auto path = Write(dir, "i.wav",
                      Riff({ChunkOf("fmt ", PcmFmt(1, 8000, 8, 8000, 1)), ChunkOf("data", Pattern(80)),
                            ChunkOf("LIST", list)}));
    Opened w(path);
    ASSERT_EQ(w.result, STREAM_OK);
    const StreamTags& tags = w.stream->Tags();
    // Seven tags come from five items. The checks fix the artist at index 0, the title at 2, the
    // year 2004 cut from the ICRD date at 5, and IPRT's "3" at 6.
    ASSERT_EQ(tags.Count(), 7u);
    EXPECT_EQ(tags.At(0).Value(), "Björk");
    EXPECT_EQ(tags.At(2).Value(), "Café");
    EXPECT_EQ(tags.At(5).Value(), "2004");
    EXPECT_EQ(tags.At(6).Value(), "3");
    EXPECT_EQ(w.ReadAll(), Pattern(80));  // the LIST chunk after the data is no audio
}

TEST(StreamWAV, ClosedStreamTouchesNoFile) {
    auto w = com::Make<StreamWAV>();
    int32_t got = 77;
    uint8_t b;
    EXPECT_EQ(w->ReadData(&b, 1, &got), STREAM_INVALID_SOURCE);
    // `got` keeps its prior 77, so the closed stream writes nothing to it; a seek still returns
    // STREAM_OK.
    EXPECT_EQ(got, 77);
    EXPECT_EQ(w->Seek(1, SEEK_SECONDS), STREAM_OK);
}

// ---- files sox writes ------------------------------------------------------------------
struct SoxCase {
    const char* name;
    const char* options;  // sox output options
    int channels, rate;
};

// Parameterised over SoxCase; the instantiation below runs the test once per format.
class StreamWAVSox : public ::testing::TestWithParam<SoxCase> {};

TEST_P(StreamWAVSox, FactsAndDataMatchTheFile) {
    if (!testmedia::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    const SoxCase& c = GetParam();
    TempDir dir;
    std::string path = dir.File("t.wav");
    // sox synthesises 0.7 s of two sines at the case's rate and channel count, in the case's
    // encoding.
    ASSERT_EQ(testmedia::Run("sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " " +
                             c.options + " " + path + " synth 0.7 sine 440 sine 660"),
              0);
    Opened w(path);
    ASSERT_EQ(w.result, STREAM_OK);
    int16_t channels = 0;
    int32_t rate = 0, bitrate = 0;
    w.stream->get_channels(&channels);
    w.stream->get_samplerate(&rate);
    w.stream->get_Bitrate(&bitrate);
    EXPECT_EQ(channels, c.channels);
    EXPECT_EQ(rate, c.rate);

    // The data chunk, as read independently from the file.
    RiffChunk data = FindRiffChunk(path, "data");
    auto bytes = testmedia::ReadAll(path);
    std::vector<uint8_t> expected(bytes.begin() + data.offset, bytes.begin() + data.offset + data.size);
    intptr_t record = 0;
    w.stream->get_WFXPointer(&record);
    mmio::WAVEFORMATEX f;
    std::memcpy(&f, reinterpret_cast<void*>(record), sizeof f);
    EXPECT_EQ(bitrate, int32_t(f.nAvgBytesPerSec * 8));
    // The duration is data size over byte rate, rounded. For s16 stereo at 44100 Hz, 0.7 s is
    // 123,480 bytes, and 123,480 / 176,400 gives 700 ms.
    EXPECT_EQ(w.Duration(), int32_t(std::lround(double(data.size) / f.nAvgBytesPerSec * 1000.0)));
    // Reading in 1000-byte calls must reproduce the data chunk exactly.
    EXPECT_EQ(w.ReadAll(1000), expected);
}

// Each instantiation is named after the case's `name` field.
INSTANTIATE_TEST_SUITE_P(
    Formats, StreamWAVSox,
    ::testing::Values(SoxCase{"u8_mono_8k", "-b 8 -e unsigned-integer", 1, 8000},
                      SoxCase{"s16_stereo_44k", "-b 16 -e signed-integer", 2, 44100},
                      SoxCase{"s24_stereo_48k", "-b 24 -e signed-integer", 2, 48000},
                      SoxCase{"s32_mono_96k", "-b 32 -e signed-integer", 1, 96000},
                      SoxCase{"ima_adpcm", "-e ima-adpcm", 1, 22050},
                      SoxCase{"ms_adpcm", "-e ms-adpcm", 2, 11025},
                      SoxCase{"alaw", "-e a-law", 1, 8000},
                      SoxCase{"ulaw", "-e u-law", 2, 16000}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- real-world and hostile files ------------------------------------------------------
TEST(StreamWAV, FixturesOpenOrFailCleanly) {
    // Fixtures that fail to open are skipped without checking their result. Those that open must
    // read no more bytes than the file holds, report a non-negative duration and accept seeks to
    // 0, 50 and 100 %.
    auto files = testmedia::FixtureFiles(MELLIX_FIXTURES_DIR "/wav");
    if (files.empty()) GTEST_SKIP() << "no fixtures folder";
    for (const auto& file : files) {
        Opened w(file);
        if (w.result != STREAM_OK) continue;
        auto size = testmedia::ReadAll(file).size();
        EXPECT_LE(w.ReadAll().size(), size) << file;
        EXPECT_GE(w.Duration(), 0) << file;
        for (int pct : {0, 50, 100}) EXPECT_EQ(w.stream->Seek(pct, SEEK_PERCENT), STREAM_OK) << file;
    }
}

}  // namespace
}  // namespace engine
