// Text of ID3 frames and fields, decoded from its declared encoding to UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace engine {

// ID3 text encodings: the byte that starts every text frame.
enum ID3Encoding : uint8_t {
    ID3_LATIN1 = 0,   // ISO-8859-1
    ID3_UTF16 = 1,    // UTF-16 with a byte-order mark, either order
    ID3_UTF16BE = 2,  // UTF-16 big-endian, no mark
    ID3_UTF8 = 3,     // UTF-8; bytes that form no valid sequence read as ISO-8859-1
};

// Decodes `count` bytes in `encoding` to UTF-8. With `stopAtNul` the text ends
// at the first NUL character (a zero byte, or a zero 16-bit unit); without it
// a NUL is kept. Carriage returns are dropped and a line feed becomes CR LF.
// An unknown encoding gives empty text.
std::string BytesToText(const uint8_t* bytes, size_t count, uint8_t encoding, bool stopAtNul);

// The number of bytes a NUL-terminated string in `encoding` occupies at the
// start of `bytes`, its terminator included (a zero byte for encodings 0 and
// 3, a zero unit on a 2-byte boundary for 1 and 2); `count` when there is no
// terminator.
size_t StoredStringLength(const uint8_t* bytes, size_t count, uint8_t encoding);

// True when every byte belongs to a valid UTF-8 sequence.
bool IsValidUtf8(const uint8_t* bytes, size_t count);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t code);

}  // namespace engine
