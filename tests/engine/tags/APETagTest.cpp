// The APE tag reader on tags built here (every size bounded by the file), on
// the real files of the fixtures folder, and against mutagen's reading.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "engine/core/StreamTags.hpp"
#include "engine/tags/modAPETag.hpp"
#include "tests/engine/tags/LargestAllocation.hpp"
#include "tests/support/TestMedia.hpp"

namespace engine {
namespace {

using testmedia::TempDir;
using Bytes = std::vector<uint8_t>;
using Items = std::vector<std::pair<std::string, std::string>>;

// Little-endian: 0x12345678 is appended as 78 56 34 12.
void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

struct RawItem {
    std::string key;
    std::string value;  // raw bytes
    uint32_t flags = 0;
};

// Each item is value length, flags, key, a zero byte, then the value with no terminator. {"Title",
// "t"} takes 4 + 4 + 5 + 1 + 1 = 15 bytes.
Bytes ItemBytes(const std::vector<RawItem>& items) {
    Bytes b;
    for (const RawItem& i : items) {
        Put32(b, uint32_t(i.value.size()));
        Put32(b, i.flags);
        b.insert(b.end(), i.key.begin(), i.key.end());
        b.push_back(0);
        b.insert(b.end(), i.value.begin(), i.value.end());
    }
    return b;
}

// "APETAGEX" header or footer for `body` bytes of items.
Bytes Frame(uint32_t version, uint32_t size, uint32_t count, bool header) {
    // 32 bytes: the 8-byte preamble, version, size, item count, flags, then 8 zero bytes. The
    // header sets the top bit and bit 29 of the flags, the footer only the top bit.
    Bytes b = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
    Put32(b, version);
    Put32(b, size);
    Put32(b, count);
    Put32(b, header ? 0xA0000000u : 0x80000000u);
    b.resize(b.size() + 8, 0);
    return b;
}

struct TagFile {
    uint32_t version = 2000;
    std::vector<RawItem> items;
    bool header = false, id3v1_after = false;
    int64_t size_delta = 0;   // added to the true tag size
    int64_t count_delta = 0;  // added to the true item count
    Bytes raw_tail;           // bytes that replace the items' ends (damage)
};

Bytes Build(const TagFile& t) {
    // 300 bytes of 0x55 come before the tag, so the tag never starts at offset 0.
    Bytes audio(300, 0x55);
    Bytes body = ItemBytes(t.items);
    if (!t.raw_tail.empty()) body.insert(body.end(), t.raw_tail.begin(), t.raw_tail.end());
    // The size counts the items and the 32-byte footer but not the header. With one {"Title", "t"}
    // item it is 15 + 32 = 47; a size_delta of -20 makes it 27, less than a footer. A delta below
    // -(body + 32) wraps in uint32_t.
    const uint32_t size = uint32_t(int64_t(body.size()) + 32 + t.size_delta);
    // With two items and count_delta 0x7FFFFFF0 the footer claims 0x7FFFFFF2 items; -1 claims one
    // fewer than written.
    const uint32_t count = uint32_t(int64_t(t.items.size()) + t.count_delta);
    Bytes file = audio;
    if (t.header) {
        Bytes h = Frame(t.version, size, count, true);
        file.insert(file.end(), h.begin(), h.end());
    }
    file.insert(file.end(), body.begin(), body.end());
    Bytes f = Frame(t.version, size, count, false);
    file.insert(file.end(), f.begin(), f.end());
    // A 128-byte block starting with "TAG" is placed after the footer, so the reader has to find
    // the footer 128 bytes before the file's end.
    if (t.id3v1_after) {
        Bytes id3(128, 0);
        std::memcpy(id3.data(), "TAG", 3);
        std::memcpy(id3.data() + 3, "v1 title", 8);
        file.insert(file.end(), id3.begin(), id3.end());
    }
    return file;
}

// Every call writes the same name, so each write replaces the file the last one made.
std::string Write(const TempDir& dir, const Bytes& bytes) {
    const std::string path = dir.File("t.ape");
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

Items Read(const std::string& path) {
    auto tags = com::Make<StreamTags>();
    // The expected lists never hold this entry, so every case also checks that reading replaces
    // what the list held before.
    tags->AddTag("stale", "from the file before");
    ReadAPETag(*tags, path);
    Items out;
    for (size_t i = 0; i < tags->Count(); ++i) out.emplace_back(tags->At(i).Name(), tags->At(i).Value());
    return out;
}

struct Case {
    const char* name;
    TagFile tag;
    Items expected;
};
// gtest prints the case's name instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// 40000 bytes, more than a signed 16-bit length can hold.
const std::string kBig(40000, 'x');

// Each tag is {version, items, header, id3v1_after, size_delta, count_delta, raw_tail}. In the
// damage cases count_delta is 1, so the footer claims one item past the good ones and the reader
// has to parse raw_tail as that item. For example, {2, 0, 0, 0, 0, 0, 0, 0, 'K', 0, 'v'} is a
// value length of 2, flags 0, key "K" and its zero, then a single byte 'v' before the footer.
const Case kCases[] = {
    {"utf8_text",
     {2000, {{"Artist", "Bj\xC3\xB6rk"}, {"Title", "\xD0\x99\xD0\xBE\xD0\xB3\xD0\xB0"}}},
     {{"Artist", "Björk"}, {"Title", "Йога"}}},
    {"version1_is_latin1",
     {1000, {{"Artist", "Bj\xF6rk"}, {"Caf\xE9", "x"}}},
     {{"Artist", "Björk"}, {"Café", "x"}}},
    {"invalid_utf8_reads_as_latin1", {2000, {{"Artist", "Bj\xF6rk"}}}, {{"Artist", "Björk"}}},
    {"keys_keep_their_case",
     {2000, {{"ARTIST", "a"}, {"artist", "b"}, {"Artist", "c"}}},
     {{"ARTIST", "a"}, {"artist", "b"}, {"Artist", "c"}}},
    {"several_values_keep_the_first", {2000, {{"Artist", std::string("one\0two", 7)}}}, {{"Artist", "one"}}},
    {"binary_item_cut_at_its_first_zero",
     {2000, {{"Cover Art (Front)", std::string("front.jpg\0\xFF\xD8\xFF\xE0", 14), 2}, {"Title", "t"}}},
     {{"Cover Art (Front)", "front.jpg"}, {"Title", "t"}}},
    {"empty_value", {2000, {{"Comment", ""}, {"Title", "t"}}}, {{"Comment", ""}, {"Title", "t"}}},
    {"header_before_the_items", {2000, {{"Title", "t"}}, true}, {{"Title", "t"}}},
    {"followed_by_id3v1",
     {2000, {{"Title", "t"}, {"Album", "a"}}, false, true},
     {{"Title", "t"}, {"Album", "a"}}},
    {"more_than_32767_bytes", {2000, {{"Big", kBig}, {"After", "yes"}}}, {{"Big", kBig}, {"After", "yes"}}},
    {"no_items", {2000, {}}, {}},
    {"count_zero", {2000, {{"Title", "t"}}, false, false, 0, -1}, {}},
    {"count_larger_than_the_file",
     {2000, {{"Title", "t"}, {"Album", "a"}}, false, false, 0, 0x7FFFFFF0},
     {{"Title", "t"}, {"Album", "a"}}},
    {"count_below_the_items",
     {2000, {{"Title", "t"}, {"Album", "a"}}, false, false, 0, -1},
     {{"Title", "t"}}},
    {"size_larger_than_the_file", {2000, {{"Title", "t"}}, false, false, 0x7FFFFF00}, {}},
    {"size_below_a_footer", {2000, {{"Title", "t"}}, false, false, -20}, {}},
    // Damage after good items: the good items stay.
    {"value_runs_past_the_end",
     {2000, {{"Title", "t"}}, false, false, 0, 1, {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 'K', 0, 'v'}},
     {{"Title", "t"}}},
    {"value_one_byte_longer_than_what_remains",
     {2000, {{"Title", "t"}}, false, false, 0, 1, {2, 0, 0, 0, 0, 0, 0, 0, 'K', 0, 'v'}},
     {{"Title", "t"}}},
    {"key_without_terminator",
     {2000, {{"Title", "t"}}, false, false, 0, 1, {1, 0, 0, 0, 0, 0, 0, 0, 'K', 'E', 'Y'}},
     {{"Title", "t"}}},
    {"item_shorter_than_its_fields",
     {2000, {{"Title", "t"}}, false, false, 0, 1, {1, 0, 0}},
     {{"Title", "t"}}},
};

class APETagTest : public ::testing::TestWithParam<Case> {};

TEST_P(APETagTest, ReadsTheItemsInFileOrder) {
    TempDir dir;
    const Bytes file = Build(GetParam().tag);
    const std::string path = Write(dir, file);
    // The probe is reset just before reading, so Largest covers only ReadAPETag, and no single
    // allocation may exceed the file by more than 4 KiB.
    allocprobe::Reset();
    const Items items = Read(path);
    EXPECT_EQ(items, GetParam().expected);
    EXPECT_LE(allocprobe::Largest(), file.size() + 4096) << "memory beyond the file's size";
}

// The test names come from the case names.
INSTANTIATE_TEST_SUITE_P(Tags, APETagTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(APETagFileTest, NoTagOrNoFileGivesAnEmptyList) {
    TempDir dir;
    // An empty file, 10 bytes and 5000 zero bytes: none of them holds a footer.
    for (const Bytes& bytes : {Bytes{}, Bytes(10, 'A'), Bytes(5000, 0)})
        EXPECT_TRUE(Read(Write(dir, bytes)).empty());
    EXPECT_TRUE(Read(dir.File("missing.ape")).empty());
    // A footer in front of 128 bytes that are no ID3v1 tag is not looked for.
    TagFile t{2000, {{"Title", "t"}}};
    // 128 'Z' bytes follow the footer. They do not start with "TAG", so they are not taken as an
    // ID3v1 tag and the footer in front of them is not reached.
    Bytes file = Build(t);
    file.resize(file.size() + 128, 'Z');
    EXPECT_TRUE(Read(Write(dir, file)).empty());
}

// A footer claiming a tag larger than any real one is not believed, even
// when the file is that long: nothing of that size is allocated.
TEST(APETagFileTest, ATagClaimingMoreThan64MiBIsNotRead) {
    TempDir dir;
    const std::string path = dir.File("huge.ape");
    // 64 MiB + 1024 = 67109888 bytes.
    const uint32_t claimed = (64u << 20) + 1024;
    Bytes tail = ItemBytes({{"Title", "t"}});
    const Bytes footer = Frame(2000, claimed, 1, false);
    tail.insert(tail.end(), footer.begin(), footer.end());
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate extends the file without writing to it. The file is then 4096 bytes longer than
    // the claimed tag, so checking the size against the file length alone would let it pass.
    const off_t length = off_t(claimed) + 4096;  // sparse: the file holds the whole claimed tag
    ASSERT_EQ(::ftruncate(fd, length), 0);
    // The items and footer are written at the very end of the file, where the reader looks for the
    // footer.
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), length - off_t(tail.size())), ssize_t(tail.size()));
    ::close(fd);
    allocprobe::Reset();
    EXPECT_TRUE(Read(path).empty());
    // Reading must give up without any allocation near the claimed size; the largest one must stay
    // under 1 MiB.
    EXPECT_LT(allocprobe::Largest(), size_t{1} << 20);
}

// ---- real files -----------------------------------------------------------------------------
const std::string kApe = MELLIX_FIXTURES_DIR "/ape";

// Order is not checked, and extra items in the list are allowed.
bool Contains(const Items& items, const std::string& key, const std::string& value) {
    for (const auto& [k, v] : items)
        if (k == key && v == value) return true;
    return false;
}

TEST(APETagFileTest, UnicodeTagsWithAndWithoutAnID3v1TagAfterThem) {
    const Items expected = {{"Year", "1997"},
                            {"Track", "3/12"},
                            {"Album", "東京"},
                            {"Title", "Йога"},
                            {"Genre", "Electronic"},
                            {"Comment", "two"},
                            {"Artist", "Björk Guðmundsdóttir"}};
    // GTEST_SKIP returns from the test, so if the first file is absent the second is not checked
    // either.
    for (const char* name : {"/gen/tagged-utf8.ape", "/gen/tagged-then-id3v1.ape"}) {
        const std::string path = kApe + name;
        if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent";
        EXPECT_EQ(Read(path), expected) << name;
    }
}

TEST(APETagFileTest, TheTaglibAndBeetsFilesGiveWhatTheirLibrariesExpect) {
    struct Expected {
        const char* file;
        Items items;
    };
    const Expected files[] = {
        {"beets-full.ape",
         {{"ARTIST", "the artist"},
          {"TITLE", "full"},
          {"ALBUM", "the album"},
          {"YEAR", "2001"},
          {"TRACK", "2"},
          {"GENRE", "the genre"}}},
        {"mac-399-tagged.ape",
         {{"Artist", std::string(2048, 'x')},
          {"Title", std::string(2048, 'x')},
          {"Album", std::string(2048, 'x')}}},
        {"beets-unparseable.ape", {{"DATE", "Oct 3, 1995"}}},
        {"monkeysaudio.ape",
         {{"Artist", "Audioslave"},
          {"Title", "07. Shadow On The Sun"},
          {"Album", "Audioslave"},
          {"Year", "2002"},
          {"TRACK", "7"},
          {"Genre", "Alternative"}}},
        {"musicbrainz.ape",
         {{"Artist", "Beth Hart & Joe Bonamassa"},
          {"Title", "Sinner's Prayer"},
          {"Album", "Don't Explain"},
          {"Year", "2011-09-27"},
          {"Track", "1/10"},
          {"Artists", "Beth Hart"}}},
    };
    for (const Expected& e : files) {
        const std::string path = kApe + "/" + e.file;
        if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent";
        const Items items = Read(path);
        for (const auto& [k, v] : e.items)
            EXPECT_TRUE(Contains(items, k, v)) << e.file << ": " << k << " = " << v;
    }
    // There is no existence check here: a missing file also reads as an empty list and passes.
    for (const char* untagged : {"beets-empty.ape", "mac-399.ape", "mac-396.ape", "mac-399-id3v2.ape"})
        EXPECT_TRUE(Read(kApe + "/" + untagged).empty()) << untagged;
}

// mutagen's reading of every fixture: the same keys in the same order, and
// the first value of every text item.
TEST(APETagFileTest, AgreesWithMutagenOnEveryFixture) {
    // The fixtures folder and its gen subfolder are checked together.
    auto files = testmedia::FixtureFiles(kApe);
    for (const std::string& f : testmedia::FixtureFiles(kApe + "/gen")) files.push_back(f);
    if (files.empty()) GTEST_SKIP() << "no fixtures at " << kApe;
    // The test is skipped when python3 cannot import mutagen.apev2.
    if (testmedia::Run("/usr/bin/python3 -c 'import mutagen.apev2'") != 0)
        GTEST_SKIP() << "mutagen is missing";
    // One line per item: key, kind and text, separated by tabs. The text is the part before the
    // first zero for kind 0 and empty otherwise. A file mutagen cannot parse prints nothing, so
    // the reader is then expected to find no items.
    const char* script =
        "import sys, mutagen.apev2 as a\n"
        "try: t = a.APEv2(sys.argv[1])\n"
        "except Exception: sys.exit(0)\n"
        "for k, v in t.items():\n"
        "    text = str(v).split('\\0')[0] if v.kind == 0 else ''\n"
        "    sys.stdout.write(('%s\\t%d\\t%s\\n' % (k, v.kind, text)))\n";
    TempDir dir;
    const std::string py = dir.File("dump.py");
    FILE* f = std::fopen(py.c_str(), "w");
    std::fputs(script, f);
    std::fclose(f);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string dump = testmedia::Capture("/usr/bin/python3 " + py + " " + testmedia::Quote(file));
        Items expected;
        std::vector<bool> text;
        std::istringstream lines(dump);
        for (std::string line; std::getline(lines, line);) {
            // For "Title\t0\tt", a is 5 and b is 7: the key is "Title", the kind is "0" and the
            // text is "t".
            const size_t a = line.find('\t'), b = line.find('\t', a + 1);
            expected.emplace_back(line.substr(0, a), line.substr(b + 1));
            text.push_back(line.substr(a + 1, b - a - 1) == "0");
        }
        const Items items = Read(file);
        // ASSERT_EQ, so the loop below only indexes lists of equal length.
        ASSERT_EQ(items.size(), expected.size());
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].first, expected[i].first);
            // Items of other kinds are compared by key only, since the script prints no text for
            // them.
            if (text[i]) {
                EXPECT_EQ(items[i].second, expected[i].second) << items[i].first;
            }
        }
    }
}

}  // namespace
}  // namespace engine
