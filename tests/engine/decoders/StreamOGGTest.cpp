// The Ogg Vorbis stream on its own: facts, reads and seeks of files made by
// oggenc, its comments, chained files, absent libraries and damaged input.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "engine/decoders/StreamOGG.hpp"
#include "tests/engine/decoders/OggMedia.hpp"

#if __has_include(<vorbis/vorbisfile.h>)
#include <vorbis/vorbisfile.h>
// Set only when the vorbisfile header can be included; it turns on the layout checks in
// ExtensionsAndTheStateBuffer, so the suite still builds where that header is absent.
#define MELLIX_HAVE_VORBISFILE_HEADER 1
#endif

namespace engine {
namespace {

using testmedia::Quote;
using testmedia::TempDir;

// Skips the calling test when the command-line tools are absent, or when a stream built with the
// default library names reports its libraries not ready. GTEST_SKIP returns from the test body,
// and the do/while(0) wrapper lets the macro stand as a single statement.
#define REQUIRE_TOOLS()                                                                    \
    do {                                                                                   \
        if (!oggmedia::HaveTools()) GTEST_SKIP() << "sox, oggenc or oggdec missing";       \
        if (!com::Make<StreamOGG>()->LibrariesReady()) GTEST_SKIP() << "no libvorbisfile"; \
    } while (0)

// Everything the stream delivers from where it stands, read in `chunk`-byte calls.
std::vector<int16_t> ReadToEnd(StreamOGG& s, int32_t chunk = 1 << 16, STREAM_ERR* last = nullptr) {
    std::vector<int16_t> out;
    std::vector<char> buffer(size_t(chunk) + 2);
    // The call cap ends the loop with a failure instead of hanging on a stream that keeps
    // returning STREAM_OK. The largest use here, 2 s of 44.1 kHz stereo read in 6-byte calls,
    // needs about 88,200 calls if each delivers one 4-byte frame, well inside the cap.
    for (int calls = 0; calls < 1000000; ++calls) {
        // Starting at -1 makes the EXPECT_GE below fail if ReadData leaves `got` unset.
        int32_t got = -1;
        STREAM_ERR r = s.ReadData(buffer.data(), chunk, &got);
        EXPECT_GE(got, 0);
        EXPECT_LE(got, chunk);
        const size_t at = out.size();
        // Bytes are taken as whole 16-bit samples, so an odd `got` drops its last byte; e.g. got 4
        // adds two samples.
        out.resize(at + size_t(got) / 2);
        std::memcpy(out.data() + at, buffer.data(), size_t(got) / 2 * 2);
        // The bytes of the call that returns a result other than STREAM_OK are kept before the
        // loop ends, so a final partial read still counts; `last` reports which result ended it.
        if (r != STREAM_OK) {
            if (last) *last = r;
            return out;
        }
    }
    ADD_FAILURE() << "reading does not end";
    return out;
}

// Joins each tag as name=value in the order Tags() lists them, so a comparison checks order and
// count as well as content.
std::vector<std::string> TagList(StreamOGG& s) {
    std::vector<std::string> list;
    for (size_t i = 0; i < s.Tags().Count(); ++i)
        list.push_back(s.Tags().At(i).Name() + "=" + s.Tags().At(i).Value());
    return list;
}

// Each test gets its own temporary folder and a stream made with the default library names.
class OggStream : public ::testing::Test {
protected:
    std::string Make(const std::string& name, const std::string& options, int rate = 44100, int channels = 2,
                     double seconds = 1.0) {
        // EXPECT rather than ASSERT: a failed encode is recorded but the path is still returned,
        // and the test then fails at Open.
        std::string path = dir_.File(name);
        EXPECT_TRUE(oggmedia::MakeOgg(path, options, rate, channels, seconds)) << name;
        return path;
    }
    TempDir dir_;
    com::Ptr<StreamOGG> stream_ = com::Make<StreamOGG>();
};

// ---- facts --------------------------------------------------------------------------
TEST_F(OggStream, FactsOfTheFile) {
    REQUIRE_TOOLS();
    // duration_ms is seconds × 1000. TotalFrames is checked against rate × seconds cast to an
    // integer, so 22050 Hz for 0.25 s expects 5512 frames from 5512.5.
    struct Case {
        int rate, channels;
        double seconds;
        int32_t duration_ms;
    };
    const Case cases[] = {
        {44100, 2, 10.0, 10000}, {8000, 1, 1.5, 1500}, {22050, 2, 0.25, 250}, {48000, 1, 2.0, 2000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        std::string path = Make("f" + std::to_string(c.rate) + ".ogg", "-q 2", c.rate, c.channels, c.seconds);
        ASSERT_EQ(stream_->Open(path), STREAM_OK);
        int32_t rate = 0, bitrate = 0, duration = 0;
        int16_t channels = 0, bits = 0;
        VARIANT_BOOL force = VARIANT_FALSE, seekable = VARIANT_FALSE;
        stream_->get_samplerate(&rate);
        stream_->get_channels(&channels);
        stream_->get_bitspersample(&bits);
        stream_->get_Bitrate(&bitrate);
        stream_->get_Duration(&duration);
        // Every case expects Force16Bit true and 16 bits per sample, whatever the encoder quality.
        stream_->get_Force16Bit(&force);
        stream_->get_Seekable(&seekable);
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(channels, c.channels);
        EXPECT_EQ(bits, 16);
        EXPECT_GT(bitrate, 0);
        EXPECT_EQ(duration, c.duration_ms);
        EXPECT_EQ(force, VARIANT_TRUE);
        EXPECT_EQ(seekable, VARIANT_TRUE);
        EXPECT_EQ(stream_->TotalFrames(), int64_t(c.rate * c.seconds));
        intptr_t wfx = 0;
        stream_->get_WFXPointer(&wfx);
        // The address from get_WFXPointer is read as a WAVEFORMATEX for 16-bit PCM (format tag 1);
        // e.g. 44100 Hz stereo gives block align 4 and 2 × 2 × 44100 = 176,400 bytes per second.
        const auto* format = reinterpret_cast<const mmio::WAVEFORMATEX*>(wfx);
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->wFormatTag, 1);
        EXPECT_EQ(format->nChannels, c.channels);
        EXPECT_EQ(format->nSamplesPerSec, uint32_t(c.rate));
        EXPECT_EQ(format->nBlockAlign, 2 * c.channels);
        EXPECT_EQ(format->wBitsPerSample, 16);
        EXPECT_EQ(format->nAvgBytesPerSec, uint32_t(2 * c.channels * c.rate));
    }
}

TEST_F(OggStream, ExtensionsAndTheStateBuffer) {
    SAFEARRAY* list = nullptr;
    // The extension list is a SAFEARRAY of BSTRs holding just "ogg"; the caller owns it and
    // destroys it.
    ASSERT_EQ(stream_->get_Extensions(&list), S_OK);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->rgsabound[0].cElements, 1u);
    EXPECT_EQ(std::string(FromBstr(static_cast<BSTR*>(list->pvData)[0])), "ogg");
    SafeArrayDestroy(list);
#ifdef MELLIX_HAVE_VORBISFILE_HEADER
    // These hold the engine's VorbisFileState at least as large and as strictly aligned as the
    // library's OggVorbis_File, and VorbisInfoRecord equal in size to vorbis_info with
    // bitrate_nominal at the same offset.
    EXPECT_GE(sizeof(VorbisFileState), sizeof(OggVorbis_File));
    EXPECT_GE(alignof(VorbisFileState), alignof(OggVorbis_File));
    EXPECT_EQ(sizeof(VorbisInfoRecord), sizeof(vorbis_info));
    EXPECT_EQ(offsetof(VorbisInfoRecord, bitrate_nominal), offsetof(vorbis_info, bitrate_nominal));
#endif
}

// ---- reading and position -----------------------------------------------------------
TEST_F(OggStream, ReadsEqualTheReferenceDecoderWhateverTheCallSize) {
    REQUIRE_TOOLS();
    // Each chunk size reopens the file and must yield exactly the reference decode. The last size,
    // 1 << 20, asks for more than the 352,800 bytes that 2 s of 44.1 kHz stereo hold.
    std::string path = Make("r.ogg", "-q 4", 44100, 2, 2.0);
    const std::vector<int16_t> reference = oggmedia::ReferenceDecode(path);
    ASSERT_FALSE(reference.empty());
    // Odd sizes cut mid-frame: whole frames only are delivered.
    for (int32_t chunk : {6, 4, 1022, 4096, 65536, 1 << 20}) {
        SCOPED_TRACE(chunk);
        // With 4-byte stereo frames, a 6-byte call has room for one frame and a 1022-byte call for
        // 255 frames; ReadToEnd's check that got never exceeds chunk must hold either way.
        ASSERT_EQ(stream_->Open(path), STREAM_OK);
        STREAM_ERR last = STREAM_OK;
        EXPECT_EQ(ReadToEnd(*stream_, chunk, &last), reference);
        EXPECT_EQ(last, STREAM_END_OF_STREAM);
        VARIANT_BOOL end = VARIANT_FALSE;
        stream_->get_EndOfStream(&end);
        EXPECT_EQ(end, VARIANT_TRUE);
        // After the end, the position is the full 2000 ms whatever the call size was.
        EXPECT_EQ(stream_->PositionMs(), 2000);
    }
}

TEST_F(OggStream, PositionFollowsTheSamplesDeliveredWithoutDrift) {
    REQUIRE_TOOLS();
    std::string path = Make("p.ogg", "-q 0", 44100, 2, 10.0);
    ASSERT_EQ(stream_->Open(path), STREAM_OK);
    std::vector<char> buffer(4000);  // an amount that is no whole number of milliseconds
    int64_t bytes = 0;
    // 400 full calls of 4000 bytes are 400,000 frames, about 9070 ms, still inside the 10 s file,
    // so every call should return STREAM_OK. One call is 1000 frames, or 22.68 ms. Adding up
    // rounded milliseconds per call would reach 400 × 23 = 9200 ms, while the expected value
    // rounds the frame total once and gives 9070.
    for (int i = 0; i < 400; ++i) {
        int32_t got = 0;
        ASSERT_EQ(stream_->ReadData(buffer.data(), int32_t(buffer.size()), &got), STREAM_OK);
        bytes += got;
    }
    EXPECT_EQ(stream_->PlayedFrames(), bytes / 4);
    EXPECT_EQ(stream_->PositionMs(), int32_t(std::nearbyint(bytes / 4 * 1000.0 / 44100)));
}

// ---- seeking ------------------------------------------------------------------------
TEST_F(OggStream, SeeksLandWhereAskedAndDecodeAsTheWholeFileDoes) {
    REQUIRE_TOOLS();
    std::string path = Make("s.ogg", "-q 3", 44100, 2, 10.0);
    const std::vector<int16_t> reference = oggmedia::ReferenceDecode(path);
    ASSERT_EQ(stream_->Open(path), STREAM_OK);
    struct Case {
        int32_t value;
        SEEK_MODE mode;
        int32_t position_ms;
    };
    // The cases alternate forward and backward moves. Each case reads to the end, so every seek
    // after the first starts from the end of the stream.
    const Case cases[] = {{50, SEEK_PERCENT, 5000}, {0, SEEK_PERCENT, 0},     {3, SEEK_SECONDS, 3000},
                          {9, SEEK_SECONDS, 9000},  {25, SEEK_PERCENT, 2500}, {0, SEEK_SECONDS, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + (c.mode == SEEK_PERCENT ? "%" : " s"));
        ASSERT_EQ(stream_->Seek(c.value, c.mode), STREAM_OK);
        EXPECT_EQ(stream_->PositionMs(), c.position_ms);
        // This is the index of the first expected sample in the interleaved reference: ms × 44.1
        // frames × 2 channels. For example, 5000 ms gives 220,500 frames and 441,000 samples.
        // Multiplying by 441 before dividing by 10 keeps the value exact for these positions.
        const size_t first = size_t(c.position_ms) * 441 / 10 * 2;
        std::vector<int16_t> tail = ReadToEnd(*stream_);
        // The tail must have exactly the reference's remaining length, so a seek that lands even
        // one frame early or late fails.
        ASSERT_EQ(tail.size(), reference.size() - first);
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), reference.begin() + std::ptrdiff_t(first)));
    }
}

TEST_F(OggStream, SeeksOutsideTheFileAreOutOfRangeAndTheEndIsReachable) {
    REQUIRE_TOOLS();
    std::string path = Make("e.ogg", "-q 1", 22050, 1, 4.0);
    ASSERT_EQ(stream_->Open(path), STREAM_OK);
    ASSERT_EQ(stream_->DurationMs(), 4000);
    // Each refused value is outside 0–100 % or past the 4 s duration; 5 s is one second beyond it.
    const std::pair<int32_t, SEEK_MODE> refused[] = {
        {-1, SEEK_PERCENT}, {101, SEEK_PERCENT}, {-1, SEEK_SECONDS}, {5, SEEK_SECONDS}};
    for (auto [value, mode] : refused) EXPECT_EQ(stream_->Seek(value, mode), STREAM_OUT_OF_RANGE) << value;
    // The last second and 100 % are the very end: nothing is left to read.
    for (auto [value, mode] : {std::pair{4, SEEK_SECONDS}, std::pair{100, SEEK_PERCENT}}) {
        // The very end is in range: only values beyond it are refused.
        ASSERT_EQ(stream_->Seek(value, mode), STREAM_OK);
        EXPECT_EQ(stream_->PositionMs(), 4000);
        int32_t got = -1;
        char buffer[64];
        EXPECT_EQ(stream_->ReadData(buffer, sizeof buffer, &got), STREAM_END_OF_STREAM);
        EXPECT_EQ(got, 0);
    }
    // And back again.
    ASSERT_EQ(stream_->Seek(1, SEEK_SECONDS), STREAM_OK);
    // From 1 s, 3 s of 22050 Hz mono remain: 66,150 samples.
    EXPECT_EQ(ReadToEnd(*stream_).size(), size_t(3 * 22050));
}

TEST_F(OggStream, AClosedStreamReadsNothingAndSeeksNowhere) {
    int32_t got = -1;
    char buffer[16];
    // With nothing open, a read reports STREAM_INVALID_SOURCE and zero bytes while a seek still
    // returns STREAM_OK; closing twice must not fail.
    EXPECT_EQ(stream_->ReadData(buffer, sizeof buffer, &got), STREAM_INVALID_SOURCE);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(stream_->Seek(1, SEEK_SECONDS), STREAM_OK);
    stream_->Close();
    stream_->Close();
}

// ---- refusals -----------------------------------------------------------------------
TEST_F(OggStream, FilesThatAreNotPlayableStereoOrMonoVorbisAreRefused) {
    REQUIRE_TOOLS();
    // The same stream is reused for every refused path: Vorbis files with six and three channels,
    // a WAV, plain text, an empty file, a missing file and a folder.
    std::string six = Make("six.ogg", "-q 2", 48000, 6, 0.5);
    std::string three = Make("three.ogg", "-q 2", 44100, 3, 0.5);
    std::string wav = dir_.File("tone.wav");
    ASSERT_TRUE(oggmedia::MakeWav(wav, 44100, 2, 0.2));
    std::string text = dir_.File("text.ogg");
    std::ofstream(text) << "not an ogg file at all";
    std::string empty = dir_.File("empty.ogg");
    // A temporary ofstream creates the file and closes it at once, leaving zero bytes.
    std::ofstream{empty};
    const std::string cases[] = {six, three, wav, text, empty, dir_.File("missing.ogg"), dir_.path()};
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(stream_->Open(path), STREAM_INVALID_SOURCE);
        EXPECT_FALSE(stream_->IsOpen());
    }
}

TEST_F(OggStream, WithoutItsLibrariesEveryOpenIsNotSupported) {
    REQUIRE_TOOLS();
    std::string path = Make("ok.ogg", "-q 2");
    // Each entry keeps the default names except one, which names a library that cannot be found,
    // so each of the four libraries is tested as missing on its own.
    OggLibraryNames each_missing[4];
    each_missing[0].crt = "libc-absent.so.6";
    each_missing[1].ogg = "libogg-absent.so.0";
    each_missing[2].vorbis = "libvorbis-absent.so.0";
    each_missing[3].vorbisfile = "libvorbisfile-absent.so.3";
    for (const OggLibraryNames& names : each_missing) {
        auto stream = com::Make<StreamOGG>(names);
        EXPECT_FALSE(stream->LibrariesReady());
        EXPECT_EQ(stream->Open(path), STREAM_NOT_SUPPORTED);
        // Even a missing file must report STREAM_NOT_SUPPORTED, so the library failure takes
        // precedence over the missing path.
        EXPECT_EQ(stream->Open(dir_.File("missing.ogg")), STREAM_NOT_SUPPORTED);
    }
}

TEST_F(OggStream, ALibraryWithoutTheExportsRefusesTheFileAndReleasesIt) {
    REQUIRE_TOOLS();
    std::string path = Make("ok.ogg", "-q 2");
    OggLibraryNames names;
    names.vorbisfile = "libm.so.6";  // loads, but holds none of vorbisfile's functions
    auto stream = com::Make<StreamOGG>(names);
    // Loading alone succeeds, so LibrariesReady is true; the missing functions only show when a
    // file is opened.
    ASSERT_TRUE(stream->LibrariesReady());
    BSTR source = ToBstr(path);
    STREAM_ERR result = STREAM_OK;
    // OpenSource returns an HRESULT of S_OK and passes the stream's own result through the out
    // parameter, so the two are checked separately; the caller frees the BSTR.
    EXPECT_EQ(stream->OpenSource(source, &result), S_OK);
    SysFreeString(source);
    EXPECT_EQ(result, STREAM_INVALID_SOURCE);
    EXPECT_FALSE(stream->IsOpen());
    int32_t got = -1;
    // A read after the failed open still reports STREAM_INVALID_SOURCE, so the failed open leaves
    // nothing that reads as open.
    EXPECT_EQ(stream->Read(0, 16, &got, &result), S_OK);
    EXPECT_EQ(result, STREAM_INVALID_SOURCE);
}

TEST_F(OggStream, AFileWithoutANominalBitRateShowsItsAverage) {
    REQUIRE_TOOLS();
    if (!testmedia::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    std::string wav = dir_.File("n.wav"), path = dir_.File("n.ogg");
    ASSERT_TRUE(oggmedia::MakeWav(wav, 44100, 2, 4.0));
    // FFmpeg's own Vorbis encoder leaves the nominal bit rate unset.
    ASSERT_EQ(
        testmedia::Run("ffmpeg -v error -y -i " + Quote(wav) + " -c:a vorbis -strict -2 " + Quote(path)), 0);
    ASSERT_EQ(stream_->Open(path), STREAM_OK);
    int32_t bitrate = 0;
    stream_->get_Bitrate(&bitrate);
    // The average bit rate is size over the 4 s duration, bytes × 8 / 4. For example, a
    // 40,000-byte file gives 80,000 bit/s, so anything between 40,000 and 120,000 is accepted.
    const double average = std::filesystem::file_size(path) * 8 / 4.0;
    EXPECT_GT(bitrate, average * 0.5);
    EXPECT_LT(bitrate, average * 1.5);
}

// A refusal between two opens of the same good file must not disturb the second one: its tag and
// every sample must match a fresh decode.
TEST_F(OggStream, AFailedOpenLeavesTheStreamReadyForTheNextFile) {
    REQUIRE_TOOLS();
    std::string good = Make("good.ogg", "-q 2 -a Someone");
    std::string six = Make("six.ogg", "-q 2", 44100, 6, 0.3);
    ASSERT_EQ(stream_->Open(good), STREAM_OK);
    ASSERT_EQ(stream_->Open(six), STREAM_INVALID_SOURCE);
    ASSERT_EQ(stream_->Open(good), STREAM_OK);
    EXPECT_EQ(TagList(*stream_), std::vector<std::string>{"artist=Someone"});
    EXPECT_EQ(ReadToEnd(*stream_), oggmedia::ReferenceDecode(good));
}

// ---- comments -----------------------------------------------------------------------
TEST_F(OggStream, SixCommentsInTheirOrderAsUnicode) {
    REQUIRE_TOOLS();
    if (!testmedia::HaveTool("vorbiscomment")) GTEST_SKIP() << "vorbiscomment missing";
    std::string path = Make("c.ogg", "-q 1");
    // Written in another order than the stream lists them, with a date and a second artist.
    const char* comments =
        "DATE=2019-05-01\n"
        "DESCRIPTION=描述 — 説明\n"
        "TRACKNUMBER=7/12\n"
        "GENRE=Έντεχνο\n"
        "TITLE=Песня о ветре\n"
        "ALBUM=アルバム\n"
        "ARTIST=Кино\n"
        "ARTIST=Second Artist\n"
        "COMMENT=not taken\n";
    std::ofstream(dir_.File("c.txt")) << comments;
    // vorbiscomment -w replaces the file's comments with those that -c reads from the text file.
    ASSERT_EQ(testmedia::Run("vorbiscomment -w -R -c " + Quote(dir_.File("c.txt")) + " " + Quote(path)), 0);
    ASSERT_EQ(stream_->Open(path), STREAM_OK);
    // Only six names are listed, lower-cased and in a fixed order: artist, album, title, genre,
    // tracknumber, description. DATE and COMMENT are dropped, and the second ARTIST value is
    // ignored.
    const std::vector<std::string> expected = {"artist=Кино",         "album=アルバム",
                                               "title=Песня о ветре", "genre=Έντεχνο",
                                               "tracknumber=7/12",    "description=描述 — 説明"};
    EXPECT_EQ(TagList(*stream_), expected);
}

TEST_F(OggStream, CommentCases) {
    REQUIRE_TOOLS();
    if (!oggmedia::HaveMutagen()) GTEST_SKIP() << "python3-mutagen missing";
    struct Case {
        const char* what;
        const char* python;  // sets comments on `f`, a mutagen OggVorbis
        std::vector<std::string> tags;
    };
    // The cases cover these rules: names match in any case and come out lower-case, empty values
    // give no tag, only the first value of a repeated name is kept, and text outside the Basic
    // Multilingual Plane survives the round trip.
    const Case cases[] = {
        {"an artist and a date give one tag", "f['artist'] = 'A'; f['date'] = '1999'", {"artist=A"}},
        {"no comments give no tags", "pass", {}},
        {"empty values add nothing", "f['title'] = ''; f['album'] = 'B'", {"album=B"}},
        {"names in any case", "f['Title'] = 'T'; f['GENRE'] = 'G'", {"title=T", "genre=G"}},
        {"of two values only the first", "f['genre'] = ['Rock', 'Pop']", {"genre=Rock"}},
        {"CJK, Greek and Cyrillic", "f['title'] = '東京 Αθήνα Москва'", {"title=東京 Αθήνα Москва"}},
        {"a character outside the basic plane", "f['artist'] = 'Bach 𝄞'", {"artist=Bach 𝄞"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a freshly encoded base file without comments, and its script
        // deletes any comments before setting its own.
        std::string path = dir_.File("t.ogg");
        // copy_file with default options fails when the target exists, hence the removal first.
        std::filesystem::remove(path);
        std::filesystem::copy_file(Make("base.ogg", "-q 0 --discard-comments"), path);
        ASSERT_TRUE(oggmedia::RunPython(
            path, std::string("from mutagen.oggvorbis import OggVorbis\nf = OggVorbis(p)\nf.delete()\n") +
                      c.python + "\nf.save()\n"));
        ASSERT_EQ(stream_->Open(path), STREAM_OK);
        EXPECT_EQ(TagList(*stream_), c.tags);
    }
}

TEST_F(OggStream, BytesThatAreNoUtf8ReadAsLatin1) {
    REQUIRE_TOOLS();
    if (!oggmedia::HaveMutagen()) GTEST_SKIP() << "python3-mutagen missing";
    std::string path = Make("l.ogg", "-q 0");
    // The comment is written as UTF-8, then its two bytes of é become one
    // byte of Latin-1 and a second exclamation mark.
    ASSERT_TRUE(oggmedia::RunPython(path, R"PY(
from mutagen.oggvorbis import OggVorbis
f = OggVorbis(p)
f.delete()
f['artist'] = 'Caf\u00e9!'
f.save()
)PY"));
    // The replacement is the same length as the text it replaces, six bytes either way, so the
    // page keeps its size.
    ASSERT_TRUE(oggmedia::RunPython(path, std::string(oggmedia::kPagePython) + R"PY(
assert d.count(b'Caf\xc3\xa9!') == 1
d[:] = d.replace(b'Caf\xc3\xa9!', b'Caf\xe9!!')
mend(d); save(d)
)PY"));
    ASSERT_EQ(stream_->Open(path), STREAM_OK);
    // The single byte 0xE9 is not valid UTF-8, so the value comes back as the Latin-1 "é" in UTF-8
    // form.
    EXPECT_EQ(TagList(*stream_), std::vector<std::string>{"artist=Café!!"});
}

// ---- chained files ------------------------------------------------------------------
TEST_F(OggStream, AChainOfLikeLinksPlaysThroughToItsEnd) {
    REQUIRE_TOOLS();
    std::string a = Make("a.ogg", "-q 2 -a First", 44100, 2, 1.5);
    std::string b = Make("b.ogg", "-q 6 -a Second", 44100, 2, 2.0);
    std::string c = Make("c.ogg", "-q 2 -a Third", 44100, 2, 1.5);
    // Each link has a serial number of its own, as in a recorded radio stream.
    std::string chain = dir_.File("chain.ogg");
    // cat joins the three files byte for byte into one chained file.
    ASSERT_EQ(testmedia::Run("cat " + Quote(a) + " " + Quote(b) + " " + Quote(c) + " > " + Quote(chain)), 0);
    ASSERT_EQ(stream_->Open(chain), STREAM_OK);
    // The duration is the sum of the links, 1.5 + 2 + 1.5 = 5 s, while the tags come from the
    // first link only.
    EXPECT_EQ(stream_->DurationMs(), 5000);
    EXPECT_EQ(TagList(*stream_), std::vector<std::string>{"artist=First"});
    STREAM_ERR last = STREAM_OK;
    EXPECT_EQ(ReadToEnd(*stream_, 65536, &last), oggmedia::ReferenceDecode(chain));
    EXPECT_EQ(last, STREAM_END_OF_STREAM);
    EXPECT_EQ(stream_->PositionMs(), 5000);
    // Seeking into the second and third links.
    ASSERT_EQ(stream_->Seek(2, SEEK_SECONDS), STREAM_OK);
    // 2 s falls in the second link, which spans 1.5–3.5 s. From there 3 s of 44.1 kHz stereo
    // remain: 3 × 44100 × 2 = 264,600 samples.
    EXPECT_EQ(stream_->PositionMs(), 2000);
    EXPECT_EQ(ReadToEnd(*stream_).size(), size_t(3 * 44100 * 2));
    // 90 % of 5000 ms is 4500 ms, inside the third link, which starts at 3500 ms.
    ASSERT_EQ(stream_->Seek(90, SEEK_PERCENT), STREAM_OK);
    EXPECT_EQ(stream_->PositionMs(), 4500);
}

TEST_F(OggStream, AChainEndsCleanlyAtALinkOfAnotherRateOrChannelCount) {
    REQUIRE_TOOLS();
    // Links of more than one page each: vorbisfile skips a first link
    // whose audio fits in a single page.
    std::string first = Make("first.ogg", "-q 2", 44100, 2, 2.0);
    std::string second = Make("second.ogg", "-q 5", 44100, 2, 2.0);
    std::string last_link = Make("last.ogg", "-q 2", 44100, 2, 2.0);
    // Each round puts, as the third link, a file that differs only in rate or only in channel
    // count, followed by a last link like the first two.
    const std::pair<const char*, std::pair<int, int>> changes[] = {{"rate", {22050, 2}},
                                                                   {"channels", {44100, 1}}};
    for (const auto& [what, format] : changes) {
        SCOPED_TRACE(what);
        std::string other = Make(std::string(what) + ".ogg", "-q 2", format.first, format.second, 2.0);
        std::string chain = dir_.File(std::string(what) + "-chain.ogg");
        ASSERT_EQ(testmedia::Run("cat " + Quote(first) + " " + Quote(second) + " " + Quote(other) + " " +
                                 Quote(last_link) + " > " + Quote(chain)),
                  0);
        ASSERT_EQ(stream_->Open(chain), STREAM_OK);
        EXPECT_EQ(stream_->DurationMs(), 4000);  // the links that play
        STREAM_ERR last = STREAM_OK;
        // Playback stops at the first unlike link. It delivers exactly the first two links'
        // samples and ends with STREAM_READ_ERROR instead of STREAM_END_OF_STREAM; the last link
        // is never reached.
        std::vector<int16_t> played = ReadToEnd(*stream_, 65536, &last);
        std::vector<int16_t> expected = oggmedia::ReferenceDecode(first);
        const std::vector<int16_t> then = oggmedia::ReferenceDecode(second);
        expected.insert(expected.end(), then.begin(), then.end());
        EXPECT_EQ(played, expected);
        EXPECT_EQ(last, STREAM_READ_ERROR);
        EXPECT_EQ(stream_->PositionMs(), 4000);
        // The file holds 8 s, but only the 4 s that play count as the stream's length, so 5 s is
        // out of range.
        EXPECT_EQ(stream_->Seek(5, SEEK_SECONDS), STREAM_OUT_OF_RANGE);
        // A seek back into the links that play goes on as before.
        ASSERT_EQ(stream_->Seek(3, SEEK_SECONDS), STREAM_OK);
        // From 3 s, one second of stereo is left, 44100 × 2 samples, again ending in
        // STREAM_READ_ERROR.
        EXPECT_EQ(ReadToEnd(*stream_, 65536, &last).size(), size_t(44100 * 2));
        EXPECT_EQ(last, STREAM_READ_ERROR);
    }
}

// ---- long files ---------------------------------------------------------------------
TEST_F(OggStream, DurationsPastTwoToThe31SamplesAreWhole) {
    REQUIRE_TOOLS();
    // The script below needs python3, which is checked directly here in addition to the other
    // tools.
    if (testmedia::Run("/usr/bin/python3 -c 'import struct'") != 0) GTEST_SKIP() << "python3 missing";
    std::string path = Make("long.ogg", "-q 0", 44100, 2, 5.0);  // more than one page of audio
    // 3e9 samples: 18 h 53 min at 44.1 kHz, past what 32 bits hold.
    ASSERT_TRUE(oggmedia::RunPython(
        path, std::string("FRAMES = 3000000000\n") + oggmedia::kPagePython + oggmedia::kSetLastGranule));
    ASSERT_EQ(stream_->Open(path), STREAM_OK);
    // 3,000,000,000 is above INT32_MAX (2,147,483,647), so the count must be carried in 64 bits.
    // The duration is 3e9 × 1000 / 44100 = 68,027,210.88 ms, rounded to 68,027,211.
    EXPECT_EQ(stream_->TotalFrames(), 3000000000);
    EXPECT_EQ(stream_->DurationMs(), 68027211);
    // The audio is not really there: a seek into it lands where vorbisfile can.
    const STREAM_ERR sought = stream_->Seek(50, SEEK_PERCENT);
    // Either result is accepted here, but the position must stay non-negative, and a seek to 0
    // must still succeed afterwards.
    EXPECT_TRUE(sought == STREAM_OK || sought == STREAM_OUT_OF_RANGE) << sought;
    EXPECT_GE(stream_->PositionMs(), 0);
    EXPECT_EQ(stream_->Seek(0, SEEK_SECONDS), STREAM_OK);
    EXPECT_EQ(stream_->PositionMs(), 0);
}

// ---- damaged files ------------------------------------------------------------------
TEST_F(OggStream, DamagedAndTruncatedFilesPlayWhatTheyHold) {
    REQUIRE_TOOLS();
    std::string path = Make("d.ogg", "-q 3", 44100, 2, 4.0);
    const std::vector<uint8_t> bytes = testmedia::ReadAll(path);
    const size_t size = bytes.size();
    // Each case keeps the first `keep` bytes. Damage cases then overwrite up to 2048 bytes from
    // damage_at; a damage_at of 0 turns the loop off through its condition, and the loop never
    // writes past the kept bytes.
    struct Case {
        const char* what;
        size_t keep;           // bytes kept from the start
        size_t damage_at = 0;  // where 2 KiB are overwritten, 0 for none
    };
    const Case cases[] = {
        {"cut in the middle", size / 2},        {"cut a few bytes short", size - 7},
        {"cut inside the headers", 2000},       {"garbage in the middle", size, size / 2},
        {"garbage near the start", size, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> damaged(bytes.begin(), bytes.begin() + std::ptrdiff_t(c.keep));
        for (size_t i = c.damage_at; c.damage_at && i < c.damage_at + 2048 && i < damaged.size(); ++i)
            damaged[i] = uint8_t(i * 131 + 7);
        std::string file = dir_.File("damaged.ogg");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(damaged.data()), std::streamsize(damaged.size()));
        // A damaged file may be refused, but only with STREAM_INVALID_SOURCE. One that opens must
        // stop within 4 s of stereo plus 4096 samples, that is 352,800 + 4096.
        STREAM_ERR opened = stream_->Open(file);
        if (opened != STREAM_OK) {
            EXPECT_EQ(opened, STREAM_INVALID_SOURCE);
            continue;
        }
        std::vector<int16_t> played = ReadToEnd(*stream_);
        EXPECT_LE(played.size(), size_t(4 * 44100 * 2 + 4096));
        // The || short-circuits: when the seek succeeds, the duration is not consulted; otherwise
        // the file must report less than a second.
        EXPECT_EQ(stream_->Seek(1, SEEK_SECONDS) == STREAM_OK || stream_->DurationMs() < 1000, true);
    }
}

// Each fixture gets a fresh stream and the library check is not made first. Refusals must be
// STREAM_INVALID_SOURCE, and a file that opens must match the reference decode of a copy made in
// the temporary folder.
TEST(OggFixtures, EveryFixturePlaysAsTheReferenceDecoderOrIsRefused) {
    auto files = testmedia::FixtureFiles(MELLIX_FIXTURES_DIR "/ogg");
    if (files.empty()) GTEST_SKIP() << "no fixtures folder";
    if (!oggmedia::HaveTools()) GTEST_SKIP() << "oggdec missing";
    TempDir dir;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        auto stream = com::Make<StreamOGG>();
        STREAM_ERR opened = stream->Open(path);
        if (opened != STREAM_OK) {
            EXPECT_EQ(opened, STREAM_INVALID_SOURCE);
            continue;
        }
        std::string copy = dir.File("fixture.ogg");
        // The copy reuses one name, so overwrite_existing is needed from the second fixture on.
        std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
        EXPECT_EQ(ReadToEnd(*stream), oggmedia::ReferenceDecode(copy));
    }
}

}  // namespace
}  // namespace engine
