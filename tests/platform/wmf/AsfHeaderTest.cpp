// The ASF header reader: attribute names, types and values as the reader
// hands them out, their order, protected content, and hostile headers that
// end the walk with the attributes read before the fault.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/wmf/AsfHeader.hpp"
#include "tests/platform/wmf/AsfBuilder.hpp"
#include "tests/support/TestMedia.hpp"

namespace {

using namespace asftest;
using wmf::AsfHeader;

// Turns each attribute name into ASCII for readable comparisons, writing '?' for any unit at or
// above 0x80, so two different non-ASCII names can compare equal here.
std::vector<std::string> Names(const AsfHeader& h) {
    std::vector<std::string> names;
    for (const auto& a : h.attributes) {
        std::string n;
        for (char16_t c : a.name) n += c < 0x80 ? char(c) : '?';
        names.push_back(n);
    }
    return names;
}

// Returns a pointer into h.attributes for the first attribute whose name matches exactly, or
// nullptr; callers dereference the result directly, so a missing attribute crashes the test rather
// than failing one expectation.
const wmf::AsfAttribute* Find(const AsfHeader& h, const std::u16string& name) {
    for (const auto& a : h.attributes)
        if (a.name == name) return &a;
    return nullptr;
}

// Reads at most the first 8 value bytes as a little-endian integer: Le(7, 4) gives 7, a one-byte
// value {5} gives 5, and an empty value gives 0.
uint64_t Number(const wmf::AsfAttribute& a) {
    uint64_t v = 0;
    for (size_t i = 0; i < a.value.size() && i < 8; ++i) v |= uint64_t(a.value[i]) << (8 * i);
    return v;
}

// The return value is only an EXPECT, so the header is handed back even when it is wrong, and
// callers still check whatever attributes were filled.
AsfHeader Parse(const Bytes& b, bool expect_asf = true) {
    AsfHeader h;
    EXPECT_EQ(wmf::ParseAsfHeader(b.data(), b.size(), h), expect_asf);
    return h;
}

// Writes all five 16-bit lengths first and then the texts in the same order; an empty text gets
// length 0 and no bytes, and u"t" gets length 4 ('t' plus its NUL).
Bytes ContentDescription(const std::vector<std::u16string>& texts) {
    Writer w;
    for (const auto& t : texts) w.U16(t.empty() ? 0 : TextBytes(t));
    for (const auto& t : texts)
        if (!t.empty()) w.Text(t);
    return Object(kContentDescription, w.bytes);
}

// One descriptor of the Extended Content Description object.
void Descriptor(Writer& w, const std::u16string& name, uint16_t stored_type, const Bytes& value) {
    // The name length field counts bytes including the NUL, so u"a" is written as 4; the name
    // comes before the stored type and the value length.
    w.U16(TextBytes(name)).Text(name).U16(stored_type).U16(value.size()).Raw(value);
}

// The same little-endian encoding Writer uses, here giving expected values to compare against.
Bytes Le(uint64_t v, int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
    return b;
}

// Body: a 16-byte zero field, the 16-bit value 6, the 32-bit data size, then the children; a
// negative data_size writes the children's true byte count, while any other value lets a test
// claim more bytes than exist.
Bytes HeaderExtension(const std::vector<Bytes>& children, int64_t data_size = -1) {
    Bytes inner;
    for (const Bytes& c : children) inner.insert(inner.end(), c.begin(), c.end());
    Writer w;
    w.Raw(Bytes(16, 0)).U16(6).U32(data_size < 0 ? inner.size() : uint64_t(data_size)).Raw(inner);
    return Object(kHeaderExtension, w.bytes);
}

// Metadata (library = false) or Metadata Library records: language, stream,
// name, stored type, value.
Bytes MetadataObject(
    bool library,
    const std::vector<std::tuple<uint16_t, uint16_t, std::u16string, uint16_t, Bytes>>& records) {
    // Each record puts its fixed fields (language, stream, name length, type, 32-bit value length)
    // before the name and value; language is written only for library records and is 0 otherwise.
    Writer w;
    w.U16(records.size());
    for (const auto& [language, stream, name, type, value] : records)
        w.U16(library ? language : 0)
            .U16(stream)
            .U16(TextBytes(name))
            .U16(type)
            .U32(value.size())
            .Text(name)
            .Raw(value);
    return Object(library ? kMetadataLibrary : kMetadata, w.bytes);
}

TEST(AsfHeaderTest, FilePropertiesGiveDurationWithoutPrerollTheMaximumBitRateAndSeekable) {
    const AsfHeader h =
        Parse(Header({Object(kFileProperties, FilePropertiesBody(2'030'000'000, 3000, 2, 128000))}));
    ASSERT_EQ(Names(h), (std::vector<std::string>{"Duration", "Bitrate", "Seekable"}));
    EXPECT_EQ(h.attributes[0].type, wmf::WMT_TYPE_QWORD);
    // Duration is the play time less the preroll: 2,030,000,000 − 3000 ms × 10,000 = 2,000,000,000
    // units of 100 ns.
    EXPECT_EQ(Number(h.attributes[0]), 2'000'000'000u);
    EXPECT_EQ(h.attributes[1].type, wmf::WMT_TYPE_DWORD);
    EXPECT_EQ(h.attributes[1].value, Le(128000, 4));
    EXPECT_EQ(h.attributes[2].type, wmf::WMT_TYPE_BOOL);
    EXPECT_EQ(h.attributes[2].value, Le(1, 4));
    EXPECT_TRUE(h.complete);
    EXPECT_FALSE(h.protected_content);

    // A broadcast file cannot seek; a preroll longer than the play time leaves no duration.
    const AsfHeader live = Parse(Header({Object(kFileProperties, FilePropertiesBody(1000, 3000, 1, 0))}));
    EXPECT_EQ(Number(*Find(live, u"Seekable")), 0u);
    // Play time 1000 less a preroll of 30,000,000 units would be negative; the expected 0 shows
    // the reader clamps rather than wraps.
    EXPECT_EQ(Number(*Find(live, u"Duration")), 0u);
}

TEST(AsfHeaderTest, ContentDescriptionGivesItsNonEmptyTexts) {
    const AsfHeader h = Parse(Header({ContentDescription({u"Пётр", u"", u"© Ελλάδα", u"東京", u""})}));
    ASSERT_EQ(Names(h), (std::vector<std::string>{"Title", "Copyright", "Description"}));
    EXPECT_EQ(h.attributes[0].type, wmf::WMT_TYPE_STRING);
    // UTF-16LE with the terminating NUL.
    EXPECT_EQ(h.attributes[2].value, (Bytes{0x71, 0x67, 0xAC, 0x4E, 0, 0}));
}

TEST(AsfHeaderTest, ExtendedDescriptorsGetTheReadersTypeNumbersAndWidths) {
    struct Case {
        std::u16string name;
        uint16_t stored;
        Bytes value;
        wmf::WMT_ATTR_DATATYPE type;
        Bytes given;
    };
    // The Unterminated case expects a NUL appended (2 bytes become 4), and Short expects a
    // one-byte DWORD widened to 4 bytes.
    const std::vector<Case> cases = {
        {u"WM/AlbumTitle", 0, {'A', 0, 0, 0}, wmf::WMT_TYPE_STRING, {'A', 0, 0, 0}},
        {u"Unterminated", 0, {'B', 0}, wmf::WMT_TYPE_STRING, {'B', 0, 0, 0}},
        {u"WM/Picture", 1, {1, 2, 3}, wmf::WMT_TYPE_BINARY, {1, 2, 3}},
        {u"IsVBR", 2, Le(1, 4), wmf::WMT_TYPE_BOOL, Le(1, 4)},
        {u"WM/TrackNumber", 3, Le(7, 4), wmf::WMT_TYPE_DWORD, Le(7, 4)},
        {u"Short", 3, {5}, wmf::WMT_TYPE_DWORD, Le(5, 4)},
        {u"WM/EncodingTime", 4, Le(0x0102030405060708, 8), wmf::WMT_TYPE_QWORD, Le(0x0102030405060708, 8)},
        {u"WM/Word", 5, Le(0xFFFF, 2), wmf::WMT_TYPE_WORD, Le(0xFFFF, 2)},
    };
    Writer w;
    // The count includes the unknown-type descriptor, while the result must hold exactly
    // cases.size() entries in order, so dropping it must not shift the rest.
    w.U16(cases.size() + 1);
    Descriptor(w, u"UnknownType", 9, {1, 2});  // passed over; the next ones still count
    for (const Case& c : cases) Descriptor(w, c.name, c.stored, c.value);
    const AsfHeader h = Parse(Header({Object(kExtendedContentDescription, w.bytes)}));
    ASSERT_EQ(h.attributes.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        // Indexing Names(h) here relies on the ASSERT above having fixed the size.
        SCOPED_TRACE(Names(h)[i]);
        EXPECT_EQ(h.attributes[i].name, cases[i].name);
        EXPECT_EQ(h.attributes[i].type, cases[i].type);
        EXPECT_EQ(h.attributes[i].value, cases[i].given);
    }
    EXPECT_TRUE(h.complete);
}

// The reader counts attributes in 16 bits: a header holding more keeps the
// first 65535 rather than reporting a count that wrapped around.
TEST(AsfHeaderTest, AHeaderWithMoreAttributesThanTheReaderCanCountKeepsTheFirst65535) {
    // Two objects of 40,000 descriptors each give 80,000, and each value is its overall index, so
    // a last kept value of 65534 proves the first 65535 were kept in order.
    std::vector<Bytes> objects;
    for (int object = 0; object < 2; ++object) {
        Writer w;
        w.U16(40000);
        for (int i = 0; i < 40000; ++i) Descriptor(w, u"a", 3, Le(uint64_t(object * 40000 + i), 4));
        objects.push_back(Object(kExtendedContentDescription, w.bytes));
    }
    const AsfHeader h = Parse(Header(objects));
    ASSERT_EQ(h.attributes.size(), 65535u);
    EXPECT_EQ(Number(h.attributes.back()), 65534u);
    EXPECT_FALSE(h.complete);
}

TEST(AsfHeaderTest, MetadataObjectsInTheExtensionKeepStreamAndLanguage) {
    // Value of a stored type 6 record; only its 16 bytes are compared.
    const Bytes guid = Guid("D1607DBC-E323-4BE2-86A1-48A42A28441E");
    const Bytes header = Header({
        HeaderExtension({MetadataObject(true, {{3, 0, u"WM/MediaClassPrimaryID", 6, guid}}),
                         MetadataObject(false, {{0, 1, u"WM/Flag", 2, Le(1, 2)}})}),
        Object(kFileProperties, FilePropertiesBody(10'000'000, 0, 2, 64000)),
    });
    // File Properties comes after the extension in the file, yet its three attributes are expected
    // first, then Metadata's, then the Metadata Library's.
    const AsfHeader h = Parse(header);
    // The file's facts first, then metadata, then the library, whatever the order in the file.
    ASSERT_EQ(Names(h), (std::vector<std::string>{"Duration", "Bitrate", "Seekable", "WM/Flag",
                                                  "WM/MediaClassPrimaryID"}));
    EXPECT_EQ(h.attributes[3].type, wmf::WMT_TYPE_BOOL);
    EXPECT_EQ(h.attributes[3].value, Le(1, 4));  // a 16-bit Boolean is handed out as 32 bits
    EXPECT_EQ(h.attributes[3].stream, 1);
    EXPECT_EQ(h.attributes[4].type, wmf::WMT_TYPE_GUID);
    EXPECT_EQ(h.attributes[4].value, guid);
    EXPECT_EQ(h.attributes[4].language, 3);
}

TEST(AsfHeaderTest, EncryptionObjectsMarkTheContentProtected) {
    for (const std::string& guid : {kContentEncryption, kExtendedContentEncryption}) {
        SCOPED_TRACE(guid);
        // Only the object's GUID matters here; its eight zero bytes are filler.
        EXPECT_TRUE(Parse(Header({Object(guid, Bytes(8, 0))})).protected_content);
    }
    // A header without an encryption object must not be marked protected.
    EXPECT_FALSE(Parse(Header({ContentDescription({u"t", u"", u"", u"", u""})})).protected_content);
}

// ---- hostile headers -----------------------------------------------------------------

struct HostileCase {
    // Also used as the gtest parameter name, so it may hold only letters, digits and underscores.
    const char* name;
    Bytes header;
    std::vector<std::string> kept;  // the attributes read before the fault
};

// Lets gtest name the case in failure output instead of dumping its bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// A valid File Properties child placed first in most cases; kPropsNames are the three attributes
// it yields, which must survive the later fault.
const Bytes kProps = Object(kFileProperties, FilePropertiesBody(10'000'000, 0, 2, 64000));
const std::vector<std::string> kPropsNames = {"Duration", "Bitrate", "Seekable"};

// A size of 0 here would make Object compute the real size, which is why the zero-size case zeroes
// the field afterwards.
Bytes WithSize(const std::string& guid, const Bytes& body, uint64_t size) { return Object(guid, body, size); }

std::vector<HostileCase> HostileCases() {
    Writer too_long_title;
    // The first length claims 1000 bytes while only "short" and its NUL, 12 bytes, follow.
    too_long_title.U16(1000).U16(0).U16(0).U16(0).U16(0).Text(u"short");
    Writer many_descriptors;
    // Claims 65535 descriptors but holds only one, so "First" should be kept before the walk runs
    // out of bytes.
    many_descriptors.U16(0xFFFF);
    Descriptor(many_descriptors, u"First", 0, {'x', 0, 0, 0});
    Bytes header_past_file = Header({kProps});
    // Offset 16 is the first byte of the header's 8-byte size, just after its 16-byte GUID.
    header_past_file[16] = 0xFF;  // claims 255 more bytes than there are
    return {
        {"child_size_all_ones",
         Header({kProps, WithSize(kContentDescription, {}, 0xFFFFFFFFFFFFFFFFull), kProps}), kPropsNames},
        {"child_size_below_object_header", Header({kProps, WithSize(kContentDescription, Bytes(40, 0), 23)}),
         kPropsNames},
        {"child_size_zero_exactly",
         [] {
             // The child begins at 30 (the header's fixed fields) plus kProps' length; bytes 16 to
             // 24 past that are its size, written as zero after the object is built.
             Bytes h = Header({kProps, Object(kContentDescription, Bytes(10, 0))});
             std::fill(h.begin() + 30 + kProps.size() + 16, h.begin() + 30 + kProps.size() + 24, 0);
             return h;
         }(),
         kPropsNames},
        {"child_past_the_header", Header({kProps, WithSize(kContentDescription, Bytes(10, 0), 1u << 20)}),
         kPropsNames},
        {"object_count_all_ones", Header({kProps}, 0xFFFFFFFFull), kPropsNames},
        {"string_past_its_object", Header({kProps, Object(kContentDescription, too_long_title.bytes)}),
         kPropsNames},
        {"descriptor_count_past_its_object",
         Header({kProps, Object(kExtendedContentDescription, many_descriptors.bytes)}),
         {"Duration", "Bitrate", "Seekable", "First"}},
        {"extension_data_past_its_object", Header({kProps, HeaderExtension({}, 1u << 30)}), kPropsNames},
        {"header_past_the_file", header_past_file, kPropsNames},
        {"truncated_file_properties", Header({Object(kFileProperties, Bytes(20, 0))}), {}},
    };
}

class AsfHostileTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(AsfHostileTest, EndsTheWalkWithTheAttributesBeforeTheFault) {
    const HostileCase& c = GetParam();
    const AsfHeader h = Parse(c.header);
    EXPECT_EQ(Names(h), c.kept);
    // That case is held only to its kept names, not to complete being false.
    if (std::string(c.name) != "object_count_all_ones") {
        EXPECT_FALSE(h.complete);
    }
}

INSTANTIATE_TEST_SUITE_P(Headers, AsfHostileTest, ::testing::ValuesIn(HostileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AsfHeaderTest, NoHeaderObjectIsNoAsfFile) {
    Bytes not_asf = Header({kProps});
    // Flipping the first byte breaks the header GUID.
    not_asf[0] ^= 0xFF;
    Parse(not_asf, false);
    // A size of 29 is one byte short of the header's 30 fixed bytes.
    Bytes tiny_header = Header({kProps}, ~0ull, 29);
    Parse(tiny_header, false);
    // Ten bytes cannot even hold the GUID and size.
    Parse(Bytes(10, 0), false);
}

// Every kind of object, then thousands of copies with bytes changed at
// random: each parses without reading outside its bytes (the sanitizers
// see that) and without holding more attribute data than it has bytes.
TEST(AsfHeaderTest, RandomlyDamagedHeadersStayWithinTheirBytes) {
    Writer ext;
    ext.U16(2);
    Descriptor(ext, u"WM/AlbumTitle", 0, {'A', 0, 0, 0});
    Descriptor(ext, u"WM/TrackNumber", 3, Le(7, 4));
    const Bytes header = Header({
        Object(kFileProperties, FilePropertiesBody(10'000'000, 0, 2, 64000)),
        ContentDescription({u"Title", u"Author", u"", u"", u""}),
        Object(kExtendedContentDescription, ext.bytes),
        HeaderExtension({MetadataObject(true, {{0, 0, u"WM/Picture", 1, Bytes(40, 9)}}),
                         MetadataObject(false, {{0, 1, u"WM/Flag", 2, Le(1, 2)}})}),
    });
    // A linear congruential generator from a fixed seed, so each round damages the same bytes on
    // every run and a failing round can be replayed.
    uint32_t x = 2024;
    for (int round = 0; round < 5000; ++round) {
        Bytes damaged = header;
        // Each round changes 1 to 4 bytes, cycling with the round number.
        for (int k = 0; k < 1 + round % 4; ++k) {
            x = x * 1664525 + 1013904223;
            // Offsets start at 16, so the header GUID is never damaged and the parser always
            // reaches the children.
            const size_t at = 16 + (x >> 8) % (damaged.size() - 16);  // the GUID of the header stays
            damaged[at] = uint8_t(x >> 24);
        }
        // A shortened copy too, so that sizes point past the end.
        if (round % 3 == 0) damaged.resize(damaged.size() - (x >> 4) % damaged.size() / 2);
        AsfHeader h;
        wmf::ParseAsfHeader(damaged.data(), damaged.size(), h);
        size_t bytes = 0;
        for (const auto& a : h.attributes) bytes += a.value.size();
        // Allows 64 bytes per attribute over the file size for values the reader widens or adds
        // itself, such as appended NULs and 4-byte DWORDs.
        ASSERT_LE(bytes, damaged.size() + 64 * h.attributes.size()) << "round " << round;
    }
}

// Real-world and hostile files: every header reads within the file.
TEST(AsfHeaderTest, EveryFixtureHeaderReadsWithinItsFile) {
    const auto files = testmedia::FixtureFiles(MELLIX_FIXTURES_DIR "/wma");
    // Skipped rather than failed when no fixtures exist.
    if (files.empty()) GTEST_SKIP() << "no fixtures at " MELLIX_FIXTURES_DIR "/wma";
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const int fd = ::open(file.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        const off_t size = ::lseek(fd, 0, SEEK_END);
        AsfHeader h;
        // The descriptor is closed right after the read so that the expectations below cannot leak
        // it.
        const wmf::HRESULT hr = wmf::ReadAsfHeader(fd, h);
        ::close(fd);
        // Hostile fixtures may fail with NS_E_INVALID_DATA, but no other result is accepted.
        EXPECT_TRUE(hr == mellix::S_OK || hr == wmf::NS_E_INVALID_DATA);
        size_t bytes = 0;
        // Names count 2 bytes per UTF-16 unit; the total must stay within twice the file's size.
        for (const auto& a : h.attributes) bytes += a.name.size() * 2 + a.value.size();
        EXPECT_LE(bytes, size_t(size) * 2) << "more attribute data than the file holds";
    }
}

}  // namespace
