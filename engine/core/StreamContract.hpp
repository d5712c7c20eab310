// Small helpers every decoder uses to answer the stream contract.
#pragma once

#include <initializer_list>

#include "mellix/mellix.h"

namespace engine {

// A SAFEARRAY of BSTR holding the extensions, lower case, without the dot.
mellix::HRESULT ReturnExtensions(std::initializer_list<const char*> extensions, mellix::SAFEARRAY** out);

template <class T>
mellix::HRESULT ReturnValue(T value, T* out) {
    if (!out) return mellix::E_POINTER;
    *out = value;
    return mellix::S_OK;
}

inline mellix::HRESULT ReturnBool(bool value, mellix::VARIANT_BOOL* out) {
    return ReturnValue<mellix::VARIANT_BOOL>(value ? mellix::VARIANT_TRUE : mellix::VARIANT_FALSE, out);
}

}  // namespace engine

namespace com {
struct DispatchTable;
}

namespace engine {

// The late-bound members of the stream contract, shared by every decoder:
// the stream members in slot order (1..9), then the info members (101..108).
const com::DispatchTable& StreamContractDispatch();

}  // namespace engine
