// ASF header objects built byte by byte, for the header reader's tests and
// for damaging real files: GUIDs in their stored order, little-endian fields.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace asftest {

using Bytes = std::vector<uint8_t>;

// GUID text "8CABDCA1-A947-11CF-8EE4-00C00C205365" as the 16 stored bytes.
inline Bytes Guid(const std::string& text) {
    auto hex = [&](size_t at, size_t digits) { return std::stoull(text.substr(at, digits), nullptr, 16); };
    Bytes b;
    auto put = [&](uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    put(hex(0, 8), 4);
    put(hex(9, 4), 2);
    put(hex(14, 4), 2);
    for (size_t at : {19u, 21u, 24u, 26u, 28u, 30u, 32u, 34u}) b.push_back(uint8_t(hex(at, 2)));
    return b;
}

inline const std::string kHeader = "75B22630-668E-11CF-A6D9-00AA0062CE6C";
inline const std::string kFileProperties = "8CABDCA1-A947-11CF-8EE4-00C00C205365";
inline const std::string kContentDescription = "75B22633-668E-11CF-A6D9-00AA0062CE6C";
inline const std::string kExtendedContentDescription = "D2D0A440-E307-11D2-97F0-00A0C95EA850";
inline const std::string kHeaderExtension = "5FBF03B5-A92E-11CF-8EE3-00C00C205365";
inline const std::string kMetadata = "C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA";
inline const std::string kMetadataLibrary = "44231C94-9498-49D1-A141-1D134E457054";
inline const std::string kContentEncryption = "2211B3FB-BD23-11D2-B4B7-00A0C955FC6E";
inline const std::string kExtendedContentEncryption = "298AE614-2622-4C17-B935-DAE07EE9289C";

class Writer {
public:
    Writer& U8(uint8_t v) { return Le(v, 1); }
    Writer& U16(uint64_t v) { return Le(v, 2); }
    Writer& U32(uint64_t v) { return Le(v, 4); }
    Writer& U64(uint64_t v) { return Le(v, 8); }
    Writer& Raw(const Bytes& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    // UTF-16LE with a terminating NUL.
    Writer& Text(const std::u16string& s) {
        for (char16_t c : s) U16(c);
        return U16(0);
    }
    Bytes bytes;

private:
    Writer& Le(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
};

inline size_t TextBytes(const std::u16string& s) { return (s.size() + 1) * 2; }

// An object: its GUID, its size (the body's plus 24 unless given), its body.
inline Bytes Object(const std::string& guid, const Bytes& body, uint64_t size = 0) {
    Writer w;
    w.Raw(Guid(guid)).U64(size ? size : body.size() + 24).Raw(body);
    return w.bytes;
}

inline Bytes FilePropertiesBody(uint64_t play_100ns, uint64_t preroll_ms, uint32_t flags,
                                uint32_t max_bitrate) {
    Writer w;
    w.Raw(Bytes(16, 0)).U64(0).U64(0).U64(0).U64(play_100ns).U64(play_100ns).U64(preroll_ms).U32(flags);
    w.U32(0).U32(0).U32(max_bitrate);
    return w.bytes;
}

// The header object around its children; `count` and `size` as given when not 0.
inline Bytes Header(const std::vector<Bytes>& children, uint64_t count = ~0ull, uint64_t size = 0) {
    Bytes inner;
    for (const Bytes& c : children) inner.insert(inner.end(), c.begin(), c.end());
    Writer w;
    w.Raw(Guid(kHeader)).U64(size ? size : inner.size() + 30).U32(count == ~0ull ? children.size() : count);
    w.U8(1).U8(2).Raw(inner);
    return w.bytes;
}

// Inserts an object as the header's first child of a whole file, keeping
// the header's size and count true.
inline void InsertHeaderObject(Bytes& file, const Bytes& object) {
    uint64_t size = 0;
    uint32_t count = 0;
    std::memcpy(&size, &file[16], 8);
    std::memcpy(&count, &file[24], 4);
    size += object.size();
    ++count;
    std::memcpy(&file[16], &size, 8);
    std::memcpy(&file[24], &count, 4);
    file.insert(file.begin() + 30, object.begin(), object.end());
}

// The offset of the first top-level header child with that GUID, or 0.
inline size_t FindHeaderObject(const Bytes& file, const std::string& guid) {
    const Bytes g = Guid(guid);
    for (size_t at = 30; at + 24 <= file.size();) {
        if (std::memcmp(&file[at], g.data(), 16) == 0) return at;
        uint64_t size = 0;
        std::memcpy(&size, &file[at + 16], 8);
        if (size < 24) return 0;
        at += size;
    }
    return 0;
}

}  // namespace asftest
