// The APE stream on the fixtures' files: its facts and format record, reads in
// whole blocks, the end, seeking by percent and seconds, tags, and refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/decoders/StreamAPE.hpp"
#include "tests/platform/ape/ApeFixtures.hpp"

namespace engine {
namespace {

using Bytes = std::vector<uint8_t>;

// The 16-bit stereo fixture: 66150 blocks at 44100 Hz is 1500 ms, and at 4 bytes per block it
// holds 264600 bytes of PCM.
const std::string kStereo16 = apefixtures::kDir + "/gen/ape-16bit-2ch-44100-L2000.ape";  // 66150 blocks
const std::string kLong = apefixtures::kDir + "/long/bench-60s-16bit-L2000.ape";

// GTEST_SKIP returns from the whole test, so inside a loop one absent file also skips every case
// after it.
#define REQUIRE_FILE(path) \
    if (!std::filesystem::exists(path)) GTEST_SKIP() << (path) << " is absent"

// Opens the file as soon as it is built and keeps the result, so each test checks `result` before
// touching the stream.
struct Opened {
    com::Ptr<StreamAPE> stream = com::Make<StreamAPE>();
    STREAM_ERR result;
    explicit Opened(const std::string& path) { result = stream->Open(path); }
    mmio::WAVEFORMATEX Format() {
        intptr_t record = 0;
        stream->get_WFXPointer(&record);
        mmio::WAVEFORMATEX f{};
        // Copies the record from the address the stream reports into a local struct, so the checks
        // work on a snapshot.
        std::memcpy(&f, reinterpret_cast<void*>(record), sizeof f);
        return f;
    }
    STREAM_ERR Read(Bytes& buffer, int32_t bytes, int32_t* got) {
        // A negative request gets an empty buffer, but the raw count still goes to ReadData.
        buffer.resize(size_t(std::max(bytes, 0)));
        return stream->ReadData(buffer.data(), bytes, got);
    }
    bool End() {
        VARIANT_BOOL end = 0;
        stream->get_EndOfStream(&end);
        return end == VARIANT_TRUE;
    }
};

// `align` is channels times bytes per sample. For example, 24-bit stereo is 2 × 3 = 6.
struct FormatCase {
    const char* file;
    int16_t channels, bits, align;
    int32_t rate;
};

TEST(StreamAPE, DescribesItsPcmWithAPlainPcmRecord) {
    const FormatCase cases[] = {
        {"/gen/ape-16bit-2ch-44100-L2000.ape", 2, 16, 4, 44100},
        {"/gen/ape-8bit-1ch-8000-L1000.ape", 1, 8, 1, 8000},
        {"/gen/ape-8bit-2ch-22050-L2000.ape", 2, 8, 2, 22050},
        {"/gen/ape-24bit-2ch-96000-L3000.ape", 2, 24, 6, 96000},
    };
    for (const FormatCase& c : cases) {
        const std::string path = apefixtures::kDir + c.file;
        REQUIRE_FILE(path);
        SCOPED_TRACE(c.file);
        Opened a(path);
        ASSERT_EQ(a.result, STREAM_OK);
        const mmio::WAVEFORMATEX f = a.Format();
        EXPECT_EQ(f.wFormatTag, 1);
        EXPECT_EQ(f.nChannels, c.channels);
        EXPECT_EQ(f.nSamplesPerSec, uint32_t(c.rate));
        EXPECT_EQ(f.wBitsPerSample, c.bits);
        EXPECT_EQ(f.nBlockAlign, c.align);
        // The byte rate is rate × align. For example, 96000 × 6 = 576000.
        EXPECT_EQ(f.nAvgBytesPerSec, uint32_t(c.rate * c.align));
        int32_t rate = 0, duration = 0, bitrate = 0;
        int16_t channels = 0, bits = 0;
        VARIANT_BOOL force = -1, seekable = 0;
        a.stream->get_samplerate(&rate);
        a.stream->get_channels(&channels);
        a.stream->get_bitspersample(&bits);
        a.stream->get_Duration(&duration);
        a.stream->get_Bitrate(&bitrate);
        a.stream->get_Force16Bit(&force);
        a.stream->get_Seekable(&seekable);
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(channels, c.channels);
        EXPECT_EQ(bits, c.bits);
        // Every fixture in the table lasts 1500 ms.
        EXPECT_EQ(duration, 1500);
        // The bitrate is the whole file's bits over the duration. The integer division by 1500
        // comes before the multiplication by 1000, so the expectation truncates exactly as
        // written.
        EXPECT_EQ(bitrate, int32_t(std::filesystem::file_size(path) * 8 / 1500 * 1000));
        EXPECT_EQ(force, VARIANT_FALSE);
        EXPECT_EQ(seekable, VARIANT_TRUE);
        EXPECT_FALSE(a.End());
    }
}

TEST(StreamAPE, ReadsWholeBlocksAndSignalsTheEndOnTheFirstEmptyRead) {
    REQUIRE_FILE(kStereo16);
    Opened a(kStereo16);
    ASSERT_EQ(a.result, STREAM_OK);
    Bytes buffer;
    int32_t got = -1;
    // 88200 bytes is 22050 blocks, half a second.
    EXPECT_EQ(a.Read(buffer, 88200, &got), STREAM_OK);
    EXPECT_EQ(got, 88200);  // 22050 blocks
    // 4098 bytes is 1024.5 blocks, so only 1024 blocks (4096 bytes) are handed over.
    EXPECT_EQ(a.Read(buffer, 4098, &got), STREAM_OK);
    EXPECT_EQ(got, 4096) << "never more than whole blocks fit";
    int64_t total = 88200 + 4096;
    STREAM_ERR r = STREAM_OK;
    // `guard` caps the loop at 1000 reads in case the end is never reported.
    for (int guard = 0; guard < 1000 && r == STREAM_OK; ++guard) {
        r = a.Read(buffer, 44100, &got);
        total += got;
        if (r == STREAM_OK) {
            EXPECT_GT(got, 0);
        }
    }
    EXPECT_EQ(r, STREAM_END_OF_STREAM);
    EXPECT_EQ(got, 0) << "the call that ends gets nothing";
    // Everything read adds up to the file's 66150 blocks × 4 bytes = 264600.
    EXPECT_EQ(total, 66150 * 4);
    EXPECT_TRUE(a.End());
    // Back to the start: the flag stays while data flows again.
    SEEK_MODE mode = SEEK_SECONDS;
    EXPECT_EQ(a.stream->Seek(0, mode), STREAM_OK);
    EXPECT_EQ(a.Read(buffer, 400, &got), STREAM_OK);
    EXPECT_EQ(got, 400);
    EXPECT_TRUE(a.End());
}

// The long fixture has 2646000 blocks at 44100 Hz, which is 60000 ms. For example, 33 % of that is
// 19800 ms.
TEST(StreamAPE, SeeksByPercentAndSecondsAndReportsTheTruePosition) {
    REQUIRE_FILE(kLong);
    Opened a(kLong);  // 2646000 blocks, 60000 ms
    ASSERT_EQ(a.result, STREAM_OK);
    struct Case {
        int32_t value;
        SEEK_MODE mode;
        STREAM_ERR result;
        int32_t position_ms;
    } cases[] = {
        {50, SEEK_PERCENT, STREAM_OK, 30000},
        {0, SEEK_PERCENT, STREAM_OK, 0},
        {100, SEEK_PERCENT, STREAM_OK, 60000},
        {33, SEEK_PERCENT, STREAM_OK, 19800},
        {101, SEEK_PERCENT, STREAM_OUT_OF_RANGE, 19800},
        {-1, SEEK_PERCENT, STREAM_OUT_OF_RANGE, 19800},
        {17, SEEK_SECONDS, STREAM_OK, 17000},
        {60, SEEK_SECONDS, STREAM_OK, 60000},
        {61, SEEK_SECONDS, STREAM_OUT_OF_RANGE, 60000},
        {-1, SEEK_SECONDS, STREAM_OUT_OF_RANGE, 60000},
        {0, SEEK_SECONDS, STREAM_OK, 0},
        {42, SEEK_MODE(7), STREAM_OK, 0},
    };
    Bytes buffer;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " mode " + std::to_string(int(c.mode)));
        // Moves to 50 % and reads 4000 bytes first, so the seek has to move. Refused cases skip
        // this step.
        if (c.result == STREAM_OK) {  // away from the target first, so the seek has to move
            a.stream->Seek(50, SEEK_PERCENT);
            int32_t got = 0;
            a.Read(buffer, 4000, &got);
        }
        EXPECT_EQ(a.stream->Seek(c.value, c.mode), c.result);
        if (c.result != STREAM_OK) continue;
        EXPECT_EQ(a.stream->PositionMs(), c.position_ms);
        // The position moves with what is read: one second is 176400 bytes.
        int32_t got = 0;
        // 176400 bytes is 44100 blocks × 4 bytes.
        a.Read(buffer, 176400, &got);
        // Only below 59000 ms is a whole second still left to read, so only then does the position
        // advance by exactly 1000.
        if (c.position_ms < 59000) {
            EXPECT_EQ(a.stream->PositionMs(), c.position_ms + 1000);
        }
    }
}

TEST(StreamAPE, FillsItsTagsOnEveryOpen) {
    const std::string tagged = apefixtures::kDir + "/gen/tagged-then-id3v1.ape";
    REQUIRE_FILE(tagged);
    REQUIRE_FILE(kStereo16);
    com::Ptr<StreamAPE> s = com::Make<StreamAPE>();
    ASSERT_EQ(s->Open(tagged), STREAM_OK);
    // The tagged fixture yields 7 tags, and "Artist" is the seventh. The value checks that
    // non-ASCII text comes through intact.
    ASSERT_EQ(s->Tags().Count(), 7u);
    EXPECT_EQ(s->Tags().At(6).Name(), "Artist");
    EXPECT_EQ(s->Tags().At(6).Value(), "Björk Guðmundsdóttir");
    ASSERT_EQ(s->Open(kStereo16), STREAM_OK);
    // Reopening replaces the tag list rather than adding to it.
    EXPECT_EQ(s->Tags().Count(), 0u) << "a file with no APE tag opens with an empty list";
}

TEST(StreamAPE, RefusesWhatTheLibraryCannotDecodeAndStaysClosed) {
    REQUIRE_FILE(kStereo16);
    com::Ptr<StreamAPE> s = com::Make<StreamAPE>();
    ASSERT_EQ(s->Open(kStereo16), STREAM_OK);
    // These files cover a 32-bit file, a 6-channel file, a malformed file and a missing path. Each
    // one is opened after a good open, so the refusal must also drop the earlier file.
    for (const char* refused : {"/gen/ape-32bit-2ch-44100-L2000.ape", "/gen/ape-16bit-6ch-48000-L2000.ape",
                                "/zerodiv.ape", "/no-such-file.ape"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(s->Open(apefixtures::kDir + refused), STREAM_INVALID_SOURCE);
        Bytes buffer(64);
        int32_t got = -1;
        // After a refusal the stream is closed: a read fails and yields 0 bytes.
        EXPECT_NE(s->ReadData(buffer.data(), 64, &got), STREAM_OK);
        EXPECT_EQ(got, 0);
        // A seek on the closed stream still returns STREAM_OK and leaves the position at 0.
        EXPECT_EQ(s->Seek(1, SEEK_SECONDS), STREAM_OK) << "a closed stream seeks nowhere";
        EXPECT_EQ(s->PositionMs(), 0);
    }
    // A good file opens again from a clean state.
    ASSERT_EQ(s->Open(kStereo16), STREAM_OK);
    Bytes buffer(4000);
    int32_t got = 0;
    EXPECT_EQ(s->ReadData(buffer.data(), 4000, &got), STREAM_OK);
    EXPECT_EQ(got, 4000);
    // Closing keeps the facts of the file.
    s->Close();
    int32_t duration = 0;
    s->get_Duration(&duration);
    // The 1500 ms duration from the last open survives Close.
    EXPECT_EQ(duration, 1500);
}

}  // namespace
}  // namespace engine
