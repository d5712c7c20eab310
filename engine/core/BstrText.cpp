/*
 * Converts between the engine's UTF-8 strings and BSTRs, owning each allocation it makes.
 */
#include "engine/core/BstrText.hpp"

#include <cstdlib>

namespace engine {

using namespace mellix;

BSTR ToBstr(const std::string& utf8) {
    BSTR s = BstrFromUtf8(utf8.data(), utf8.size());
    // A failed conversion yields a new empty BSTR rather than null.
    return s ? s : SysAllocStringLen(u"", 0);
}

std::string FromBstr(BSTR text) {
    if (!text) return {};
    char* utf8 = Utf8FromBstr(text);
    if (!utf8) return {};
    std::string r(utf8);
    std::free(utf8);
    return r;
}

HRESULT ReturnBstr(const std::string& utf8, BSTR* out) {
    if (!out) return E_POINTER;
    *out = ToBstr(utf8);
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace engine
