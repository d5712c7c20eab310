/*
 * Reads ID3v1 and ID3v2 (versions 2.2 to 2.4) tags into an ID3TagInfo and publishes seven of its
 * fields. ReadID3v2Tag follows tags from the start of the file, by SEEK frames or back to back,
 * and parses each with ParseID3v2Tag. That call loads the body into a TagBody, undoes tag-wide
 * unsynchronisation, skips an extended header and walks the frames. Each frame goes through
 * TakeFrame to AssignFrame, while comment frames gather in a WalkResult until ChooseComment picks
 * one at the end of the tag. LoadID3Tags uses ReadID3v1Tag only when no ID3v2 tag is found.
 */
#include "engine/tags/modID3Tags.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "engine/Bounds.hpp"
#include "engine/core/StreamTags.hpp"

namespace engine {

namespace {

// Caps how many tags ReadID3v2Tag and LeadingID3v2End follow in one chain, so a long chain stays
// bounded.
constexpr int kMaxChainTags = bounds::kMaxChainTags;

// Owns a read-only handle for the length of one call.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& path)
        : file_(FileOpen(path, kernel::GENERIC_READ, kernel::FILE_SHARE_READ, kernel::OPEN_EXISTING)) {}
    ~ReadOnlyFile() { FileClose(file_); }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    bool IsOpen() const { return file_.handle != kernel::INVALID_HANDLE_VALUE; }
    const FileRecord& Record() const { return file_; }

private:
    FileRecord file_;
};

// Reads up to `count` bytes at `offset`; the bytes not read are zero. Returns
// how many were read.
int64_t ReadAt(const FileRecord& file, int64_t offset, uint8_t* out, int64_t count) {
    // Zeroing first means a short read leaves zeros after the bytes read. Offsets outside 0 to
    // INT32_MAX give 0, because FileSeek takes a 32-bit offset.
    std::memset(out, 0, static_cast<size_t>(count));
    if (offset < 0 || offset > INT32_MAX || count <= 0) return 0;
    if (FileSeek(file, static_cast<int32_t>(offset), kernel::FILE_BEGIN) != offset) return 0;
    int32_t got = FileRead(file, out, static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX)));
    return got < 0 ? 0 : got;
}

// The bytes 00 01 02 give 258.
uint32_t BigEndian(const uint8_t* b, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | b[i];
    return value;
}

// Compares strlen(text) bytes, so bytes must hold at least that many.
bool Is(const uint8_t* bytes, const char* text) { return std::memcmp(bytes, text, std::strlen(text)) == 0; }

std::string TrimBlanks(const std::string& text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The first `n` characters of a UTF-8 text.
std::string FirstCharacters(const std::string& text, size_t n) {
    size_t i = 0;
    for (size_t chars = 0; i < text.size() && chars < n; ++chars) {
        ++i;
        while (i < text.size() && (static_cast<uint8_t>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return text.substr(0, i);
}

// Comment-like frames: a description precedes the value.
size_t AfterDescription(const uint8_t* content, size_t length, size_t start, uint8_t encoding) {
    if (start >= length) return length;
    return start + StoredStringLength(content + start, length - start, encoding);
}

bool IsComment(const std::string& id) { return id == "COMM" || id == "COM " || id == "COM"; }

// A comment frame's short description and its text.
struct CommentParts {
    std::string language, description, text;
};

// Layout: encoding byte, 3-byte language, NUL-terminated description, then the text. The bytes 00
// e n g 00 H i give language eng, an empty description and text Hi, with the value starting at
// offset 5.
CommentParts DecodeComment(const uint8_t* content, size_t length) {
    if (length == 0 || !content) return {};
    uint8_t encoding = content[0];
    // A frame shorter than 4 bytes gives a shortened language. AfterDescription then returns
    // length, so description and text are both empty.
    size_t described = std::min<size_t>(4, length);  // encoding + language first
    size_t value = AfterDescription(content, length, 4, encoding);
    return {std::string(reinterpret_cast<const char*>(content) + 1, described - 1),
            BytesToText(content + described, value - described, encoding, true),
            BytesToText(content + value, length - value, encoding, true)};
}

// What the walk of one tag gathers besides the fields themselves.
struct WalkResult {
    int64_t seek = -1;                   // number of a "SEEK" frame, -1 without one
    std::set<std::string> assigned;      // identifiers that gave a field its value
    std::vector<CommentParts> comments;  // in the order of the tag
};

// The comment a person wrote: one without a description, in the language
// most of the tag's comments have if there is one, else in any; failing
// that, the first that is not an application's data (iTunes keeps its
// gapless and loudness numbers in comments whose descriptions begin "iTun").
const CommentParts* ChooseComment(const std::vector<CommentParts>& comments) {
    // Counts each language over all comment frames to find the most common one.
    std::map<std::string, int> languages;
    for (const CommentParts& c : comments) ++languages[c.language];
    const CommentParts* plain = nullptr;
    // Strict greater keeps the earliest on ties. Take eng and deu comments with no description,
    // then eng described iTunNORM: eng counts 2, so the first comment wins.
    for (const CommentParts& c : comments)
        if (c.description.empty() && (!plain || languages[c.language] > languages[plain->language]))
            plain = &c;
    if (plain) return plain;
    for (const CommentParts& c : comments)
        if (c.description.rfind("iTun", 0) != 0) return &c;
    // Also nullptr when every comment is iTunes data; the caller then clears Comment.
    return nullptr;
}

// Puts a frame's value where its identifier says; "SEEK" gives its number.
// Where a tag repeats a frame, the first readable one wins.
void AssignFrame(const std::string& id, const std::string& value, bool readable, ID3TagInfo& info,
                 WalkResult& out) {
    // Pairs each version 2.3/2.4 identifier and its version 2.2 three-character form with the
    // field both fill.
    struct Target {
        const char* id;
        std::string ID3TagInfo::*field;
    };
    static const Target kTargets[] = {
        {"TPE1", &ID3TagInfo::Artist},
        {"TP1", &ID3TagInfo::Artist},
        {"TALB", &ID3TagInfo::Album},
        {"TAL", &ID3TagInfo::Album},
        {"TIT2", &ID3TagInfo::Title},
        {"TT2", &ID3TagInfo::Title},
        {"TYER", &ID3TagInfo::Year},
        {"TYE", &ID3TagInfo::Year},
        {"TRCK", &ID3TagInfo::Track},
        {"TRK", &ID3TagInfo::Track},
        {"TENC", &ID3TagInfo::EncodedBy},
        {"TEN", &ID3TagInfo::EncodedBy},
        {"WXXX", &ID3TagInfo::URL},
        {"WXX", &ID3TagInfo::URL},
        {"TCOP", &ID3TagInfo::Copyright},
        {"TCR", &ID3TagInfo::Copyright},
        {"TCOM", &ID3TagInfo::Composer},
        {"TCM", &ID3TagInfo::Composer},
        {"TOPE", &ID3TagInfo::OriginalArtist},
        {"TOA", &ID3TagInfo::OriginalArtist},
    };
    if (id == "SEEK") {
        // Only an all-digit value is taken; DecodeFrameValue writes SEEK offsets in decimal.
        if (!value.empty() && value.find_first_not_of("0123456789") == std::string::npos)
            out.seek = std::stoll(value);
        return;
    }
    // A compressed or encrypted frame still empties its field.
    if (readable && out.assigned.count(id)) return;
    if (id == "TDRC") {
        // TDRC 2004-03-01T12:00 gives year 2004.
        info.Year = FirstCharacters(value, 4);
    } else if (id == "TCON" || id == "TCO") {
        info.Genre = ResolveGenreText(value);
    } else {
        bool known = false;
        for (const Target& t : kTargets)
            if (id == t.id) info.*(t.field) = value, known = true;
        // Unknown identifiers change nothing and are not recorded.
        if (!known) return;
    }
    if (readable) out.assigned.insert(id);
}

// One frame of the walk: comments wait for the end of the tag.
void TakeFrame(const std::string& id, const uint8_t* content, size_t length, bool readable, ID3TagInfo& info,
               WalkResult& out) {
    if (IsComment(id)) {
        // Unreadable comment frames are dropped rather than stored empty.
        if (readable) out.comments.push_back(DecodeComment(content, length));
        return;
    }
    // Unreadable frames reach AssignFrame with an empty value.
    AssignFrame(id, readable ? DecodeFrameValue(content, id, length) : std::string(), readable, info, out);
}

// The body of one tag in memory: bytes past the end of the file are never
// allocated and read as zero.
struct TagBody {
    // Holds only what was read from the file. With 100 bytes held, Available(95, 10) is 5 and
    // Available(120, 10) is 0.
    std::vector<uint8_t> bytes;
    int64_t Size() const { return static_cast<int64_t>(bytes.size()); }
    // Indices outside the buffer read as 0, so a header read past the end looks like padding and
    // stops the walk.
    uint8_t At(int64_t i) const { return i >= 0 && i < Size() ? bytes[static_cast<size_t>(i)] : 0; }
    void Copy(int64_t at, uint8_t* out, int count) const {
        for (int i = 0; i < count; ++i) out[i] = At(at + i);
    }
    // How many of `count` bytes from `at` exist in memory.
    int64_t Available(int64_t at, int64_t count) const { return std::clamp<int64_t>(Size() - at, 0, count); }
};

// Version 2.2 frames have 6-byte headers: a 3-character identifier and a 3-byte big-endian size.
// length is the tag size after any unsynchronisation was removed.
void WalkVersion2(TagBody& body, int64_t start, int64_t length, ID3TagInfo& info, WalkResult& out) {
    int64_t p = start;
    while (p >= 0 && p <= length - 6) {
        uint8_t header[6];
        body.Copy(p, header, 6);
        p += 6;
        // A zero identifier marks padding; the rest of the tag is skipped.
        if (header[0] == 0 && header[1] == 0 && header[2] == 0) break;
        std::string id(reinterpret_cast<char*>(header), 3);
        int64_t n = BigEndian(header + 3, 3);
        // A frame that claims more than the tag holds ends the walk; the frames before it stay.
        if (p + n > length) break;
        // The pointer is clamped to the buffer end and the length to the bytes in memory, so a
        // frame cut off by the end of the file reads short.
        TakeFrame(id, body.bytes.data() + std::min(p, body.Size()), static_cast<size_t>(body.Available(p, n)),
                  true, info, out);
        p += n;
    }
}

void WalkVersion34(TagBody& body, int version, uint8_t tag_flags, int64_t start, int64_t length,
                   int64_t footer, ID3TagInfo& info, WalkResult& out) {
    // The footer's 10 bytes hold no frames.
    const int64_t end = length - footer;
    int64_t p = start;
    while (p >= 0 && p <= end - 10) {
        uint8_t header[10];
        body.Copy(p, header, 10);
        p += 10;
        if (header[0] == 0 && header[1] == 0 && header[2] == 0 && header[3] == 0) break;  // padding
        std::string id(reinterpret_cast<char*>(header), 4);
        // Version 4 sizes are syncsafe and version 3 sizes plain. DecodeTagSize also reads a
        // version 4 size as plain when any byte has its top bit set.
        int64_t n = DecodeTagSize(header + 4, version == 4);
        if (p + n > end) break;
        // Some writers store version-4 sizes as plain numbers: when the next
        // identifier is implausible, the plain reading is the right one.
        if (p + n + 4 <= end) {
            uint8_t next[4];
            body.Copy(p + n, next, 4);
            if (!IsFrameIdPlausible(next)) {
                n = BigEndian(header + 4, 4);
                if (p + n > end) break;
            }
        }
        uint8_t flags = header[9];
        // Format flags of the ID3v2 standard. Version 3 uses 0x80 for compression, 0x40 for
        // encryption and 0x20 for grouping. Version 4 uses 0x40 for grouping, 0x08 for
        // compression, 0x04 for encryption, 0x02 for unsynchronisation and 0x01 for a data length
        // indicator.
        bool compressed = version == 3 ? (flags & 0x80) : (flags & 0x08);
        bool encrypted = version == 3 ? (flags & 0x40) : (flags & 0x04);
        const bool readable = !compressed && !encrypted;
        const uint8_t* content = nullptr;
        size_t content_length = 0;
        if (readable) {
            int64_t removed = 0;
            // Version 4 undoes unsynchronisation per frame, in place in body, when the frame or
            // the whole tag is flagged. The stale bytes left at the frame's end are excluded
            // through removed.
            if (version == 4 && ((flags & 0x02) || (tag_flags & 0x80))) {
                int64_t in_memory = body.Available(p, n);
                if (in_memory > 0)
                    removed = static_cast<int64_t>(
                        RemoveUnsynchronisation(body.bytes.data() + p, static_cast<size_t>(in_memory)));
            }
            // The grouping byte and the 4-byte data length indicator precede the frame data and
            // are skipped.
            int64_t skip = 0;
            if (version == 3 && (flags & 0x20)) skip += 1;
            if (version == 4 && (flags & 0x40)) skip += 1;
            if (version == 4 && (flags & 0x01)) skip += 4;
            // Never negative, even when the flags claim more prefix bytes than the frame has.
            int64_t length = std::max<int64_t>(n - skip - removed, 0);
            int64_t from = p + skip;
            content = body.bytes.data() + std::min(from, body.Size());
            content_length = static_cast<size_t>(body.Available(from, length));
        }
        TakeFrame(id, content, content_length, readable, info, out);
        p += n;  // the stored size, whatever unsynchronisation removed
    }
}

// Where the ID3v2 tag whose header is at `offset` ends, its footer included;
// -1 when no tag of version 2 to 4 begins there.
int64_t TagEnd(const FileRecord& file, int64_t offset) {
    uint8_t header[10];
    if (ReadAt(file, offset, header, 10) < 10 || !Is(header, "ID3") || header[3] < 2 || header[3] > 4)
        return -1;
    int64_t end = offset + 10 + DecodeTagSize(header + 6, true);
    if (header[3] == 4 && (header[5] & 0x10)) end += 10;
    return end;
}

}  // namespace

// Clears the twelve text fields; TagSize and TagOffset keep their values.
void ClearTagInfo(ID3TagInfo& info) {
    for (std::string* field :
         {&info.Artist, &info.Album, &info.Title, &info.Year, &info.Genre, &info.Comment, &info.Track,
          &info.EncodedBy, &info.URL, &info.Copyright, &info.Composer, &info.OriginalArtist})
        field->clear();
}

// Syncsafe sizes hold 7 bits per byte, so 00 00 02 01 gives 257. When any byte has its top bit
// set, or syncsafe is false, the 4 bytes read as a plain big-endian number, 513 here.
uint32_t DecodeTagSize(const uint8_t* b, bool syncsafe) {
    if (syncsafe && ((b[0] | b[1] | b[2] | b[3]) & 0x80) == 0)
        return uint32_t(b[0]) << 21 | uint32_t(b[1]) << 14 | uint32_t(b[2]) << 7 | b[3];
    return BigEndian(b, 4);
}

// Drops each 00 that follows an FF and compacts the rest in place: FF 00 E0 becomes FF E0 and 1 is
// returned. The last bytes of the range keep stale values, so callers shrink their length by the
// returned count.
size_t RemoveUnsynchronisation(uint8_t* bytes, size_t length) {
    size_t write = 0, removed = 0;
    for (size_t read = 0; read < length; ++read) {
        // bytes[read - 1] is still the original byte here, since writes lag behind reads once
        // anything is removed.
        if (read > 0 && bytes[read] == 0x00 && bytes[read - 1] == 0xFF) {
            ++removed;
            continue;
        }
        bytes[write++] = bytes[read];
    }
    return removed;
}

// Accepts capitals, digits and zero bytes; the zero bytes let padding after a frame count as
// plausible.
bool IsFrameIdPlausible(const uint8_t* b) {
    for (int i = 0; i < 4; ++i) {
        uint8_t c = b[i];
        if (!(c == 0 || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// The first byte is the text encoding. Text frames decode after it. WXXX skips its description and
// reads the URL as ISO-8859-1, whatever the encoding byte says. SEEK gives its 4-byte big-endian
// offset in decimal, and other frames give empty text.
std::string DecodeFrameValue(const uint8_t* content, const std::string& identifier, size_t length) {
    if (length == 0 || !content) return {};
    uint8_t encoding = content[0];
    if (identifier[0] == 'T') return BytesToText(content + 1, length - 1, encoding, true);
    if (IsComment(identifier)) return DecodeComment(content, length).text;
    if (identifier == "WXXX" || identifier == "WXX") {
        size_t url = AfterDescription(content, length, 1, encoding);
        return BytesToText(content + url, length - url, ID3_LATIN1, true);
    }
    if (identifier == "SEEK" && length >= 4) return std::to_string(BigEndian(content, 4));
    return {};
}

// Returns the file position a SEEK frame points at. It returns -1 without one, or when the version
// is not 2 to 4. The ID3 magic is not checked here; callers check it.
int64_t ParseID3v2Tag(const FileRecord& file, uint32_t offset, ID3TagInfo& info) {
    uint8_t header[10];
    ReadAt(file, offset, header, 10);
    const int version = header[3];
    if (version < 2 || version > 4) return -1;
    const uint8_t flags = header[5];

    // length leaves out the 10-byte header and, for version 4, takes in a footer.
    int64_t length = DecodeTagSize(header + 6, true);
    int64_t footer = 0;
    if (version == 4 && (flags & 0x10)) footer = 10, length += 10;
    info.TagSize = static_cast<uint32_t>(length);
    // Kept before unsynchronisation shrinks length, because the SEEK position counts from the end
    // of the stored tag.
    const int64_t tag_length = length;

    // Only what the file holds is read into memory; the rest reads as zeros.
    TagBody body;
    // A tag that claims more than the file holds is read only as far as the file goes: offset 0,
    // length 2000 and a 1000-byte file give 990 bytes.
    int64_t in_file = std::clamp<int64_t>(FileLength(file) - (int64_t(offset) + 10), 0, length);
    body.bytes.resize(static_cast<size_t>(in_file));
    if (in_file > 0)
        body.bytes.resize(
            static_cast<size_t>(ReadAt(file, int64_t(offset) + 10, body.bytes.data(), in_file)));

    // Versions 2 and 3 undo unsynchronisation over the whole body at once; version 4 does it per
    // frame in WalkVersion34.
    if (version < 4 && (flags & 0x80)) {
        size_t removed = RemoveUnsynchronisation(body.bytes.data(), body.bytes.size());
        body.bytes.resize(body.bytes.size() - removed);
        length -= static_cast<int64_t>(removed);
    }

    int64_t start = 0;
    bool update = false;
    // The version 3 extended header size leaves out its own 4 bytes, so 4 is added. The version 4
    // size is syncsafe and taken as is.
    if (version >= 3 && (flags & 0x40)) {
        uint8_t size[4];
        body.Copy(0, size, 4);
        if (version == 3) {
            start = int64_t(BigEndian(size, 4)) + 4;
        } else {
            start = DecodeTagSize(size, true);
            // When this flag is set, info is not cleared, and the tag's frames are laid over what
            // it already holds.
            update = body.At(5) & 0x40;
        }
    }
    if (!update) ClearTagInfo(info);

    WalkResult walk;
    if (version == 2)
        WalkVersion2(body, start, length, info, walk);
    else
        WalkVersion34(body, version, flags, start, length, footer, info, walk);

    // Comment is cleared when comment frames exist but none qualifies. It is left alone when the
    // tag has none.
    if (const CommentParts* comment = ChooseComment(walk.comments))
        info.Comment = comment->text;
    else if (!walk.comments.empty())
        info.Comment.clear();
    if (walk.seek < 0) return -1;
    // Offset 0, tag_length 1000 and SEEK 500 give 1510; the 10 bytes are the tag header.
    return int64_t(offset) + tag_length + walk.seek + 10;
}

bool ReadID3v2Tag(const std::string& path, ID3TagInfo& info) {
    ReadOnlyFile file(path);
    if (!file.IsOpen()) return false;
    const FileRecord& record = file.Record();
    const int64_t size = FileLength(record);

    bool found = false, following = false;
    int64_t position = 0;
    // Each pass needs ID3 at position. The first tag is parsed straight into info, and so is any
    // tag reached through SEEK before a back-to-back step. Such a tag clears and replaces the
    // fields unless it is flagged as an update.
    for (int tags = 0; tags < kMaxChainTags; ++tags) {
        uint8_t magic[3];
        if (position < 0 || position + 3 > size || ReadAt(record, position, magic, 3) < 3 ||
            !Is(magic, "ID3"))
            break;
        // TagOffset ends up as the offset of the last tag visited.
        info.TagOffset = static_cast<uint32_t>(position);
        found = true;
        int64_t next;
        if (following) {
            ID3TagInfo more;
            next = ParseID3v2Tag(record, static_cast<uint32_t>(position), more);
            FillMissingFields(info, more);
            // TagSize follows the latest tag, while that tag's fields only fill gaps.
            info.TagSize = more.TagSize;
        } else {
            next = ParseID3v2Tag(record, static_cast<uint32_t>(position), info);
        }
        // The next tag lies beyond this one; anything else would revisit it.
        if (next > position) {
            position = next;
            continue;
        }
        // A SEEK that points back to this tag, or at it, ends the chain.
        if (next >= 0) break;
        // A tag that begins where this one ends (taggers that prepend a new
        // tag without removing the old) only fills what the first lacks.
        next = TagEnd(record, position);
        // TagEnd gives -1 when no valid header is found, which also ends the chain.
        if (next <= position) break;
        position = next;
        following = true;
    }
    if (found) return true;

    // A version-4 tag appended at the end announces itself by its footer,
    // before any ID3v1 tag.
    int64_t end = size;
    uint8_t magic[3];
    // The 128-byte ID3v1 trailer is stepped over, so the footer is looked for in the 10 bytes
    // before it.
    if (size >= 128 && ReadAt(record, size - 128, magic, 3) == 3 && Is(magic, "TAG")) end -= 128;
    int64_t footer_at = std::max<int64_t>(end - 10, 0);
    uint8_t footer[10];
    if (ReadAt(record, footer_at, footer, 10) == 10 && Is(footer, "3DI")) {
        // The footer size, like the header's, leaves out header and footer. A 2000-byte file with
        // the footer at 1990 and size 500 puts the header at 1480.
        int64_t start = footer_at - (int64_t(DecodeTagSize(footer + 6, true)) + 10);
        if (start >= 0) {
            // The SEEK position it returns is not followed here.
            ParseID3v2Tag(record, static_cast<uint32_t>(start), info);
            found = true;
        }
    }
    return found;
}

bool ReadID3v1Tag(const std::string& path, ID3TagInfo& info) {
    ReadOnlyFile file(path);
    if (!file.IsOpen()) return false;
    int64_t size = FileLength(file.Record());
    if (size < 128) return false;
    uint8_t tag[128];
    if (ReadAt(file.Record(), size - 128, tag, 128) < 128 || !Is(tag, "TAG")) return false;

    ClearTagInfo(info);
    auto field = [&](int offset, int length) {
        // Each field is ISO-8859-1, cut at its first NUL and stripped of blanks at both ends.
        return TrimBlanks(BytesToText(tag + offset, length, ID3_LATIN1, true));
    };
    // Version 1.1 keeps the track in byte 126 behind a zero at 125, which shortens the comment to
    // 28 bytes; bytes 0 and 7 there give track 7.
    bool v11 = tag[125] == 0 && tag[126] != 0;
    // Layout: TAG, then title, artist and album of 30 bytes each at 3, 33 and 63, a 4-byte year at
    // 93, the comment at 97 and the genre byte at 127.
    info.Title = field(3, 30);
    info.Artist = field(33, 30);
    info.Album = field(63, 30);
    info.Year = field(93, 4);
    info.Comment = field(97, v11 ? 28 : 30);
    if (v11) info.Track = std::to_string(tag[126]);
    info.Genre = GenreName(tag[127]);
    return true;
}

// Only empty fields of info take the value from more; TagSize and TagOffset are not touched.
void FillMissingFields(ID3TagInfo& info, const ID3TagInfo& more) {
    for (std::string ID3TagInfo::*field :
         {&ID3TagInfo::Artist, &ID3TagInfo::Album, &ID3TagInfo::Title, &ID3TagInfo::Year, &ID3TagInfo::Genre,
          &ID3TagInfo::Comment, &ID3TagInfo::Track, &ID3TagInfo::EncodedBy, &ID3TagInfo::URL,
          &ID3TagInfo::Copyright, &ID3TagInfo::Composer, &ID3TagInfo::OriginalArtist})
        if ((info.*field).empty()) info.*field = more.*field;
}

void LoadID3Tags(const std::string& path, StreamTags& tags) {
    tags.ClearTags();
    ID3TagInfo info;
    // Short-circuit: ID3v1 is read only when no ID3v2 tag is found.
    if (!ReadID3v2Tag(path, info) && !ReadID3v1Tag(path, info)) return;
    PublishTags(info, tags);
}

void PublishTags(const ID3TagInfo& info, StreamTags& tags) {
    // All seven keys are added in this order, empty values included.
    tags.AddTag("artist", info.Artist);
    tags.AddTag("album", info.Album);
    tags.AddTag("title", info.Title);
    tags.AddTag("genre", info.Genre);
    tags.AddTag("comment", info.Comment);
    tags.AddTag("year", info.Year);
    tags.AddTag("tracknumber", info.Track);
}

// Follows back-to-back tag headers from the start of the file and returns the offset after the
// last one, or 0 when the file does not begin with a tag. Tags of 267 and 110 bytes give 377. A
// header that claims more bytes than the file holds can make the result exceed the file length.
int64_t LeadingID3v2End(const FileRecord& file) {
    const int64_t size = FileLength(file);
    int64_t position = 0;
    for (int tags = 0; tags < kMaxChainTags && position < size; ++tags) {
        int64_t end = TagEnd(file, position);
        if (end < 0) break;
        position = end;
    }
    return position;
}

}  // namespace engine
