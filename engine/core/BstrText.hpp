// UTF-8 text inside the engine, BSTR at its interfaces.
#pragma once

#include <string>

#include "mellix/com.h"

namespace engine {

// A new BSTR the caller owns; never null for an empty text.
mellix::BSTR ToBstr(const std::string& utf8);
// Empty for a null BSTR. Non-UTF-16 units come back as the bytes they carry.
std::string FromBstr(mellix::BSTR text);
// Stores a new BSTR in *out; E_POINTER / E_OUTOFMEMORY as results.
mellix::HRESULT ReturnBstr(const std::string& utf8, mellix::BSTR* out);

}  // namespace engine
