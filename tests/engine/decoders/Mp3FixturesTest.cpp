// Real-world and hostile files: every MP3 of the fixtures folder, and every
// ID3 tag there put in front of a short MP3, opens and plays or is refused
// with a stream error; none crashes, hangs or allocates far beyond its size.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/decoders/StreamMP3.hpp"
#include "tests/engine/decoders/Mp3Media.hpp"
#include "tests/engine/tags/LargestAllocation.hpp"

namespace engine {
namespace {

using testmedia::TempDir;

// The stream may hold a window of the file and an index of its frames, never
// more than the file itself plus the fixed search window.
constexpr size_t kFixedBuffers = 96 * 1024;

void Exercise(const std::string& path) {
    SCOPED_TRACE(path);
    size_t size = std::filesystem::file_size(path);
    auto stream = com::Make<StreamMP3>();
    allocprobe::Reset();
    STREAM_ERR opened = stream->Open(path);
    EXPECT_LE(allocprobe::Largest(), size + kFixedBuffers);
    if (opened != STREAM_OK) {
        EXPECT_GE(opened, STREAM_INVALID_SOURCE);
        EXPECT_LE(opened, STREAM_INVALID_DEVICE);
        return;
    }
    // Tags, facts and positions answer; reading ends.
    EXPECT_TRUE(stream->Tags().Count() == 0 || stream->Tags().Count() == 7);
    EXPECT_GE(stream->DurationMs(), 0);
    std::vector<uint8_t> buffer(4096);
    size_t total = 0, calls = 0;
    for (;; ++calls) {
        ASSERT_LT(calls, size / 4096 + 10) << "reading does not end";
        int32_t n = 0;
        STREAM_ERR r = stream->ReadData(buffer.data(), int32_t(buffer.size()), &n);
        total += size_t(n);
        if (r != STREAM_OK) break;
        EXPECT_GE(stream->PositionMs(), 0);
    }
    EXPECT_LE(total, size);
    allocprobe::Reset();
    for (int percent : {0, 37, 99, 100}) {
        EXPECT_EQ(stream->Seek(percent, SEEK_PERCENT), STREAM_OK);
        EXPECT_GE(stream->PositionMs(), 0);
    }
    int32_t last_second = stream->DurationMs() / 1000;
    for (int seconds : {0, last_second / 2, last_second}) {
        EXPECT_EQ(stream->Seek(seconds, SEEK_SECONDS), STREAM_OK);
        EXPECT_GE(stream->PositionMs(), 0);
    }
    EXPECT_LE(allocprobe::Largest(), size + kFixedBuffers);
}

TEST(Mp3Fixtures, EveryMp3OpensOrIsRefused) {
    auto files = testmedia::FixtureFiles(MELLIX_FIXTURES_DIR "/mp3");
    if (files.empty()) GTEST_SKIP() << "no fixtures folder";
    for (const auto& f : files) Exercise(f);
}

TEST(Mp3Fixtures, EveryID3TagInFrontOfAnMp3) {
    auto tags = testmedia::FixtureFiles(MELLIX_FIXTURES_DIR "/id3");
    if (tags.empty()) GTEST_SKIP() << "no fixtures folder";
    if (!mp3media::HaveEncoders()) GTEST_SKIP() << "sox, lame or mpg123 missing";
    TempDir dir;
    ASSERT_TRUE(mp3media::MakeMp3(dir.path(), "short.mp3", "-b 96", 44100, 2, 0.5));
    for (const auto& tag : tags) {
        std::string wrapped = dir.File(std::filesystem::path(tag).filename().string() + ".mp3");
        ASSERT_EQ(testmedia::Run("cat " + testmedia::Quote(tag) + " " +
                                 testmedia::Quote(dir.File("short.mp3")) + " > " + testmedia::Quote(wrapped)),
                  0);
        Exercise(wrapped);
    }
}

}  // namespace
}  // namespace engine
