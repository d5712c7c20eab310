// Tag text in every ID3 encoding, the byte helpers and the genre table.
#include <gtest/gtest.h>

#include "engine/tags/modID3Tags.hpp"
#include "tests/engine/tags/ID3Builder.hpp"

namespace engine {
namespace {

using namespace id3build;

// One row of the decoding table. Going by the case names, encoding 0 is Latin-1, 1 is UTF-16 led
// by a byte-order mark, 2 is UTF-16 big-endian, 3 is UTF-8, and any other value decodes to
// nothing. When stop is set, decoding ends at the first zero character.
struct TextCase {
    const char* name;
    uint8_t encoding;
    Bytes bytes;
    bool stop;
    std::string expected;  // UTF-8
};
// gtest calls this overload to print a parameter. A failure therefore shows only the case name,
// not a dump of the bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class BytesToTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(BytesToTextTest, DecodesTheDeclaredEncoding) {
    const TextCase& c = GetParam();
    EXPECT_EQ(BytesToText(c.bytes.data(), c.bytes.size(), c.encoding, c.stop), c.expected);
}

// The last argument builds each test's suffix from the case name. gtest accepts only letters,
// digits and underscores there, which every name keeps to.
INSTANTIATE_TEST_SUITE_P(
    Encodings, BytesToTextTest,
    ::testing::Values(
        TextCase{"Latin1Accents", 0, Bytes{'C', 'a', 'f', 0xE9, ' ', 0xD1, 0xFF}, true, "Café Ñÿ"},
        TextCase{"Latin1StopsAtNul", 0, B(std::string("ab\0cd", 5)), true, "ab"},
        TextCase{"Latin1KeepsNulWithoutStop", 0, B(std::string("ab\0cd", 5)), false,
                 std::string("ab\0cd", 5)},
        TextCase{"LineFeedBecomesCrLfAndCrVanishes", 0, B("a\nb\r\nc\r"), true, "a\r\nb\r\nc"},
        TextCase{"Utf16LittleEndianMark", 1, Utf16(u"Café", false, true), true, "Café"},
        TextCase{"Utf16BigEndianMark", 1, Utf16(u"Žluťoučký", true, true), true, "Žluťoučký"},
        TextCase{"Utf16AboveLatin1", 1, Utf16(u"Привет мир", false, true), true, "Привет мир"},
        TextCase{"Utf16SurrogatePair", 1, Utf16(u"\U0001D11E clef", false, true), true, "\U0001D11E clef"},
        TextCase{"Utf16UnpairedSurrogate", 1,
                 Utf16(std::u16string(u"a") + char16_t(0xD800) + u"b", false, true), true, "a\uFFFDb"},
        TextCase{"Utf16ZeroUnitEnds", 1, Utf16(std::u16string(u"ab\0cd", 5), false, true), true, "ab"},
        TextCase{"Utf16LowByteZeroDoesNotEnd", 1, Utf16(u"\u0100\u0400", false, true), true, "\u0100\u0400"},
        TextCase{"Utf16WithoutMarkReadsLittleEndian", 1, Utf16(u"Hi", false, false), true, "Hi"},
        TextCase{"Utf16OddTrailingByteIgnored", 1, Utf16(u"Hi", false, true) + Bytes{'x'}, true, "Hi"},
        TextCase{"Utf16BE", 2, Utf16(u"Ελληνικά", true, false), true, "Ελληνικά"},
        TextCase{"Utf16BEWithStrayMark", 2, Utf16(u"日本", false, true), true, "日本"},
        TextCase{"Utf8Cyrillic", 3, B("Кириллица"), true, "Кириллица"},
        TextCase{"Utf8Cjk", 3, B("日本語のテキスト"), true, "日本語のテキスト"},
        TextCase{"Utf8FourBytes", 3, B("\U0001F3B5"), true, "\U0001F3B5"},
        TextCase{"Utf8InvalidReadsAsLatin1", 3, Bytes{'c', 'a', 'f', 0xE9, '!'}, true, "café!"},
        TextCase{"Utf8OverlongReadsAsLatin1", 3, Bytes{0xC0, 0xAF}, true, "\u00C0\u00AF"},
        TextCase{"Utf8CutShortReadsAsLatin1", 3, Bytes{'a', 0xE6, 0x97}, true, "a\u00E6\u0097"},
        TextCase{"Utf8SurrogateReadsAsLatin1", 3, Bytes{0xED, 0xA0, 0x80}, true, "\u00ED\u00A0\u0080"},
        TextCase{"UnknownEncodingIsEmpty", 4, B("text"), true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A syncsafe size keeps 7 bits per byte. For example, 00 00 0F 76 gives 15*128+118 = 2038, and 00
// 00 01 2C gives 1*128+44 = 172 but 300 when read plain. If any byte has its top bit set, as 0x80
// or 0xFF do, the syncsafe request is ignored and the bytes are read as a plain big-endian number.
TEST(DecodeTagSize, SyncsafeUnlessABitBreaksTheRule) {
    struct Case {
        Bytes bytes;
        bool syncsafe;
        uint32_t expected;
    } cases[] = {
        {{0x00, 0x00, 0x0F, 0x76}, true, 2038},        {{0x7F, 0x7F, 0x7F, 0x7F}, true, 268435455},
        {{0x00, 0x00, 0x01, 0x2C}, true, 172},         {{0x00, 0x00, 0x01, 0x2C}, false, 300},
        {{0x00, 0x00, 0x00, 0x80}, true, 128},  // a byte of 0x80: plain number
        {{0xFF, 0xFF, 0xFF, 0xFF}, true, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeTagSize(c.bytes.data(), c.syncsafe), c.expected);
}

// Unsynchronisation is undone in place. The kept bytes are packed at the front and the count of
// dropped zeros is returned. Only one zero goes per FF, so FF 00 00 keeps its second zero, while
// FF FF 00 FF 00 loses two and leaves FF FF FF.
TEST(RemoveUnsynchronisation, DropsTheZeroAfterEachFF) {
    struct Case {
        Bytes in;
        Bytes out;
    } cases[] = {
        {{0xFF, 0x00, 0xE0}, {0xFF, 0xE0}},
        {{0xFF, 0x00, 0x00}, {0xFF, 0x00}},
        {{0x01, 0xFF, 0x00}, {0x01, 0xFF}},  // a trailing zero after FF goes too
        {{0xFF, 0xFF, 0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0xFF}},
        {{0x00, 0xFF}, {0x00, 0xFF}},
        {{}, {}},
    };
    for (Case& c : cases) {
        size_t removed = RemoveUnsynchronisation(c.in.data(), c.in.size());
        // Checking the kept length first, and stopping if it is wrong, keeps the slice taken on
        // the next line inside the buffer.
        ASSERT_EQ(c.in.size() - removed, c.out.size());
        // Only the kept prefix is compared. Whatever is left in the bytes after it is not checked.
        EXPECT_EQ(Bytes(c.in.begin(), c.in.begin() + long(c.out.size())), c.out);
    }
}

// An ID counts as plausible when each of its four bytes is an upper-case letter, a digit or zero.
// That lets a three-letter ID padded with zero pass, along with all-zero padding. A lower-case
// letter, a space or a high byte rejects it.
TEST(IsFrameIdPlausible, CapitalsDigitsAndZeros) {
    EXPECT_TRUE(IsFrameIdPlausible(B("TIT2").data()));
    EXPECT_TRUE(IsFrameIdPlausible(Bytes{0, 0, 0, 0}.data()));
    EXPECT_TRUE(IsFrameIdPlausible(Bytes{'T', 'T', '2', 0}.data()));
    EXPECT_FALSE(IsFrameIdPlausible(B("tit2").data()));
    EXPECT_FALSE(IsFrameIdPlausible(B("TI T").data()));
    EXPECT_FALSE(IsFrameIdPlausible(Bytes{'T', 'I', 'T', 0xC0}.data()));
}

// Indices 0 to 147 have names. Both 148 and 255 give an empty string, and so does a negative
// index.
TEST(GenreTable, NamesByNumber) {
    struct Case {
        int64_t index;
        const char* name;
    } cases[] = {{0, "Blues"},      {12, "Other"}, {17, "Rock"},
                 {79, "Hard Rock"}, {80, "Folk"},  {140, "Contemporary C"},
                 {147, "SynthPop"}, {148, ""},     {255, ""},
                 {-1, ""}};
    for (const Case& c : cases) EXPECT_EQ(GenreName(c.index), c.name) << c.index;
}

// A number in parentheses becomes its genre name, and any text after the closing parenthesis is
// ignored. RX and CR are the only codes tested. Plain text, a bare number, non-numeric parentheses
// and unbalanced or empty parentheses all come back unchanged. A number past the table, or one too
// large to hold, gives an empty string.
TEST(GenreTable, ResolvesParenthesisedNumbersAndCodes) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"(17)", "Rock"},  {"(17)Rock & more", "Rock"},
        {"(RX)", "Remix"}, {"(CR)", "Cover"},
        {"Jazz", "Jazz"},  {"(ab)", "(ab)"},
        {"17", "17"},      {")17(", ")17("},
        {"(200)", ""},     {"(99999999999999)", ""},
        {"(", "("},        {"()", "()"},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolveGenreText(c.text), c.expected) << c.text;
}

// COMM content is laid out as the encoding byte, a three-byte language, then a description ended
// by a terminator in that encoding (two zero bytes for UTF-16), then the comment. In the
// empty-description case, the comment carries its own big-endian mark, so each string is read by
// its own mark. With no terminator, or with fewer bytes than encoding plus language, the result is
// empty.
TEST(DecodeFrameValue, CommentSkipsLanguageDescriptionAndTerminator) {
    struct Case {
        const char* name;
        Bytes content;
        const char* expected;
    } cases[] = {
        {"Latin1", Bytes{0} + B("eng") + B(std::string("desc") + '\0' + "the comment"), "the comment"},
        {"Utf16Marks",
         Bytes{1} + B("eng") + Utf16(u"description", false, true) + Bytes{0, 0} +
             Utf16(u"Комментарий", false, true),
         "Комментарий"},
        {"Utf16EmptyDescription",
         Bytes{1} + B("eng") + Utf16(u"", false, true) + Bytes{0, 0} + Utf16(u"text", true, true), "text"},
        {"Utf16BE",
         Bytes{2} + B("deu") + Utf16(u"d", true, false) + Bytes{0, 0} + Utf16(u"Grüße", true, false),
         "Grüße"},
        {"Utf8", Bytes{3} + B("jpn") + B(std::string("説明") + '\0' + "コメント"), "コメント"},
        {"NoTerminator", Bytes{0} + B("eng") + B("only a description"), ""},
        {"TooShort", Bytes{0, 'e'}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeFrameValue(c.content.data(), "COMM", c.content.size()), c.expected) << c.name;
}

// The description follows the declared UTF-16 encoding, but the URL after its terminator is read
// byte by byte whatever the encoding byte says.
TEST(DecodeFrameValue, UrlIsSingleByteAfterTheDescription) {
    Bytes content = Bytes{1} + Utf16(u"home", false, true) + Bytes{0, 0} + B("http://example.org/x");
    EXPECT_EQ(DecodeFrameValue(content.data(), "WXXX", content.size()), "http://example.org/x");
}

// SEEK holds a four-byte big-endian number, here 70000, and is shown as decimal text.
TEST(DecodeFrameValue, SeekIsTheDecimalOfItsNumber) {
    Bytes content = BigEndian(70000);
    EXPECT_EQ(DecodeFrameValue(content.data(), "SEEK", content.size()), "70000");
    // Three bytes are too few for the number, so the result is empty.
    EXPECT_EQ(DecodeFrameValue(content.data(), "SEEK", 3), "");
    // An APIC frame yields no text value, even with the same bytes.
    EXPECT_EQ(DecodeFrameValue(content.data(), "APIC", content.size()), "");
}

}  // namespace
}  // namespace engine
