// Builds RIFF files byte by byte for the chunk-walking tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace rifftest {

using Bytes = std::vector<uint8_t>;

inline void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void PutId(Bytes& b, const char* id) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(id[i]));
}

// A chunk: id, size field (may lie), then `data` and a pad byte when its real
// length is odd and `pad` is set.
inline Bytes Chunk(const char* id, const Bytes& data, bool pad = true) {
    Bytes b;
    PutId(b, id);
    Put32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (pad && data.size() % 2) b.push_back(0);
    return b;
}
inline Bytes ChunkWithSize(const char* id, uint32_t size_field, const Bytes& data) {
    Bytes b;
    PutId(b, id);
    Put32(b, size_field);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// "RIFF" <size> <form> then the chunks; the size field counts what follows it.
inline Bytes Form(const char* form, const std::vector<Bytes>& chunks) {
    Bytes body;
    PutId(body, form);
    for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    PutId(b, "RIFF");
    Put32(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// 16 bytes of a PCM format chunk.
inline Bytes PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
    Bytes b;
    const uint16_t align = uint16_t(channels * bits / 8);
    b.push_back(1), b.push_back(0);
    b.push_back(uint8_t(channels)), b.push_back(uint8_t(channels >> 8));
    Put32(b, rate);
    Put32(b, rate * align);
    b.push_back(uint8_t(align)), b.push_back(uint8_t(align >> 8));
    b.push_back(uint8_t(bits)), b.push_back(uint8_t(bits >> 8));
    return b;
}

inline void Write(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace rifftest
