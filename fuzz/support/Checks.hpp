// Properties a target checks beyond "no crash": a reader that promises UTF-8
// must never hand out anything else, whatever bytes the file held.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/tags/ID3Text.hpp"

namespace fuzz {

inline void RequireUtf8(const std::string& text, const char* what) {
    if (engine::IsValidUtf8(reinterpret_cast<const uint8_t*>(text.data()), text.size())) return;
    std::fprintf(stderr, "%s is not UTF-8 (%zu bytes)\n", what, text.size());
    std::abort();
}

}  // namespace fuzz
