/*
 * Decodes ID3 text fields in four encodings into UTF-8 with CR LF line ends. BytesToText chooses a
 * decoder by the encoding byte. Each decoder turns bytes into code points and passes them one at a
 * time to Emit. Emit drops carriage returns, widens line feeds and either stops at a NUL or keeps
 * it. StoredStringLength finds where a terminated string ends inside a frame, and IsValidUtf8 and
 * DecodeUtf8 share the same sequence check.
 */
#include "engine/tags/ID3Text.hpp"

namespace engine {

namespace {

// Adds one decoded character under the line rules; false when the text ends.
bool Emit(std::string& out, char32_t code, bool stop_at_nul) {
    if (code == 0) {
        // When stop_at_nul is false, a NUL is kept as a zero byte and decoding continues.
        if (stop_at_nul) return false;
        out.push_back('\0');
    } else if (code == U'\r') {
        // carriage returns vanish; line feeds bring their own
    } else if (code == U'\n') {
        // A lone LF becomes CR LF, and a stored CR LF also becomes one CR LF because its CR was
        // dropped; a lone CR vanishes.
        out += "\r\n";
    } else {
        AppendUtf8(out, code);
    }
    return true;
}

// The length of a valid UTF-8 sequence at bytes[0], or 0 when there is none
// (stray continuation, overlong form, surrogate, beyond U+10FFFF, cut short).
size_t Utf8SequenceLength(const uint8_t* bytes, size_t left, char32_t* code) {
    uint8_t lead = bytes[0];
    size_t length;
    char32_t value;
    char32_t minimum;
    if (lead < 0x80) {
        *code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        // The lead byte's low bits start the value: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        // Continuation bytes (10xxxxxx) and F8 to FF cannot start a sequence.
        return 0;
    }
    // A sequence cut off by the end of the buffer is rejected, so nothing is read past count.
    if (length > left) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) return 0;
        value = (value << 6) | (bytes[i] & 0x3F);
    }
    // Overlong forms fail the minimum test: C0 80 decodes to 0, which is below 0x80.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *code = value;
    return length;
}

void DecodeSingleByte(std::string& out, const uint8_t* bytes, size_t count, bool stop) {
    for (size_t i = 0; i < count; ++i)
        if (!Emit(out, bytes[i], stop)) return;
}

void DecodeUtf8(std::string& out, const uint8_t* bytes, size_t count, bool stop) {
    size_t i = 0;
    while (i < count) {
        char32_t code;
        size_t length = Utf8SequenceLength(bytes + i, count - i, &code);
        // A rejected byte stands alone and decoding resumes at the next byte: E9 20 gives U+00E9
        // and then a space.
        if (length == 0) code = bytes[i], length = 1;  // read the byte as ISO-8859-1
        if (!Emit(out, code, stop)) return;
        i += length;
    }
}

void DecodeUtf16(std::string& out, const uint8_t* bytes, size_t count, bool big_endian, bool stop) {
    auto unit = [&](size_t i) -> char32_t {
        return big_endian ? (bytes[i] << 8 | bytes[i + 1]) : (bytes[i + 1] << 8 | bytes[i]);
    };
    size_t i = 0;
    // A trailing odd byte is ignored.
    while (i + 1 < count) {
        char32_t code = unit(i);
        i += 2;
        if (code >= 0xD800 && code <= 0xDBFF) {
            // A high surrogate at the end, or one followed by anything but a low surrogate,
            // becomes U+FFFD, and the following unit is decoded on its own.
            char32_t low = i + 1 < count ? unit(i) : 0;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                code = 0xFFFD;
            }
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            // A low surrogate with no high one before it also becomes U+FFFD.
            code = 0xFFFD;
        }
        if (!Emit(out, code, stop)) return;
    }
}

}  // namespace

// Empty input counts as valid.
bool IsValidUtf8(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count;) {
        char32_t code;
        size_t length = Utf8SequenceLength(bytes + i, count - i, &code);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// Every decoder here passes code points no higher than 0x10FFFF, which fits the four-byte form.
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

std::string BytesToText(const uint8_t* bytes, size_t count, uint8_t encoding, bool stopAtNul) {
    std::string out;
    // A null pointer gives empty text, whatever count says.
    if (!bytes) return out;
    switch (encoding) {
        case ID3_LATIN1:
            DecodeSingleByte(out, bytes, count, stopAtNul);
            break;
        case ID3_UTF8:
            DecodeUtf8(out, bytes, count, stopAtNul);
            break;
        case ID3_UTF16:
        case ID3_UTF16BE: {
            // The mark decides the order; encoding 2 has none by rule but some
            // writers add one anyway. A text of encoding 1 without a mark is
            // taken as little-endian, the order such writers use.
            bool big_endian = encoding == ID3_UTF16BE;
            size_t start = 0;
            if (count >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
                // The mark is skipped, so it never reaches the output.
                big_endian = false, start = 2;
            } else if (count >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
                big_endian = true, start = 2;
            }
            DecodeUtf16(out, bytes + start, count - start, big_endian, stopAtNul);
            break;
        }
        // An unknown encoding byte gives empty text.
        default:
            break;
    }
    return out;
}

size_t StoredStringLength(const uint8_t* bytes, size_t count, uint8_t encoding) {
    // A UTF-16 terminator is a zero pair at an even offset: 41 00 00 00 gives 4, not 2, because
    // the zeros at offsets 1 and 2 belong to different units.
    if (encoding == ID3_UTF16 || encoding == ID3_UTF16BE) {
        for (size_t i = 0; i + 1 < count; i += 2)
            if (bytes[i] == 0 && bytes[i + 1] == 0) return i + 2;
        // With no terminator, the whole count is taken as the string.
        return count;
    }
    // Single-byte and UTF-8 strings end after their first zero byte, and that byte is counted.
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] == 0) return i + 1;
    return count;
}

}  // namespace engine
