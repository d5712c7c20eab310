// JSON string quoting for the info command.
#pragma once

#include <string>

namespace tool {

// The text as a quoted JSON string; control characters are escaped, bytes
// that are not UTF-8 become U+FFFD so the output stays valid JSON.
std::string JsonQuote(const std::string& utf8);

}  // namespace tool
