// Tags of WAV files as the tools that write them meant: LIST/INFO chunks
// that ffmpeg writes, "id3 " chunks that mutagen writes, and both at once,
// shown exactly as the MP3 stream shows the same values.
#include <gtest/gtest.h>

#include "engine/decoders/StreamMP3.hpp"
#include "engine/decoders/StreamWAV.hpp"
#include "tests/engine/decoders/Mp3Media.hpp"

namespace engine {
namespace {

using testmedia::Quote;
using testmedia::TempDir;

using Seven = std::vector<std::pair<std::string, std::string>>;

template <class Stream>
Seven TagsOf(const std::string& path) {
    auto stream = com::Make<Stream>();
    Seven tags;
    if (stream->Open(path) != STREAM_OK) return {{"open", "failed"}};
    for (size_t i = 0; i < stream->Tags().Count(); ++i)
        tags.emplace_back(stream->Tags().At(i).Name(), stream->Tags().At(i).Value());
    return tags;
}

// One set of values, as ffmpeg's options and as mutagen's frames.
struct Values {
    std::string title, artist, album, year, genre, comment, track;
    std::string FfmpegOptions() const {
        return " -metadata title=" + Quote(title) + " -metadata artist=" + Quote(artist) +
               " -metadata album=" + Quote(album) + " -metadata date=" + Quote(year) +
               " -metadata genre=" + Quote(genre) + " -metadata comment=" + Quote(comment) +
               " -metadata track=" + Quote(track);
    }
    // Python adding the frames to `t`, an ID3 tag.
    std::string MutagenFrames() const {
        auto text = [](const std::string& s) { return "'''" + s + "'''"; };
        return "t.add(TIT2(encoding=3, text=" + text(title) + "))\n" +
               "t.add(TPE1(encoding=3, text=" + text(artist) + "))\n" +
               "t.add(TALB(encoding=3, text=" + text(album) + "))\n" +
               "t.add(TDRC(encoding=3, text=" + text(year) + "))\n" +
               "t.add(TCON(encoding=3, text=" + text(genre) + "))\n" +
               "t.add(COMM(encoding=3, lang='eng', desc='', text=" + text(comment) + "))\n" +
               "t.add(TRCK(encoding=3, text=" + text(track) + "))\n";
    }
};

const Values kUnicode = {
    "Título ✓ 曲", "Ärtist Ørsted", "Albüm – Ein", "2019", "Jazz", "Kommentar: ça va", "5"};
const Values kPlain = {"Plain Title", "Plain Artist", "Plain Album", "1999", "Rock", "plain note", "12"};

class WavTagFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!mp3media::HaveEncoders() || !mp3media::HaveMutagen() || !testmedia::HaveTool("ffmpeg"))
            GTEST_SKIP() << "sox, lame, mpg123, ffmpeg or python3-mutagen missing";
        wav_ = dir_.File("plain.wav");
        ASSERT_TRUE(mp3media::MakeWav(wav_, 22050, 2, 0.3));
    }
    // A WAV file with a LIST/INFO chunk that ffmpeg writes.
    std::string WithInfo(const std::string& name, const Values& v) {
        std::string out = dir_.File(name);
        EXPECT_EQ(testmedia::Run("ffmpeg -v error -y -i " + Quote(wav_) + v.FfmpegOptions() + " -c copy " +
                                 Quote(out)),
                  0);
        return out;
    }
    // Adds an "id3 " chunk with mutagen to `path` (made from the plain file
    // when it does not exist yet).
    std::string WithID3(const std::string& path, const std::string& frames) {
        if (testmedia::Run("test -e " + Quote(path)) != 0) {
            EXPECT_EQ(testmedia::Run("cp " + Quote(wav_) + " " + Quote(path)), 0);
        }
        EXPECT_TRUE(mp3media::RunPython(path,
                                        "from mutagen.wave import WAVE\nfrom mutagen.id3 import ID3, TIT2, "
                                        "TPE1, TALB, TDRC, TCON, COMM, TRCK\n"
                                        "w = WAVE(p)\nw.add_tags()\nt = w.tags\n" +
                                            frames + "w.save()\n"));
        return path;
    }
    // The MP3 stream's tags for an MP3 that mutagen tags with the same frames.
    Seven Mp3Tags(const std::string& frames) {
        std::string mp3 = dir_.File("same.mp3");
        EXPECT_TRUE(mp3media::Encode(wav_, mp3, "-b 64"));
        EXPECT_TRUE(mp3media::RunPython(
            mp3, "from mutagen.id3 import ID3, TIT2, TPE1, TALB, TDRC, TCON, COMM, TRCK\nt = ID3()\n" +
                     frames + "t.save(p, v2_version=4)\n"));
        return TagsOf<StreamMP3>(mp3);
    }

    TempDir dir_;
    std::string wav_;
};

TEST_F(WavTagFilesTest, UntaggedFileHasNoTags) {
    EXPECT_TRUE(TagsOf<StreamWAV>(wav_).empty());
    // ffmpeg names itself in a LIST/INFO chunk: still no tags.
    std::string named = dir_.File("named.wav");
    ASSERT_EQ(testmedia::Run("ffmpeg -v error -y -i " + Quote(wav_) + " " + Quote(named)), 0);
    ASSERT_NE(testmedia::Capture("grep -c ISFT " + Quote(named)), "0\n");
    EXPECT_TRUE(TagsOf<StreamWAV>(named).empty());
}

TEST_F(WavTagFilesTest, InfoChunkShowsLikeTheSameValuesInAnMp3) {
    const Seven expected = Mp3Tags(kUnicode.MutagenFrames());
    ASSERT_EQ(expected.size(), 7u);
    EXPECT_EQ(expected[2].second, kUnicode.title);
    EXPECT_EQ(TagsOf<StreamWAV>(WithInfo("info.wav", kUnicode)), expected);
}

TEST_F(WavTagFilesTest, ID3ChunkShowsLikeTheSameValuesInAnMp3) {
    const Seven expected = Mp3Tags(kUnicode.MutagenFrames());
    EXPECT_EQ(TagsOf<StreamWAV>(WithID3(dir_.File("id3.wav"), kUnicode.MutagenFrames())), expected);
}

TEST_F(WavTagFilesTest, ID3WinsFieldByFieldOverInfo) {
    std::string both = WithInfo("both.wav", kPlain);
    WithID3(both, "t.add(TIT2(encoding=3, text='''" + kUnicode.title +
                      "'''))\nt.add(TPE1(encoding=1, text='''" + kUnicode.artist + "'''))\n");
    const Seven expected = {{"artist", kUnicode.artist},  {"album", kPlain.album},
                            {"title", kUnicode.title},    {"genre", kPlain.genre},
                            {"comment", kPlain.comment},  {"year", kPlain.year},
                            {"tracknumber", kPlain.track}};
    EXPECT_EQ(TagsOf<StreamWAV>(both), expected);
}

}  // namespace
}  // namespace engine
