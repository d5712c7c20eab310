// The ID3 readers on tags built byte by byte: each version, the format flags,
// unsynchronisation, footers, SEEK chains, ID3v1 and hostile sizes.
#include <gtest/gtest.h>

#include "engine/core/StreamTags.hpp"
#include "engine/tags/modID3Tags.hpp"
#include "tests/engine/tags/ID3Builder.hpp"
#include "tests/engine/tags/LargestAllocation.hpp"
#include "tests/support/TestMedia.hpp"

namespace engine {
namespace {

using namespace id3build;
using testmedia::TempDir;

// The seven published fields, in their order.
struct Seven {
    // The same order as the braces of every expected value below: artist, album, title, genre,
    // comment, year, track.
    std::string artist, album, title, genre, comment, year, track;
    bool operator==(const Seven&) const = default;
};
// Lets a failing comparison print every field rather than raw bytes.
std::ostream& operator<<(std::ostream& os, const Seven& s) {
    return os << "{artist=" << s.artist << " album=" << s.album << " title=" << s.title
              << " genre=" << s.genre << " comment=" << s.comment << " year=" << s.year
              << " track=" << s.track << "}";
}
Seven Of(const ID3TagInfo& i) { return {i.Artist, i.Album, i.Title, i.Genre, i.Comment, i.Year, i.Track}; }

// A text frame in encoding 0: a zero byte, then the bytes of s.
Bytes Latin1(const std::string& s) { return Content(0, B(s)); }
Bytes Audio() { return Bytes(64, 0x55); }  // stands for the audio between tags

// Unsynchronises a body the way a writer does: a zero after every FF.
Bytes Unsynchronise(const Bytes& in) {
    Bytes out;
    for (uint8_t b : in) {
        out.push_back(b);
        if (b == 0xFF) out.push_back(0);
    }
    return out;
}

struct V2Case {
    const char* name;
    Bytes file;
    bool found;
    Seven expected;
};
void PrintTo(const V2Case& c, std::ostream* os) { *os << c.name; }

class ReadID3v2TagTest : public ::testing::TestWithParam<V2Case> {
protected:
    TempDir dir_;
};

TEST_P(ReadID3v2TagTest, FillsTheFields) {
    const V2Case& c = GetParam();
    std::string path = WriteFile(dir_.File("t.mp3"), c.file);
    ID3TagInfo info;
    // Both the return value and the fields are checked, including that nothing is filled when no
    // tag is found.
    EXPECT_EQ(ReadID3v2Tag(path, info), c.found);
    EXPECT_EQ(Of(info), c.expected);
}

const Bytes kPlainTitle(299, 'x');

Bytes PlainSizeV4() {
    // A 300-byte frame whose size was written as 00 00 01 2C: read as
    // syncsafe it is 172, and 172 bytes in there is lower-case text.
    Bytes title = Content(0, Bytes(299, 'x'));
    // Artist "Next" and the full 299-character title are expected, so the reader has to take the
    // frame's 300 bytes as a plain number rather than the 172 that the syncsafe reading gives.
    return Tag(4, 0, Frame4Plain("TIT2", title) + Frame4("TPE1", Latin1("Next")));
}

Bytes UnsynchronisedV3() {
    // The title holds a raw FF, so unsynchronising the whole body adds one zero after it.
    Bytes body = Frame3("TIT2", Content(0, Bytes{'a', 0xFF, 'b'})) + Frame3("TPE1", Latin1("Artist"));
    Bytes u = Unsynchronise(body);
    // The header is "ID3", version 3, revision 0, flags 0x80 (unsynchronised), and a syncsafe size
    // counting the stored bytes, the added zero included.
    return B("ID3") + Bytes{3, 0, 0x80} + Syncsafe(uint32_t(u.size())) + u;
}

Bytes UnsynchronisedV4Frames() {
    // Version 4 unsynchronises frame by frame; the sizes count what is stored.
    Bytes title = Unsynchronise(Content(0, Bytes{'a', 0xFF, 0x00, 'b'}));
    // Format flag 0x02 marks only this frame as unsynchronised; the TPE1 frame after it is stored
    // plain.
    Bytes frames = B("TIT2") + Syncsafe(uint32_t(title.size())) + Bytes{0, 0x02} + title +
                   Frame4("TPE1", Latin1("Artist"));
    return Tag(4, 0, frames);
}

Bytes TagLevelUnsyncV4() {
    // Encoding 3 with the UTF-8 bytes C3 BF and then a lone FF, stored as C3 BF FF 00 under tag
    // flag 0x80. The expected title shows the lone FF coming out as U+00FF.
    Bytes title = Unsynchronise(Content(3, B("ÿ") + Bytes{0xFF}));
    Bytes frames = B("TIT2") + Syncsafe(uint32_t(title.size())) + Bytes{0, 0} + title;
    return Tag(4, 0x80, frames);
}

Bytes ChainTag(bool update) {
    // Tag 1 names tag 2 with a SEEK frame 20 bytes past its end; tag 2
    // carries only a title.
    Bytes tag2_ext = Bytes{0, 0, 0, 6, 1, uint8_t(update ? 0x40 : 0)};
    Bytes tag2 = Tag(4, 0x40, tag2_ext + Frame4("TIT2", Latin1("Updated")));
    Bytes tag1 = Tag(4, 0,
                     Frame4("TIT2", Latin1("Original")) + Frame4("TPE1", Latin1("Artist")) +
                         Frame4("SEEK", BigEndian(20)));
    // The SEEK value 20 is the gap of zero bytes between tag 1's end and tag 2's start.
    return tag1 + Bytes(20, 0) + tag2 + Audio();
}

// "(17)" gives Rock, "(RX)" Remix and "(CR)" Cover. A COMM frame is encoding, language, a
// description ended by a zero, then the text. With the update flag, tag 2 keeps tag 1's Artist;
// without it, only tag 2's title is left. Version 5 counts as found but fills nothing.
INSTANTIATE_TEST_SUITE_P(
    Tags, ReadID3v2TagTest,
    ::testing::Values(
        V2Case{"NoTag", Audio(), false, {}},
        V2Case{"Version3",
               Tag(3, 0,
                   Frame3("TPE1", Latin1("Artist")) + Frame3("TALB", Latin1("Album")) +
                       Frame3("TIT2", Latin1("Title")) + Frame3("TYER", Latin1("1999")) +
                       Frame3("TCON", Latin1("(17)")) + Frame3("TRCK", Latin1("3/12")) +
                       Frame3("COMM", Latin1("eng") + B(std::string("\0Hi", 3)))) +
                   Audio(),
               true,
               {"Artist", "Album", "Title", "Rock", "Hi", "1999", "3/12"}},
        V2Case{
            "Version2",
            Tag(2, 0,
                Frame2("TP1", Latin1("A2")) + Frame2("TAL", Latin1("B2")) + Frame2("TT2", Latin1("T2")) +
                    Frame2("TYE", Latin1("1987")) + Frame2("TCO", Latin1("(RX)")) +
                    Frame2("TRK", Latin1("9")) + Frame2("COM", Latin1("eng") + B(std::string("d\0C2", 4)))) +
                Audio(),
            true,
            {"A2", "B2", "T2", "Remix", "C2", "1987", "9"}},
        V2Case{"Version2StopsAtNulIdentifier",
               Tag(2, 0, Frame2("TT2", Latin1("T")) + Bytes(20, 0)),
               true,
               {"", "", "T", "", "", "", ""}},
        V2Case{"FullDateGivesTheYear",
               Tag(4, 0, Frame4("TDRC", Latin1("2004-05-06T10:00"))),
               true,
               {"", "", "", "", "", "2004", ""}},
        V2Case{"LaterYearFrameWins",
               Tag(4, 0, Frame4("TYER", Latin1("1999")) + Frame4("TDRC", Latin1("2004-05"))),
               true,
               {"", "", "", "", "", "2004", ""}},
        V2Case{"LaterYearFrameWinsBack",
               Tag(4, 0, Frame4("TDRC", Latin1("2004")) + Frame4("TYER", Latin1("1999"))),
               true,
               {"", "", "", "", "", "1999", ""}},
        V2Case{"GenreCodes",
               Tag(3, 0, Frame3("TCON", Latin1("(CR)"))),
               true,
               {"", "", "", "Cover", "", "", ""}},
        V2Case{"GenrePlainName",
               Tag(3, 0, Frame3("TCON", Latin1("Trip-Hop"))),
               true,
               {"", "", "", "Trip-Hop", "", "", ""}},
        V2Case{
            "PlainSizesInVersion4", PlainSizeV4(), true, {"Next", "", std::string(299, 'x'), "", "", "", ""}},
        V2Case{"Version4SizeBreakingSyncsafe",
               Tag(4, 0,
                   B("TIT2") + Bytes{0, 0, 0, 0x80, 0, 0} + Content(0, Bytes(127, 'y')) +
                       Frame4("TPE1", Latin1("After"))),
               true,
               {"After", "", std::string(127, 'y'), "", "", "", ""}},
        V2Case{
            "UnsynchronisedVersion3", UnsynchronisedV3(), true, {"Artist", "", "a\u00FFb", "", "", "", ""}},
        V2Case{"UnsynchronisedVersion4Frame",
               UnsynchronisedV4Frames(),
               true,
               {"Artist", "", "a\u00FF", "", "", "", ""}},
        V2Case{"UnsynchronisedVersion4Tag", TagLevelUnsyncV4(), true, {"", "", "ÿ\u00FF", "", "", "", ""}},
        V2Case{"CompressedFrameEmptiesItsField",
               Tag(3, 0,
                   Frame3("TIT2", Latin1("First")) + Frame3("TIT2", Bytes{0, 0, 0, 9, 0x78, 0x9C}, 0x80) +
                       Frame3("TPE1", Latin1("Kept"))),
               true,
               {"Kept", "", "", "", "", "", ""}},
        V2Case{"EncryptedVersion4Frame",
               Tag(4, 0, Frame4("TIT2", Latin1("First")) + Frame4("TIT2", Bytes{1, 2, 3}, 0x04)),
               true,
               {"", "", "", "", "", "", ""}},
        V2Case{"GroupingAndDataLength",
               Tag(4, 0,
                   Frame4("TIT2", Bytes{7, 0, 0, 0, 6} + Latin1("Group"), 0x41) +
                       Frame4("TPE1", Bytes{9} + Latin1("G3"), 0x40)),
               true,
               {"G3", "", "Group", "", "", "", ""}},
        V2Case{"GroupingVersion3",
               Tag(3, 0, Frame3("TIT2", Bytes{5} + Latin1("Grp"), 0x20)),
               true,
               {"", "", "Grp", "", "", "", ""}},
        V2Case{"ExtendedHeaderVersion3",
               Tag(3, 0x40, Bytes{0, 0, 0, 6, 0, 0, 0, 0, 0, 0} + Frame3("TIT2", Latin1("X3"))),
               true,
               {"", "", "X3", "", "", "", ""}},
        V2Case{"ExtendedHeaderVersion4",
               Tag(4, 0x40, Bytes{0, 0, 0, 6, 1, 0} + Frame4("TIT2", Latin1("X4"))),
               true,
               {"", "", "X4", "", "", "", ""}},
        V2Case{"LineEnds",
               Tag(3, 0, Frame3("COMM", Latin1("eng") + B(std::string(1, '\0') + "one\ntwo\r\nthree"))),
               true,
               {"", "", "", "", "one\r\ntwo\r\nthree", "", ""}},
        V2Case{"Utf16CommentWithDescription",
               Tag(3, 0,
                   Frame3("COMM", Bytes{1} + B("eng") + Utf16(u"Beschreibung", false, true) + Bytes{0, 0} +
                                      Utf16(u"Текст", true, true))),
               true,
               {"", "", "", "", "Текст", "", ""}},
        V2Case{"FrameOverrunningTheTagEndsTheWalk",
               Tag(3, 0,
                   Frame3("TIT2", Latin1("Kept")) + B("TPE1") + BigEndian(5000) + Bytes{0, 0} + Latin1("x")),
               true,
               {"", "", "Kept", "", "", "", ""}},
        V2Case{"Version5IsFoundButEmpty",
               B("ID3") + Bytes{5, 0, 0} + Syncsafe(20) + Frame3("TIT2", Latin1("no")),
               true,
               {}},
        V2Case{"FooterAtTheEnd",
               Audio() + Tag(4, 0x10, Frame4("TIT2", Latin1("Appended")) + Frame4("TPE1", Latin1("End"))),
               true,
               {"End", "", "Appended", "", "", "", ""}},
        V2Case{"FooterBeforeID3v1",
               Audio() + Tag(4, 0x10, Frame4("TIT2", Latin1("Appended"))) +
                   ID3v1("v1 title", "", "", "", "", -1, 0),
               true,
               {"", "", "Appended", "", "", "", ""}},
        V2Case{"RepeatedFrameKeepsTheFirst",
               Tag(4, 0, Frame4("TIT2", Latin1("First")) + Frame4("TIT2", Latin1("Second"))),
               true,
               {"", "", "First", "", "", "", ""}},
        V2Case{"PlainCommentBeforeITunesData",
               Tag(3, 0,
                   Frame3("COMM", Latin1("eng") + B(std::string("iTunNORM\0 0000", 14))) +
                       Frame3("COMM", Latin1("eng") + B(std::string("\0Mine", 5))) +
                       Frame3("COMM", Latin1("fra") + B(std::string("\0Autre", 6)))),
               true,
               {"", "", "", "", "Mine", "", ""}},
        V2Case{"SecondTagInARowFillsGaps",
               Tag(3, 0, Frame3("TIT2", Latin1("New"))) +
                   Tag(4, 0, Frame4("TIT2", Latin1("Old")) + Frame4("TPE1", Latin1("Band"))) + Audio(),
               true,
               {"Band", "", "New", "", "", "", ""}},
        V2Case{"ChainWithUpdateTag", ChainTag(true), true, {"Artist", "", "Updated", "", "", "", ""}},
        V2Case{"ChainWithoutUpdateFlag", ChainTag(false), true, {"", "", "Updated", "", "", "", ""}},
        V2Case{"SeekBeyondTheFileEndsTheChain",
               Tag(4, 0, Frame4("TIT2", Latin1("Only")) + Frame4("SEEK", BigEndian(0xFFFFFFF0u))) + Audio(),
               true,
               {"", "", "Only", "", "", "", ""}},
        V2Case{"SizeBeyondTheFileReadsToTheFirstZeroIdentifier",
               TagWithSize(3, 0, 0x0FFFFFFF, Frame3("TIT2", Latin1("Big")) + Frame3("TPE1", Latin1("Tag"))),
               true,
               {"Tag", "", "Big", "", "", "", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadID3v2Tag, RecordsWhereTheLastTagOfTheChainBegins) {
    TempDir dir;
    Bytes file = Tag(3, 0, Frame3("TIT2", Latin1("T"))) + Audio();
    ID3TagInfo info;
    ASSERT_TRUE(ReadID3v2Tag(WriteFile(dir.File("a.mp3"), file), info));
    // TagSize leaves out the 10-byte header: 86 bytes of file minus 64 of audio minus 10 gives the
    // 12-byte TIT2 frame.
    EXPECT_EQ(info.TagOffset, 0u);
    EXPECT_EQ(info.TagSize, file.size() - 64 - 10);

    Bytes chain = ChainTag(true);
    ASSERT_TRUE(ReadID3v2Tag(WriteFile(dir.File("b.mp3"), chain), info));
    // Tag 1 is built again only to measure it; tag 2 starts after it and the 20 zero bytes, and
    // TagOffset is expected there.
    size_t tag1 = Tag(4, 0,
                      Frame4("TIT2", Latin1("Original")) + Frame4("TPE1", Latin1("Artist")) +
                          Frame4("SEEK", BigEndian(20)))
                      .size();
    EXPECT_EQ(info.TagOffset, tag1 + 20);
}

TEST(ReadID3v2Tag, FooterSizeCountsInTagSize) {
    TempDir dir;
    Bytes body = Frame4("TIT2", Latin1("F"));
    ID3TagInfo info;
    ASSERT_TRUE(ReadID3v2Tag(WriteFile(dir.File("f.mp3"), Tag(4, 0x10, body) + Audio()), info));
    // The 10-byte footer counts, the 10-byte header does not.
    EXPECT_EQ(info.TagSize, body.size() + 10);
}

TEST(ReadID3v2Tag, HostileSizesAllocateOnlyWhatTheFileHolds) {
    TempDir dir;
    // The size field holds 0x0FFFFFFF, the largest 28-bit syncsafe value, and the footer flag is
    // set, but the file holds one small frame and no footer.
    Bytes file = TagWithSize(4, 0x10, 0x0FFFFFFF, Frame4("TIT2", Latin1("x")));
    std::string path = WriteFile(dir.File("huge.mp3"), file);
    ID3TagInfo info;
    allocprobe::Reset();
    EXPECT_TRUE(ReadID3v2Tag(path, info));
    // Under 4096 bytes: the reader allocates by what the file holds, not by the size field.
    EXPECT_LT(allocprobe::Largest(), 4096u);
    EXPECT_EQ(info.Title, "x");
}

// The file ends inside the last frame: the frames before it stay, and the cut
// frame gives at most what the file holds.
TEST(ReadID3v2Tag, ATagCutInsideItsLastFrameKeepsWhatTheFileHolds) {
    TempDir dir;
    const std::string artist = "An artist whose name the file does not hold to its end";
    Bytes file = Tag(4, 0, Frame4("TIT2", Latin1("T")) + Frame4("TPE1", Latin1(artist)));
    // Each cut falls inside the artist text, which is longer than 20 bytes.
    for (size_t cut : {1, 2, 7, 20}) {
        SCOPED_TRACE(cut);
        Bytes shorter(file.begin(), file.end() - cut);
        ID3TagInfo info;
        EXPECT_TRUE(ReadID3v2Tag(WriteFile(dir.File("cut.mp3"), shorter), info));
        EXPECT_EQ(info.Title, "T");
        // Passes when Artist is a prefix of the full name, the empty string included.
        EXPECT_EQ(artist.compare(0, info.Artist.size(), info.Artist), 0) << info.Artist;
    }
}

TEST(ReadID3v2Tag, LongSeekChainsEnd) {
    // A thousand tags, each naming the next right after it: the walk ends at
    // the file's end, having read each tag once.
    TempDir dir;
    Bytes file;
    // Each tag is marked as an update and has SEEK 0, so the next tag starts right after it. The
    // track of the last tag, "999", is expected to win.
    for (int i = 0; i < 1000; ++i)
        file = file + Tag(4, 0x40,
                          Bytes{0, 0, 0, 6, 1, 0x40} + Frame4("TRCK", Latin1(std::to_string(i))) +
                              Frame4("SEEK", BigEndian(0)));
    ID3TagInfo info;
    EXPECT_TRUE(ReadID3v2Tag(WriteFile(dir.File("chain.mp3"), file), info));
    EXPECT_EQ(info.Track, "999");
}

TEST(ReadID3v2Tag, MissingFileIsNoTag) {
    ID3TagInfo info;
    // The field is set beforehand to check that a missing file leaves info untouched.
    info.Title = "unchanged";
    EXPECT_FALSE(ReadID3v2Tag("/nonexistent/file.mp3", info));
    EXPECT_EQ(info.Title, "unchanged");
}

// ---- ID3v1 ---------------------------------------------------------------------------
struct V1Case {
    const char* name;
    Bytes file;
    bool found;
    Seven expected;
};
void PrintTo(const V1Case& c, std::ostream* os) { *os << c.name; }

class ReadID3v1TagTest : public ::testing::TestWithParam<V1Case> {};

TEST_P(ReadID3v1TagTest, FillsTheFields) {
    const V1Case& c = GetParam();
    TempDir dir;
    ID3TagInfo info;
    EXPECT_EQ(ReadID3v1Tag(WriteFile(dir.File("v1.mp3"), c.file), info), c.found);
    EXPECT_EQ(Of(info), c.expected);
}

// Each tag is 128 bytes. With track >= 0 the comment is 28 bytes, then a zero and the track byte.
// Genre 17 gives Rock, 147 SynthPop, 12 Other, and 148 or 255 give no name. In
// TrackZeroKeepsThirtyByteComment the two bytes after the comment are both zero, so no track is
// read.
INSTANTIATE_TEST_SUITE_P(
    Tags, ReadID3v1TagTest,
    ::testing::Values(
        V1Case{"TooShort", Bytes(127, 'T'), false, {}},
        V1Case{"OnlyTheTag",
               ID3v1("Title", "Artist", "Album", "2001", "Comment", -1, 17),
               true,
               {"Artist", "Album", "Title", "Rock", "Comment", "2001", ""}},
        V1Case{"Version11Track",
               Audio() + ID3v1("T", "A", "B", "1990", std::string(28, 'c'), 7, 147),
               true,
               {"A", "B", "T", "SynthPop", std::string(28, 'c'), "1990", "7"}},
        V1Case{"TrackZeroKeepsThirtyByteComment",
               Audio() + B("TAG") + Field("T", 30) + Field("", 30) + Field("", 30) + Field("", 4) +
                   Field(std::string(28, 'c'), 30) + Bytes{12},
               true,
               {"", "", "T", "Other", std::string(28, 'c'), "", ""}},
        V1Case{"GenreOutOfTable", ID3v1("T", "", "", "", "", -1, 148), true, {"", "", "T", "", "", "", ""}},
        V1Case{"Genre255", ID3v1("T", "", "", "", "", -1, 255), true, {"", "", "T", "", "", "", ""}},
        V1Case{"BlankPaddingTrimmed",
               ID3v1("  Padded", "Art  ", "", "", "", -1, 0, ' '),
               true,
               {"Art", "", "Padded", "Blues", "", "", ""}},
        V1Case{"Latin1Text",
               ID3v1("Caf\xE9", "\xD8rsted", "", "", "", -1, 0),
               true,
               {"Ørsted", "", "Café", "Blues", "", "", ""}},
        V1Case{"NoTagBytes", Bytes(200, 'x'), false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- publishing ------------------------------------------------------------------------
std::vector<std::pair<std::string, std::string>> Published(const std::string& path) {
    // The expected lists never hold this entry, so the tests also check that loading replaces the
    // list's earlier contents.
    auto tags = com::Make<StreamTags>();
    tags->AddTag("stale", "from before");
    LoadID3Tags(path, *tags);
    std::vector<std::pair<std::string, std::string>> out;
    for (size_t i = 0; i < tags->Count(); ++i) out.emplace_back(tags->At(i).Name(), tags->At(i).Value());
    return out;
}

TEST(LoadID3Tags, PublishesSevenTagsInOrder) {
    TempDir dir;
    // TENC is not one of the seven published fields. The ID3v1 tag after the audio has values for
    // every field, yet none of them show.
    Bytes file =
        Tag(3, 0, Frame3("TIT2", Latin1("T")) + Frame3("TPE1", Latin1("A")) + Frame3("TENC", Latin1("e"))) +
        Audio() + ID3v1("v1", "v1", "v1", "1111", "v1", 1, 1);
    auto tags = Published(WriteFile(dir.File("a.mp3"), file));
    std::vector<std::pair<std::string, std::string>> expected = {
        {"artist", "A"}, {"album", ""}, {"title", "T"},     {"genre", ""},
        {"comment", ""}, {"year", ""},  {"tracknumber", ""}};
    EXPECT_EQ(tags, expected);  // the ID3v2 tag hides the ID3v1 values
}

TEST(LoadID3Tags, FallsBackToID3v1) {
    TempDir dir;
    // There is no ID3v2 tag, so all seven come from ID3v1: genre 80 gives Folk, and track 4 gives
    // "4".
    auto tags =
        Published(WriteFile(dir.File("b.mp3"), Audio() + ID3v1("Title", "Artist", "", "1999", "", 4, 80)));
    ASSERT_EQ(tags.size(), 7u);
    EXPECT_EQ(tags[0].second, "Artist");
    EXPECT_EQ(tags[3].second, "Folk");
    EXPECT_EQ(tags[6].second, "4");
}

TEST(LoadID3Tags, UnparsableVersionPublishesEmptyTags) {
    TempDir dir;
    // A version-5 header with size 0: seven empty entries are expected, and the ID3v1 title after
    // the audio is not used.
    Bytes file = B("ID3") + Bytes{5, 0, 0} + Syncsafe(0) + Audio() + ID3v1("Title", "", "", "", "", -1, 0);
    auto tags = Published(WriteFile(dir.File("c.mp3"), file));
    ASSERT_EQ(tags.size(), 7u);
    for (auto& t : tags) EXPECT_EQ(t.second, "") << t.first;
}

TEST(LoadID3Tags, NoTagLeavesTheListEmpty) {
    TempDir dir;
    // With no tag at all, nothing is published and the stale entry is gone too.
    EXPECT_TRUE(Published(WriteFile(dir.File("d.mp3"), Audio())).empty());
}

// ---- where the audio begins ------------------------------------------------------------
TEST(LeadingID3v2End, FollowsTagsThatFollowOneAnother) {
    TempDir dir;
    // 2038 + 10 = 2048. The footer case is 100 + 10 header + 10 footer = 120. Two tags are (50 +
    // 10) + (30 + 10) = 100. Version 5 is not skipped, so the audio starts at 0.
    struct Case {
        const char* name;
        Bytes file;
        int64_t expected;
    } cases[] = {
        {"NoTag", Audio(), 0},
        {"OneTag", TagWithSize(3, 0, 2038, Bytes(2038, 0)) + Audio(), 2048},
        {"Footer", Tag(4, 0x10, Bytes(100, 0)) + Audio(), 120},
        {"TwoTags", Tag(3, 0, Bytes(50, 0)) + Tag(4, 0, Bytes(30, 0)) + Audio(), 100},
        {"LargeTag", TagWithSize(3, 0, 200000, Bytes(200000, 0)) + Audio(), 200010},
        {"Version5", B("ID3") + Bytes{5, 0, 0} + Syncsafe(10) + Audio(), 0},
    };
    for (const Case& c : cases) {
        std::string path = WriteFile(dir.File("lead.mp3"), c.file);
        FileRecord f = FileOpen(path, kernel::GENERIC_READ, kernel::FILE_SHARE_READ, kernel::OPEN_EXISTING);
        EXPECT_EQ(LeadingID3v2End(f), c.expected) << c.name;
        // Closed on each pass, since the next case writes over the same path.
        FileClose(f);
    }
}

}  // namespace
}  // namespace engine
