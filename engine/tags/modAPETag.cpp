/*
 * Finds an APE tag by its 32-byte "APETAGEX" footer, either at the very end of the file or just
 * before a 128-byte ID3v1 tag. From the footer it takes the version, the size and the item count,
 * then reads the item area that precedes the footer into memory. ParseAPETagItems splits that area
 * into key/value pairs, decoding text by the tag version. ReadAPETag appends the pairs to the
 * stream's tags.
 */
#include "engine/tags/modAPETag.hpp"

#include <cstring>

#include "engine/Bounds.hpp"
#include "engine/core/StreamTags.hpp"
#include "engine/decoders/modFileAccess.hpp"
#include "engine/tags/ID3Text.hpp"

namespace engine {

namespace {

constexpr int32_t kFooterBytes = 32;
constexpr int32_t kID3v1Bytes = 128;
constexpr uint32_t kFirstUtf8Version = 2000;

// The last byte is widened before the 24-bit shift so that a byte of 0x80 or above cannot overflow
// a signed int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Length of the UTF-8 sequence starting at `p`, 0 when it is not a valid one
// (overlong forms, surrogates and code points above U+10FFFF are invalid).
size_t Utf8SequenceLength(const uint8_t* p, size_t left) {
    const uint8_t b = p[0];
    size_t n = 0;
    char32_t code = 0;
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF)
        n = 2, code = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF)
        n = 3, code = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4)
        n = 4, code = b & 0x07;
    else
        return 0;
    if (left < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        code = code << 6 | (p[i] & 0x3F);
    }
    if ((n == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (n == 4 && (code < 0x10000 || code > 0x10FFFF)))
        return 0;
    return n;
}

// Empty input counts as valid.
bool IsUtf8(const uint8_t* p, size_t size) {
    for (size_t at = 0; at < size;) {
        const size_t n = Utf8SequenceLength(p + at, size - at);
        if (n == 0) return false;
        at += n;
    }
    return true;
}

std::string Latin1ToUtf8(const uint8_t* p, size_t size) {
    std::string out;
    out.reserve(size);
    // Each byte is its own code point, so 0xE9 becomes C3 A9.
    for (size_t i = 0; i < size; ++i) AppendUtf8(out, p[i]);
    return out;
}

// The text up to the first NUL, in the tag version's encoding.
std::string ItemText(const uint8_t* p, size_t size, uint32_t version) {
    if (const void* nul = std::memchr(p, 0, size)) size = static_cast<const uint8_t*>(nul) - p;
    // Version 1 text, and version 2 text that fails the UTF-8 check, are read as ISO-8859-1.
    if (version >= kFirstUtf8Version && IsUtf8(p, size))
        return std::string(reinterpret_cast<const char*>(p), size);
    return Latin1ToUtf8(p, size);
}

struct Footer {
    int32_t end = 0;  // file offset just past the footer
    uint32_t version = 0, size = 0, count = 0;
};

bool ReadFooterAt(const FileRecord& file, int32_t end, Footer& footer) {
    uint8_t bytes[kFooterBytes];
    if (end < kFooterBytes || FileSeek(file, end - kFooterBytes, kernel::FILE_BEGIN) < 0 ||
        FileRead(file, bytes, kFooterBytes) != kFooterBytes || std::memcmp(bytes, "APETAGEX", 8) != 0)
        return false;
    // Version, size and item count are the little-endian words at bytes 8, 12 and 16 of the
    // footer.
    footer = {end, Le32(bytes + 8), Le32(bytes + 12), Le32(bytes + 16)};
    return true;
}

// The footer at the very end, or else in front of an ID3v1 tag.
bool FindFooter(const FileRecord& file, Footer& footer) {
    const int32_t length = FileLength(file);
    if (ReadFooterAt(file, length, footer)) return true;
    uint8_t id3[3];
    // The file must hold both the 128-byte ID3v1 tag and a footer in front of it.
    if (length < kID3v1Bytes + kFooterBytes || FileSeek(file, length - kID3v1Bytes, kernel::FILE_BEGIN) < 0 ||
        FileRead(file, id3, 3) != 3 || std::memcmp(id3, "TAG", 3) != 0)
        return false;
    return ReadFooterAt(file, length - kID3v1Bytes, footer);
}

}  // namespace

// Each item is a 4-byte little-endian value size, 4 bytes at p+4 that are not examined, a
// NUL-terminated key, then the value. With value size 5, key Title and value Hello, value_at is 14
// and the next item starts at 19.
std::vector<APETagItem> ParseAPETagItems(const uint8_t* bytes, size_t size, uint32_t count,
                                         uint32_t version) {
    std::vector<APETagItem> items;
    size_t p = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // p never passes size, since each item is checked to fit before p moves past it, so this
        // subtraction cannot wrap.
        if (size - p < 9) break;  // value size, flags and at least a key terminator
        const size_t value_size = Le32(bytes + p);
        const uint8_t* key = bytes + p + 8;
        const auto* nul = static_cast<const uint8_t*>(std::memchr(key, 0, size - p - 8));
        if (!nul) break;
        const size_t value_at = static_cast<size_t>(nul - bytes) + 1;
        if (value_size > size - value_at) break;
        items.push_back({ItemText(key, static_cast<size_t>(nul - key), version),
                         ItemText(bytes + value_at, value_size, version)});
        p = value_at + value_size;
    }
    return items;
}

void ReadAPETag(StreamTags& tags, const std::string& path) {
    tags.ClearTags();
    FileRecord file = FileOpen(path, kernel::GENERIC_READ, kernel::FILE_SHARE_READ, kernel::OPEN_EXISTING);
    if (file.handle == kernel::INVALID_HANDLE_VALUE) return;
    Footer footer;
    std::vector<uint8_t> body;
    // The size counts the items and the footer; a size the file cannot hold is no tag.
    if (FindFooter(file, footer) && footer.size >= uint32_t(kFooterBytes) &&
        footer.size <= uint32_t(footer.end) && footer.size <= bounds::kMaxApeTagBytes) {
        body.resize(footer.size - kFooterBytes);
        // The items start size bytes before the footer's end: end 10000 and size 132 give a seek
        // to 9868 and a 100-byte read.
        if (FileSeek(file, footer.end - int32_t(footer.size), kernel::FILE_BEGIN) < 0 ||
            FileRead(file, body.data(), int32_t(body.size())) != int32_t(body.size()))
            body.clear();
    }
    // With no footer, count is 0. With a failed read, body is empty and the first size check stops
    // the parse. Either way no tags are added.
    FileClose(file);
    for (APETagItem& item : ParseAPETagItems(body.data(), body.size(), footer.count, footer.version))
        tags.AddTag(std::move(item.key), std::move(item.value));
}

}  // namespace engine
