// The MP3 stream's tags on files tagged at test time: every version, text
// encoding and layout in the case list, and the audio still found behind them.
#include <gtest/gtest.h>

#include "engine/decoders/StreamMP3.hpp"
#include "tests/engine/decoders/Mp3Media.hpp"
#include "tests/engine/decoders/Mp3TagCases.hpp"

namespace engine {
namespace {

using testmedia::TempDir;

class Mp3TagFilesTest : public ::testing::TestWithParam<mp3media::TagCase> {
protected:
    // Runs once before all cases. It encodes one 1-second, 44.1 kHz stereo base file that every
    // case copies and tags, so lame runs once instead of once per case.
    static void SetUpTestSuite() {
        // A missing tool leaves dir_ null, and SetUp then skips each case instead of failing it.
        if (!mp3media::HaveEncoders() || !mp3media::HaveMutagen()) return;
        dir_ = new TempDir();
        base_ = dir_->File("base.mp3");
        // An empty base_ marks a failed encode. SetUp then skips, and TearDownTestSuite still
        // deletes the directory.
        if (!mp3media::MakeMp3(dir_->path(), "base.mp3", "-b 64 --resample 44.1", 44100, 2, 1.0))
            base_.clear();
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!dir_ || base_.empty()) GTEST_SKIP() << "sox, lame, mpg123 or python3-mutagen missing";
    }

    static TempDir* dir_;
    static std::string base_;
};
TempDir* Mp3TagFilesTest::dir_ = nullptr;
std::string Mp3TagFilesTest::base_;

TEST_P(Mp3TagFilesTest, ShowsTheSevenTagsAndPlaysFromTheFirstFrame) {
    const mp3media::TagCase& c = GetParam();
    std::string path = dir_->File(std::string(c.name) + ".mp3");
    ASSERT_EQ(testmedia::Run("cp " + testmedia::Quote(base_) + " " + testmedia::Quote(path)), 0);
    // The prelude goes first so that the case script can use its helpers and the `audio` bytes it
    // read from the copy.
    ASSERT_TRUE(mp3media::RunPython(path, std::string(mp3media::kTagScriptPrelude) + c.script)) << c.name;

    auto stream = com::Make<StreamMP3>();
    ASSERT_EQ(stream->Open(path), STREAM_OK);
    static const char* kNames[] = {"artist", "album", "title", "genre", "comment", "year", "tracknumber"};
    ASSERT_EQ(stream->Tags().Count(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(stream->Tags().At(i).Name(), kNames[i]);
        EXPECT_EQ(stream->Tags().At(i).Value(), c.seven[i]) << kNames[i];
    }

    // The audio is the base file's, wherever the tags put it.
    auto base = testmedia::ReadAll(base_);
    auto tagged = testmedia::ReadAll(path);
    // FirstFrameOffset is where the stream found audio. The base file's bytes must appear
    // unchanged from there, whether the tags sit in front, behind or on both sides. This assert
    // keeps the std::equal below inside the tagged file.
    ASSERT_LE(size_t(stream->FirstFrameOffset()) + base.size(), tagged.size());
    EXPECT_TRUE(std::equal(base.begin(), base.end(), tagged.begin() + stream->FirstFrameOffset()));
    int32_t rate = 0;
    stream->get_samplerate(&rate);
    EXPECT_EQ(rate, 44100);
}

INSTANTIATE_TEST_SUITE_P(Cases, Mp3TagFilesTest, ::testing::ValuesIn(mp3media::TagCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine
