// How a header attribute's value reads as tag text, by its type: numbers in
// decimal, a 64-bit number as ten-thousandths, a Boolean as "True" or
// "False", a GUID in braces, text as it is, binary data as nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace engine {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case, from the 16 stored bytes.
std::string GuidToText(const uint8_t* bytes);

// value / 10000 with up to four decimals ("200000", "1.5", "-0.0001").
std::string TenThousandthsText(int64_t value);

// The tag text of a value of the given type; a value shorter than its type
// reads as if zero-extended.
std::string AttributeText(int32_t type, const uint8_t* value, size_t length);

}  // namespace engine
