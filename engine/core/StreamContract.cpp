#include "engine/core/StreamContract.hpp"

#include "engine/core/BstrText.hpp"

namespace engine {

using namespace mellix;

HRESULT ReturnExtensions(std::initializer_list<const char*> extensions, SAFEARRAY** out) {
    if (!out) return E_POINTER;
    *out = SafeArrayCreateVector(VT_BSTR, 0, static_cast<uint32_t>(extensions.size()));
    if (!*out) return E_OUTOFMEMORY;
    auto* items = static_cast<BSTR*>((*out)->pvData);
    for (const char* ext : extensions) *items++ = ToBstr(ext);
    return S_OK;
}

}  // namespace engine
