/*
 * Parses an ASF header object, from a buffer or from the start of a file, into attributes typed
 * and sized as the reader reports them. A bounds-checked Cursor reads little-endian fields.
 * WalkObjects reads each object's GUID and size and hands a cursor confined to its body to
 * ParseObject, which dispatches by GUID to a parser that adds to one of five attribute groups, and
 * recurses into header extension objects up to a fixed depth. ParseAsfHeader joins the groups in a
 * fixed order and applies the attribute cap; ReadAsfHeader sizes the read from the length the
 * header claims.
 */
#include "platform/wmf/AsfHeader.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace wmf {

namespace {

// On disk a GUID is its first three fields little-endian, then eight bytes.
constexpr GUID kHeaderObject{0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
constexpr GUID kFileProperties{0x8CABDCA1, 0xA947, 0x11CF, {0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr GUID kContentDescription{
    0x75B22633, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
constexpr GUID kExtendedContentDescription{
    0xD2D0A440, 0xE307, 0x11D2, {0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50}};
constexpr GUID kHeaderExtension{0x5FBF03B5, 0xA92E, 0x11CF, {0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr GUID kMetadata{0xC5F8CBEA, 0x5BAF, 0x4877, {0x84, 0x67, 0xAA, 0x8C, 0x44, 0xFA, 0x4C, 0xCA}};
constexpr GUID kMetadataLibrary{0x44231C94, 0x9498, 0x49D1, {0xA1, 0x41, 0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54}};
constexpr GUID kContentEncryption{
    0x2211B3FB, 0xBD23, 0x11D2, {0xB4, 0xB7, 0x00, 0xA0, 0xC9, 0x55, 0xFC, 0x6E}};
constexpr GUID kExtendedContentEncryption{
    0x298AE614, 0x2622, 0x4C17, {0xB9, 0x35, 0xDA, 0xE0, 0x7E, 0xE9, 0x28, 0x9C}};
constexpr GUID kAdvancedContentEncryption{
    0x43058533, 0x6981, 0x49E6, {0x9B, 0x74, 0xAD, 0x12, 0xCB, 0x86, 0xD5, 0x8C}};

constexpr size_t kObjectHeader = 24;  // GUID and 64-bit size
// The header object's own header: GUID, 64-bit size, 32-bit object count and two further bytes.
constexpr size_t kHeaderObjectHeader = 30;

// A bounded view of bytes; every read checks what is left first.
class Cursor {
public:
    // Parsers take a Cursor by value, so a callee's reads never move the caller's position;
    // WalkObjects advances its own cursor past each body.
    Cursor(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    size_t Left() const { return n_ - at_; }
    const uint8_t* Here() const { return p_ + at_; }
    bool Skip(size_t k) {
        if (k > Left()) return false;
        at_ += k;
        return true;
    }
    bool U16(uint16_t& v) { return Little(v); }
    bool U32(uint32_t& v) { return Little(v); }
    bool U64(uint64_t& v) { return Little(v); }
    bool Bytes(size_t k, const uint8_t*& out) {
        if (k > Left()) return false;
        out = Here();
        at_ += k;
        return true;
    }

private:
    template <class T>
    bool Little(T& v) {
        if (sizeof(T) > Left()) return false;
        v = 0;
        // Bytes are assembled least significant first: 0x34 0x12 read as U16 gives 0x1234.
        for (size_t i = 0; i < sizeof(T); ++i) v |= T(p_[at_ + i]) << (8 * i);
        at_ += sizeof(T);
        return true;
    }
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
};

// Reads 16 bytes at p; every caller has checked that many are present.
bool IsGuid(const uint8_t* p, const GUID& g) {
    auto le = [&](int at, int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= uint32_t(p[at + i]) << (8 * i);
        return v;
    };
    return le(0, 4) == g.Data1 && le(4, 2) == g.Data2 && le(6, 2) == g.Data3 &&
           std::memcmp(p + 8, g.Data4, 8) == 0;
}

// The low n bytes of v, least significant first: LittleBytes(0x0102, 4) gives 02 01 00 00.
std::vector<uint8_t> LittleBytes(uint64_t v, size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(v >> (8 * i));
    return out;
}

// UTF-16LE bytes up to the first NUL (an odd last byte is dropped).
std::u16string Utf16Text(const uint8_t* p, size_t bytes) {
    std::u16string s;
    // The bytes 'A',0,'B',0,0,0,'C',0 give "AB"; whatever follows the NUL is ignored.
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        char16_t c = char16_t(p[i] | (p[i + 1] << 8));
        if (c == 0) break;
        s.push_back(c);
    }
    return s;
}

// Re-encodes with exactly one NUL pair, so a value stored without a NUL gains one, bytes after the
// first NUL are dropped, and an empty value becomes just 00 00.
std::vector<uint8_t> StringValue(const uint8_t* p, size_t bytes) {
    std::u16string text = Utf16Text(p, bytes);
    std::vector<uint8_t> out;
    out.reserve(text.size() * 2 + 2);
    for (char16_t c : text) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// The file numbers value types otherwise than the reader does.
bool ReaderType(uint16_t stored, WMT_ATTR_DATATYPE& type) {
    static const WMT_ATTR_DATATYPE kTypes[] = {WMT_TYPE_STRING, WMT_TYPE_BINARY, WMT_TYPE_BOOL,
                                               WMT_TYPE_DWORD,  WMT_TYPE_QWORD,  WMT_TYPE_WORD,
                                               WMT_TYPE_GUID};
    // Stored 0 to 6 map in table order, so 2 becomes BOOL and 5 becomes WORD; anything larger is
    // refused.
    if (stored >= std::size(kTypes)) return false;
    type = kTypes[stored];
    return true;
}

// Brings a stored value to the width the reader hands out for its type. A
// short number is zero-extended.
void NormalizedValue(WMT_ATTR_DATATYPE type, const uint8_t* p, size_t bytes, std::vector<uint8_t>& out) {
    auto number = [&](size_t width) {
        uint64_t v = 0;
        // At most the first 8 stored bytes count, and LittleBytes then keeps only `width` of them:
        // a 2-byte 05 00 becomes the DWORD 05 00 00 00, while an 8-byte value read as a DWORD
        // loses its upper 4 bytes.
        for (size_t i = 0; i < std::min(bytes, size_t(8)); ++i) v |= uint64_t(p[i]) << (8 * i);
        return LittleBytes(v, width);
    };
    switch (type) {
        case WMT_TYPE_STRING:
            out = StringValue(p, bytes);
            break;
        case WMT_TYPE_BINARY:
            out.assign(p, p + bytes);
            break;
        case WMT_TYPE_DWORD:
            out = number(4);
            break;
        case WMT_TYPE_QWORD:
            out = number(8);
            break;
        case WMT_TYPE_WORD:
            out = number(2);
            break;
        case WMT_TYPE_BOOL: {  // 32 bits in one object, 16 in the others
            // Only the first 4 bytes are examined; any nonzero one makes the value 1.
            bool set = std::any_of(p, p + std::min(bytes, size_t(4)), [](uint8_t b) { return b != 0; });
            out = LittleBytes(set ? 1 : 0, 4);
            break;
        }
        case WMT_TYPE_GUID:
            out.assign(16, 0);
            // A shorter value is padded with zeros to 16 bytes, and a longer one is cut.
            std::memcpy(out.data(), p, std::min(bytes, size_t(16)));
            break;
        // Other types leave `out` as it came in, which is empty at every call here.
        default:
            break;
    }
}

void Add(std::vector<AsfAttribute>& list, std::u16string name, WMT_ATTR_DATATYPE type,
         std::vector<uint8_t> value, WORD stream = 0, WORD language = 0) {
    if (list.size() > kMaxAttributes) return;  // one more than kept tells the cut below that some were lost
    list.push_back({std::move(name), type, std::move(value), stream, language});
}

// The attribute groups, kept apart so that they come out in one order
// whatever order the objects have in the file.
struct Groups {
    // Add caps each group on its own at kMaxAttributes + 1, so together they may hold more than
    // the cap until ParseAsfHeader cuts them.
    std::vector<AsfAttribute> file, description, extended, metadata, library;
};

bool ParseFileProperties(Cursor c, Groups& g) {
    uint64_t play = 0, preroll = 0;
    uint32_t flags = 0, max_bitrate = 0;
    // Skips 40 bytes of unreported fields before the play duration, and 8 more between the flags
    // and the maximum bitrate; a body too short for any of these fails the object.
    if (!c.Skip(16 + 8 + 8 + 8) || !c.U64(play) || !c.Skip(8) || !c.U64(preroll) || !c.U32(flags) ||
        !c.Skip(8) || !c.U32(max_bitrate))
        return false;
    // The play duration counts the preroll (in milliseconds) that precedes the sound.
    const uint64_t preroll_units = preroll > UINT64_MAX / 10000 ? UINT64_MAX : preroll * 10000;
    const uint64_t duration = play > preroll_units ? play - preroll_units : 0;
    Add(g.file, u"Duration", WMT_TYPE_QWORD, LittleBytes(duration, 8));
    Add(g.file, u"Bitrate", WMT_TYPE_DWORD, LittleBytes(max_bitrate, 4));
    // The flag bit with value 2 is reported as Seekable, in the 4-byte BOOL form.
    Add(g.file, u"Seekable", WMT_TYPE_BOOL, LittleBytes((flags & 2) ? 1 : 0, 4));
    return true;
}

bool ParseContentDescription(Cursor c, Groups& g) {
    static const char16_t* const kNames[5] = {u"Title", u"Author", u"Copyright", u"Description", u"Rating"};
    uint16_t lengths[5];
    // All five lengths come before any of the texts.
    for (auto& n : lengths)
        if (!c.U16(n)) return false;
    for (int i = 0; i < 5; ++i) {
        const uint8_t* text;
        // The bytes of an empty or one-byte string are still consumed, so the next text starts at
        // the right place.
        if (!c.Bytes(lengths[i], text)) return false;
        if (lengths[i] >= 2 && !Utf16Text(text, lengths[i]).empty())
            Add(g.description, kNames[i], WMT_TYPE_STRING, StringValue(text, lengths[i]));
    }
    return true;
}

bool ParseExtendedContentDescription(Cursor c, Groups& g) {
    uint16_t count;
    if (!c.U16(count)) return false;
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t name_length, type, value_length;
        const uint8_t *name, *value;
        if (!c.U16(name_length) || !c.Bytes(name_length, name) || !c.U16(type) || !c.U16(value_length) ||
            !c.Bytes(value_length, value))
            return false;
        std::vector<uint8_t> normalized;
        WMT_ATTR_DATATYPE reader_type;
        // The value was already consumed, so skipping the record leaves the cursor on the next
        // one.
        if (!ReaderType(type, reader_type)) continue;  // an unknown type has no value to give
        NormalizedValue(reader_type, value, value_length, normalized);
        Add(g.extended, Utf16Text(name, name_length), reader_type, std::move(normalized));
    }
    return true;
}

// The Metadata and Metadata Library objects share one record layout; the
// first field is reserved in one and the language index in the other.
bool ParseMetadataRecords(Cursor c, std::vector<AsfAttribute>& list, bool library) {
    uint16_t count;
    if (!c.U16(count)) return false;
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t language, stream, name_length, type;
        uint32_t value_length;
        const uint8_t *name, *value;
        // Unlike the extended description, both lengths precede the name and value here, and the
        // value length is 32 bits.
        if (!c.U16(language) || !c.U16(stream) || !c.U16(name_length) || !c.U16(type) ||
            !c.U32(value_length) || !c.Bytes(name_length, name) || !c.Bytes(value_length, value))
            return false;
        std::vector<uint8_t> normalized;
        WMT_ATTR_DATATYPE reader_type;
        if (!ReaderType(type, reader_type)) continue;
        NormalizedValue(reader_type, value, value_length, normalized);
        // Only the library object supplies a language; the first field of the other object is
        // reported as 0.
        Add(list, Utf16Text(name, name_length), reader_type, std::move(normalized), stream,
            library ? language : 0);
    }
    return true;
}

// Walks the objects in `c` (at most `count` of them). False when a damaged
// object ended the walk.
bool WalkObjects(Cursor c, uint64_t count, Groups& g, AsfHeader& out, int depth);

bool ParseHeaderExtension(Cursor c, Groups& g, AsfHeader& out, int depth) {
    uint32_t data_size;
    // Skips 18 bytes to reach the 32-bit size of the nested objects.
    if (!c.Skip(16 + 2) || !c.U32(data_size)) return false;
    // The nested walk is clipped to the bytes present. A size claiming more still yields what was
    // read but returns false: data_size 500 with 300 bytes left walks 300 and marks the header
    // incomplete.
    const size_t inner = std::min<size_t>(data_size, c.Left());
    // The nested objects carry no count, so only their bytes bound the walk.
    return WalkObjects(Cursor(c.Here(), inner), UINT64_MAX, g, out, depth + 1) && inner == data_size;
}

bool ParseObject(const uint8_t* guid, Cursor body, Groups& g, AsfHeader& out, int depth) {
    if (IsGuid(guid, kFileProperties)) return ParseFileProperties(body, g);
    if (IsGuid(guid, kContentDescription)) return ParseContentDescription(body, g);
    if (IsGuid(guid, kExtendedContentDescription)) return ParseExtendedContentDescription(body, g);
    if (IsGuid(guid, kMetadata)) return ParseMetadataRecords(body, g.metadata, false);
    if (IsGuid(guid, kMetadataLibrary)) return ParseMetadataRecords(body, g.library, true);
    // Any of the three encryption objects only sets the flag; its body is not read.
    if (IsGuid(guid, kContentEncryption) || IsGuid(guid, kExtendedContentEncryption) ||
        IsGuid(guid, kAdvancedContentEncryption)) {
        out.protected_content = true;
        return true;
    }
    // At kMaxExtensionDepth a nested extension is passed over like an unknown object, which bounds
    // the recursion.
    if (IsGuid(guid, kHeaderExtension) && depth < kMaxExtensionDepth)
        return ParseHeaderExtension(body, g, out, depth);
    // Unknown objects are skipped whole and do not end the walk.
    return true;
}

bool WalkObjects(Cursor c, uint64_t count, Groups& g, AsfHeader& out, int depth) {
    // Each object takes at least its own header, so the walk ends with the bytes.
    for (uint64_t i = 0; i < count && c.Left() > 0; ++i) {
        // The GUID's position is taken before Skip moves past it.
        const uint8_t* guid = c.Here();
        uint64_t size;
        if (c.Left() < kObjectHeader || !c.Skip(16) || !c.U64(size)) return false;
        // The size includes its own 24-byte header. Subtracting only after the first test keeps
        // this from wrapping, so a size of 10, or one reaching past the parent, is rejected.
        if (size < kObjectHeader || size - kObjectHeader > c.Left()) return false;
        const size_t body = size_t(size - kObjectHeader);
        if (!ParseObject(guid, Cursor(c.Here(), body), g, out, depth)) return false;
        // This cannot fail, because body was checked against Left above.
        c.Skip(body);
    }
    return true;
}

}  // namespace

bool ParseAsfHeader(const uint8_t* bytes, size_t size, AsfHeader& out) {
    out = AsfHeader{};
    Cursor c(bytes, size);
    uint64_t header_size;
    uint32_t count;
    // With at least 30 bytes present, the unchecked reads below cannot run out.
    if (size < kHeaderObjectHeader || !IsGuid(bytes, kHeaderObject)) return false;
    c.Skip(16);
    c.U64(header_size);
    c.U32(count);
    c.Skip(2);
    if (header_size < kHeaderObjectHeader) return false;
    // The walk covers the header's body, or as much of it as the buffer holds: header_size 5000
    // with 2000 bytes given walks 1970 of them.
    const size_t inner = size_t(std::min<uint64_t>(header_size, size)) - kHeaderObjectHeader;
    Groups g;
    // A header claiming more bytes than were given is incomplete even when every object it reached
    // parsed cleanly.
    out.complete = WalkObjects(Cursor(c.Here(), inner), count, g, out, 0) && header_size <= size;
    // Groups are joined in a fixed order: file properties, content description, extended
    // description, metadata, then library.
    for (auto* group : {&g.file, &g.description, &g.extended, &g.metadata, &g.library})
        for (auto& a : *group) out.attributes.push_back(std::move(a));
    // Because each group may hold one more than the cap, going over it here shows that some
    // attributes were lost.
    if (out.attributes.size() > kMaxAttributes) {
        out.attributes.resize(kMaxAttributes);
        out.complete = false;
    }
    // A damaged walk still returns true; only `complete` reports the damage.
    return true;
}

HRESULT ReadAsfHeader(int fd, AsfHeader& out) {
    struct stat st;
    uint8_t head[kHeaderObjectHeader];
    // The first 30 bytes hold the size the header claims for itself.
    if (::fstat(fd, &st) != 0 || ::pread(fd, head, sizeof head, 0) != ssize_t(sizeof head))
        return NS_E_INVALID_DATA;
    uint64_t claimed = 0;
    // The 64-bit size follows the 16-byte GUID.
    for (int i = 0; i < 8; ++i) claimed |= uint64_t(head[16 + i]) << (8 * i);
    const uint64_t file_size = uint64_t(st.st_size);
    // The read is the smallest of the claimed size, the file size and kMaxHeaderBytes.
    const size_t size = size_t(std::min({claimed, file_size, uint64_t(kMaxHeaderBytes)}));
    // At least the 30 bytes already read are taken again, so a claimed size under 30 still reaches
    // the parser, which refuses it.
    std::vector<uint8_t> bytes(std::max(size, sizeof head));
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, off_t(got));
        // End of file or an error stops reading, and the parser then gets only the bytes read,
        // which may be fewer than requested.
        if (n <= 0) break;
        got += size_t(n);
    }
    return ParseAsfHeader(bytes.data(), got, out) ? mellix::S_OK : NS_E_INVALID_DATA;
}

}  // namespace wmf
