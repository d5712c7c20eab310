/*
 * Holds one error description per thread; each set replaces it, and taking it leaves it empty.
 */
#include "platform/com/Guard.hpp"

namespace com {

namespace {
thread_local std::string error_text;
}

void SetErrorText(std::string_view utf8) { error_text.assign(utf8); }

void ClearErrorText() { error_text.clear(); }

std::string TakeErrorText() {
    std::string text;
    // Swapping with an empty string hands over the text, so a second take returns empty.
    text.swap(error_text);
    return text;
}

}  // namespace com
