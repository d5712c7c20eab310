/*
 * Quotes a string for JSON output. JsonQuote escapes quotes, backslashes and control bytes, copies
 * each whole UTF-8 sequence that Utf8Length accepts, and replaces any other byte with U+FFFD.
 */
#include "tools/mellix/JsonText.hpp"

#include <cstdio>

namespace tool {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t Utf8Length(const std::string& s, size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte sets the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3,
    // 11110xxx is 4, and anything else is 0.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    // Lead bytes C0 and C1 could only encode values below 0x80, so they are rejected.
    if (n == 2 && c < 0xC2) return 0;
    return n;
}

}  // namespace

std::string JsonQuote(const std::string& s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else if (size_t n = Utf8Length(s, i)) {
            out.append(s, i, n);
            i += n;
            continue;
        } else {
            // Only the one bad byte is replaced; scanning then goes on from the next byte, so a
            // lone 0x80 becomes a single U+FFFD.
            out += "\xEF\xBF\xBD";
        }
        ++i;
    }
    return out + "\"";
}

}  // namespace tool
