// Builds ID3 tags byte by byte for tests: frames of each version, headers,
// footers, ID3v1 tags and text in each encoding.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace id3build {

using Bytes = std::vector<uint8_t>;

inline Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline Bytes Syncsafe(uint32_t n) {
    return {uint8_t(n >> 21 & 0x7F), uint8_t(n >> 14 & 0x7F), uint8_t(n >> 7 & 0x7F), uint8_t(n & 0x7F)};
}
inline Bytes BigEndian(uint32_t n, int bytes = 4) {
    Bytes b;
    for (int i = bytes - 1; i >= 0; --i) b.push_back(uint8_t(n >> (8 * i)));
    return b;
}

// UTF-16 code units of a UTF-8 text, in either byte order, with or without a mark.
inline Bytes Utf16(const std::u16string& text, bool big_endian, bool mark) {
    Bytes b;
    auto unit = [&](char16_t u) {
        if (big_endian)
            b.push_back(uint8_t(u >> 8)), b.push_back(uint8_t(u));
        else
            b.push_back(uint8_t(u)), b.push_back(uint8_t(u >> 8));
    };
    if (mark) unit(0xFEFF);
    for (char16_t u : text) unit(u);
    return b;
}

// A text frame's content: the encoding byte and the bytes as given.
inline Bytes Content(uint8_t encoding, const Bytes& text) { return Bytes{encoding} + text; }

inline Bytes Frame2(const std::string& id, const Bytes& content) {
    return B(id) + BigEndian(uint32_t(content.size()), 3) + content;
}
inline Bytes Frame3(const std::string& id, const Bytes& content, uint8_t format_flags = 0) {
    return B(id) + BigEndian(uint32_t(content.size())) + Bytes{0, format_flags} + content;
}
inline Bytes Frame4(const std::string& id, const Bytes& content, uint8_t format_flags = 0) {
    return B(id) + Syncsafe(uint32_t(content.size())) + Bytes{0, format_flags} + content;
}
// A version-4 frame whose size a writer stored as a plain number.
inline Bytes Frame4Plain(const std::string& id, const Bytes& content) {
    return B(id) + BigEndian(uint32_t(content.size())) + Bytes{0, 0} + content;
}

// A tag: header (size = body, without footer), body, and a footer when flagged.
inline Bytes Tag(uint8_t version, uint8_t flags, const Bytes& body) {
    Bytes header = B("ID3") + Bytes{version, 0, flags} + Syncsafe(uint32_t(body.size()));
    Bytes tag = header + body;
    if (version == 4 && (flags & 0x10))
        tag = tag + B("3DI") + Bytes{4, 0, flags} + Syncsafe(uint32_t(body.size()));
    return tag;
}
// A tag whose size field says `size` whatever the body holds.
inline Bytes TagWithSize(uint8_t version, uint8_t flags, uint32_t size, const Bytes& body) {
    return B("ID3") + Bytes{version, 0, flags} + Syncsafe(size) + body;
}

inline Bytes Field(const std::string& s, size_t n, uint8_t pad = 0) {
    Bytes b = B(s.substr(0, n));
    b.resize(n, pad);
    return b;
}
// ID3v1 (track < 0) or ID3v1.1 (track >= 0).
inline Bytes ID3v1(const std::string& title, const std::string& artist, const std::string& album,
                   const std::string& year, const std::string& comment, int track, uint8_t genre,
                   uint8_t pad = 0) {
    Bytes t = B("TAG") + Field(title, 30, pad) + Field(artist, 30, pad) + Field(album, 30, pad) +
              Field(year, 4, pad);
    if (track >= 0)
        t = t + Field(comment, 28, pad) + Bytes{0, uint8_t(track)};
    else
        t = t + Field(comment, 30, pad);
    return t + Bytes{genre};
}

inline std::string WriteFile(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);  // data() of an empty vector may be null
        std::fclose(f);
    }
    return path;
}

}  // namespace id3build
