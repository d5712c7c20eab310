/*
 * Turns the raw bytes of a header attribute into tag text according to the attribute type.
 * Multi-byte numbers are read as little-endian, and a value shorter than its width reads as if
 * zero-extended. The 64-bit number is shown scaled down by 10,000, a GUID is formatted with its
 * first three fields byte-swapped, and text is decoded from UTF-16LE.
 */
#include "engine/decoders/WMAttributeText.hpp"

#include <cstdio>
#include <cstring>

#include "engine/core/BstrText.hpp"
#include "platform/wmf/WMInterfaces.hpp"

namespace engine {

namespace {

uint64_t Little(const uint8_t* value, size_t length, size_t width) {
    uint64_t v = 0;
    // Bytes {0x34, 0x12} read at width 4 give 0x1234; the missing high bytes count as zero.
    for (size_t i = 0; i < width && i < length; ++i) v |= uint64_t(value[i]) << (8 * i);
    return v;
}

// UTF-16LE up to the first NUL, as UTF-8.
std::string Utf16Text(const uint8_t* value, size_t length) {
    std::u16string text;
    // A trailing odd byte is dropped.
    for (size_t i = 0; i + 1 < length; i += 2) {
        char16_t c = char16_t(value[i] | (value[i + 1] << 8));
        if (c == 0) break;
        text.push_back(c);
    }
    mellix::BSTR b = mellix::SysAllocStringLen(text.data(), uint32_t(text.size()));
    std::string out = FromBstr(b);
    mellix::SysFreeString(b);
    return out;
}

}  // namespace

std::string GuidToText(const uint8_t* b) {
    char text[40];
    // The first three fields are stored little-endian, and the last eight bytes are printed in
    // their stored order.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  unsigned(Little(b, 16, 4)), unsigned(Little(b + 4, 12, 2)), unsigned(Little(b + 6, 10, 2)),
                  b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

std::string TenThousandthsText(int64_t value) {
    const bool negative = value < 0;
    // In unsigned arithmetic, so that the most negative value has a magnitude.
    const uint64_t magnitude = negative ? 0 - uint64_t(value) : uint64_t(value);
    // 15000 gives "1" with a fraction of 5000, and the trimmed decimals make "1.5"; -1 gives "-0"
    // and ".0001".
    std::string text = (negative ? "-" : "") + std::to_string(magnitude / 10000);
    if (uint64_t fraction = magnitude % 10000) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04u", unsigned(fraction));
        std::string decimals = digits;
        // The fraction is not 0, so at least one nonzero digit remains and the search never
        // returns npos.
        decimals.erase(decimals.find_last_not_of('0') + 1);
        text += "." + decimals;
    }
    return text;
}

std::string AttributeText(int32_t type, const uint8_t* value, size_t length) {
    switch (type) {
        case wmf::WMT_TYPE_DWORD:
            // Shown as signed: 0xFFFFFFFF gives "-1".
            return std::to_string(int32_t(uint32_t(Little(value, length, 4))));
        case wmf::WMT_TYPE_STRING:
            return Utf16Text(value, length);
        case wmf::WMT_TYPE_BOOL:
            return Little(value, length, 4) != 0 ? "True" : "False";
        case wmf::WMT_TYPE_QWORD:
            return TenThousandthsText(int64_t(Little(value, length, 8)));
        case wmf::WMT_TYPE_WORD:
            return std::to_string(int16_t(uint16_t(Little(value, length, 2))));
        case wmf::WMT_TYPE_GUID: {
            uint8_t guid[16] = {};
            // A short value is zero-padded to 16 bytes.
            if (value && length) std::memcpy(guid, value, length < 16 ? length : 16);
            return GuidToText(guid);
        }
        default:
            return "";  // binary data has no text
    }
}

}  // namespace engine
