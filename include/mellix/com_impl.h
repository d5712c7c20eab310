// Inline implementations of the helpers com.h declares: BSTR <-> UTF-8,
// VARIANT, SAFEARRAY, the per-user class registry and CoCreateInstance.
// A host compiles these into itself; it links nothing but libmellix.so, and
// even that is found and loaded at run time.
//
// The class registry is a text file, $XDG_DATA_HOME/mellix/classes (by default
// ~/.local/share/mellix/classes), one line per class:
//     {73010133-2EB1-472E-A298-5AEA18E25F4E} /usr/lib/libmellix.so
// DllRegisterServer writes the lines of its classes and DllUnregisterServer
// removes them. CoCreateInstance looks there first, then beside the program,
// in ../lib relative to it, and in the dynamic loader's search path.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <string_view>

#include "mellix/com.h"

namespace mellix {

// ---- BSTR <-> UTF-8 -----------------------------------------------------------

namespace detail {

// Member names match without regard to the case of ASCII letters.
inline bool SameName(const char* ascii, const char16_t* name) {
    for (;; ++ascii, ++name) {
        char16_t a = static_cast<unsigned char>(*ascii), b = *name;
        if (a >= 'A' && a <= 'Z') a = static_cast<char16_t>(a + 32);
        if (b >= 'A' && b <= 'Z') b = static_cast<char16_t>(b + 32);
        if (a != b) return false;
        if (a == 0) return true;
    }
}

// Length of the well-formed UTF-8 sequence at s (1..4), or 0 when the byte at
// s does not start one. Overlong forms, encoded surrogates and values above
// U+10FFFF are not well-formed.
inline size_t Utf8SequenceLength(const unsigned char* s, size_t left, uint32_t* code) {
    const unsigned char b = s[0];
    if (b < 0x80) {
        *code = b;
        return 1;
    }
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (left < len || s[1] < lo || s[1] > hi) return 0;
    uint32_t c = b & (0x7F >> len);
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (s[i] & 0x3F);
    }
    *code = c;
    return len;
}

}  // namespace detail

inline BSTR BstrFromUtf8(const char* text, size_t bytes) {
    if (!text) bytes = 0;
    if (bytes > (UINT32_MAX / 2) - 8) return nullptr;
    // Every input byte yields at most one UTF-16 unit (four bytes give two).
    BSTR out = SysAllocStringLen(nullptr, static_cast<uint32_t>(bytes));
    if (!out) return nullptr;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    uint32_t n = 0;
    for (size_t i = 0; i < bytes;) {
        uint32_t code;
        size_t len = detail::Utf8SequenceLength(s + i, bytes - i, &code);
        if (len == 0) {
            out[n++] = static_cast<char16_t>(0xDC00 + s[i]);  // the raw byte, 0x80..0xFF
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            out[n++] = static_cast<char16_t>(0xD800 + (code >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out[n++] = static_cast<char16_t>(code);
        }
        i += len;
    }
    out[n] = 0;
    reinterpret_cast<uint32_t*>(out)[-1] = n * 2;
    return out;
}

inline char* Utf8FromBstr(BSTR s) {
    const uint32_t n = SysStringLen(s);
    auto* out = static_cast<char*>(std::malloc(size_t(n) * 3 + 1));
    if (!out) return nullptr;
    size_t k = 0;
    auto put = [&](uint32_t c) {
        if (c < 0x80) {
            out[k++] = static_cast<char>(c);
        } else if (c < 0x800) {
            out[k++] = static_cast<char>(0xC0 | (c >> 6));
            out[k++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out[k++] = static_cast<char>(0xE0 | (c >> 12));
            out[k++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[k++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out[k++] = static_cast<char>(0xF0 | (c >> 18));
            out[k++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out[k++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[k++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t u = s[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            put(0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00u));
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            out[k++] = static_cast<char>(u - 0xDC00);  // a byte that was not UTF-8
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            put(0xFFFD);  // any other unpaired surrogate has no byte form
        } else {
            put(u);
        }
    }
    out[k] = 0;
    return out;
}

// ---- SAFEARRAY ------------------------------------------------------------------

constexpr uint16_t FADF_UNKNOWN = 0x0200;
constexpr uint16_t FADF_DISPATCH = 0x0400;
constexpr uint16_t FADF_VARIANT = 0x0800;
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);
constexpr HRESULT DISP_E_ARRAYISLOCKED = static_cast<HRESULT>(0x8002000Du);

namespace detail {

// The element type is kept in front of the array record, where only these
// helpers look for it.
struct SafeArrayBlock {
    VARTYPE vt;
    uint16_t reserved[3];
    SAFEARRAY sa;
};

inline SafeArrayBlock* BlockOf(SAFEARRAY* psa) {
    return reinterpret_cast<SafeArrayBlock*>(reinterpret_cast<char*>(psa) - offsetof(SafeArrayBlock, sa));
}

inline uint32_t ElementSize(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_R4:
        case VT_INT:
        case VT_UINT:
        case VT_ERROR:
            return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
            return 8;
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return sizeof(void*);
        case VT_VARIANT:
            return sizeof(VARIANT);
        default:
            return 0;
    }
}

}  // namespace detail

inline SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lbound, uint32_t elements) {
    const uint32_t size = detail::ElementSize(vt);
    if (size == 0) return nullptr;
    if (elements > SIZE_MAX / size || size_t(elements) * size > size_t(INT32_MAX)) return nullptr;
    auto* block = static_cast<detail::SafeArrayBlock*>(std::calloc(1, sizeof(detail::SafeArrayBlock)));
    if (!block) return nullptr;
    void* data = nullptr;
    if (elements) {
        data = std::calloc(elements, size);
        if (!data) {
            std::free(block);
            return nullptr;
        }
    }
    block->vt = vt;
    SAFEARRAY* psa = &block->sa;
    psa->cDims = 1;
    psa->fFeatures = FADF_HAVEVARTYPE;
    if (vt == VT_BSTR) psa->fFeatures |= FADF_BSTR;
    if (vt == VT_UNKNOWN) psa->fFeatures |= FADF_UNKNOWN;
    if (vt == VT_DISPATCH) psa->fFeatures |= FADF_DISPATCH;
    if (vt == VT_VARIANT) psa->fFeatures |= FADF_VARIANT;
    psa->cbElements = size;
    psa->pvData = data;
    psa->rgsabound[0].cElements = elements;
    psa->rgsabound[0].lLbound = lbound;
    return psa;
}

inline HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* vt) {
    if (!psa || !vt) return E_INVALIDARG;
    *vt = detail::BlockOf(psa)->vt;
    return S_OK;
}

inline HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa) return S_OK;
    if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
    const VARTYPE vt = detail::BlockOf(psa)->vt;
    const uint32_t n = psa->rgsabound[0].cElements;
    // Only strings, interfaces and variants own something; a byte array is freed whole.
    const bool owning = vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH || vt == VT_VARIANT;
    if (psa->pvData && owning) {
        for (uint32_t i = 0; i < n; ++i) {
            if (vt == VT_BSTR) SysFreeString(static_cast<BSTR*>(psa->pvData)[i]);
            if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
                if (auto* p = static_cast<IUnknown**>(psa->pvData)[i]) p->Release();
            }
            if (vt == VT_VARIANT) VariantClear(&static_cast<VARIANT*>(psa->pvData)[i]);
        }
    }
    std::free(psa->pvData);
    std::free(detail::BlockOf(psa));
    return S_OK;
}

// A deep copy: strings are duplicated, interfaces gain a reference.
inline HRESULT SafeArrayCopy(SAFEARRAY* src, SAFEARRAY** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!src) return S_OK;
    const VARTYPE vt = detail::BlockOf(src)->vt;
    const uint32_t n = src->rgsabound[0].cElements;
    SAFEARRAY* dst = SafeArrayCreateVector(vt, src->rgsabound[0].lLbound, n);
    if (!dst) return E_OUTOFMEMORY;
    for (uint32_t i = 0; i < n; ++i) {
        if (vt == VT_BSTR) {
            BSTR s = static_cast<BSTR*>(src->pvData)[i];
            if (s && !(static_cast<BSTR*>(dst->pvData)[i] = SysAllocStringLen(s, SysStringLen(s)))) {
                SafeArrayDestroy(dst);
                return E_OUTOFMEMORY;
            }
        } else if (vt == VT_VARIANT) {
            HRESULT hr =
                VariantCopy(&static_cast<VARIANT*>(dst->pvData)[i], &static_cast<VARIANT*>(src->pvData)[i]);
            if (FAILED(hr)) {
                SafeArrayDestroy(dst);
                return hr;
            }
        } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
            IUnknown* p = static_cast<IUnknown**>(src->pvData)[i];
            if (p) p->AddRef();
            static_cast<IUnknown**>(dst->pvData)[i] = p;
        }
    }
    if (vt != VT_BSTR && vt != VT_VARIANT && vt != VT_UNKNOWN && vt != VT_DISPATCH && n)
        std::memcpy(dst->pvData, src->pvData, size_t(n) * src->cbElements);
    *out = dst;
    return S_OK;
}

// ---- VARIANT ----------------------------------------------------------------------

inline HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    if (v->vt & VT_BYREF) {
        // points at storage the variant does not own
    } else if (v->vt & VT_ARRAY) {
        HRESULT hr = SafeArrayDestroy(v->parray);
        if (FAILED(hr)) return hr;
    } else if (v->vt == VT_BSTR) {
        SysFreeString(v->bstrVal);
    } else if (v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) {
        if (v->punkVal) v->punkVal->Release();
    }
    VariantInit(v);
    return S_OK;
}

inline HRESULT VariantCopy(VARIANT* dst, const VARIANT* src) {
    if (!dst || !src) return E_INVALIDARG;
    if (dst == src) return S_OK;
    VARIANT copy = *src;
    const VARTYPE vt = src->vt;
    if (vt & VT_BYREF) {
        // the reference itself is copied
    } else if (vt & VT_ARRAY) {
        HRESULT hr = SafeArrayCopy(src->parray, &copy.parray);
        if (FAILED(hr)) return hr;
    } else if (vt == VT_BSTR) {
        if (src->bstrVal) {
            copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
            if (!copy.bstrVal) return E_OUTOFMEMORY;
        }
    } else if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
        if (copy.punkVal) copy.punkVal->AddRef();
    } else if (detail::ElementSize(vt) == 0 && vt != VT_EMPTY && vt != VT_NULL) {
        return DISP_E_BADVARTYPE;
    }
    HRESULT hr = VariantClear(dst);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *dst = copy;
    return S_OK;
}

// ---- the class registry -------------------------------------------------------------

constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;

namespace detail {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
inline std::string FormatGuid(const GUID& g) {
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1),
                  unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// Accepts the braced form in either letter case.
inline bool ParseGuid(std::string_view text, GUID* out) {
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
    uint8_t bytes[16];
    size_t k = 0;
    for (size_t i = 1; i < 37;) {
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (text[i] != '-') return false;
            ++i;
            continue;
        }
        int v = 0;
        for (int j = 0; j < 2; ++j) {
            char c = text[i + j];
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0) return false;
            v = v * 16 + d;
        }
        bytes[k++] = static_cast<uint8_t>(v);
        i += 2;
    }
    out->Data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    out->Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    out->Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    std::memcpy(out->Data4, bytes + 8, 8);
    return true;
}

// The registry file of the current user, or "" when there is no home to hold it.
inline std::string ClassRegistryFile() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (data && data[0] == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return {};
        base = std::string(home) + "/.local/share";
    }
    return base + "/mellix/classes";
}

// Splits one registry line into its class and library path.
inline bool ParseRegistryLine(std::string_view line, GUID* clsid, std::string_view* path) {
    if (line.size() < 40 || line[38] != ' ') return false;
    if (!ParseGuid(line.substr(0, 38), clsid)) return false;
    *path = line.substr(39);
    return !path->empty();
}

// The library registered for clsid, or "".
inline std::string RegisteredLibrary(const CLSID& clsid) {
    const std::string file = ClassRegistryFile();
    if (file.empty()) return {};
    std::FILE* f = std::fopen(file.c_str(), "re");
    if (!f) return {};
    // Lines longer than any real one (a damaged file) are passed over
    // rather than read into memory.
    constexpr size_t kMaxLine = 39 + PATH_MAX;
    std::string line, found;
    bool overlong = false;
    for (int c;;) {
        c = std::fgetc(f);
        if (c != '\n' && c != EOF) {
            if (line.size() < kMaxLine)
                line.push_back(static_cast<char>(c));
            else
                overlong = true;
            continue;
        }
        GUID id;
        std::string_view path;
        if (!overlong && ParseRegistryLine(line, &id, &path) && id == clsid && path.front() == '/') {
            found.assign(path);
            break;
        }
        line.clear();
        overlong = false;
        if (c == EOF) break;
    }
    std::fclose(f);
    return found;
}

// The folder of the running program, without the trailing slash.
inline std::string ProgramDir() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, size_t(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Loads `library` (kept loaded for the life of the process) and asks its
// class factory for a new object.
inline HRESULT CreateFromLibrary(const std::string& library, const CLSID& clsid, IUnknown* outer,
                                 const IID& riid, void** ppv) {
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return REGDB_E_CLASSNOTREG;
    auto get = reinterpret_cast<PFN_DllGetClassObject>(dlsym(handle, "DllGetClassObject"));
    if (!get) {
        dlclose(handle);  // not a server: no object of it can exist
        return REGDB_E_CLASSNOTREG;
    }
    IClassFactory* factory = nullptr;
    HRESULT hr = get(clsid, IClassFactory::iid, reinterpret_cast<void**>(&factory));
    if (FAILED(hr) || !factory)
        return hr == CLASS_E_CLASSNOTAVAILABLE || SUCCEEDED(hr) ? REGDB_E_CLASSNOTREG : hr;
    hr = factory->CreateInstance(outer, riid, ppv);
    factory->Release();
    return hr;
}

}  // namespace detail

// Where a host looks for the library that serves clsid, in order: the path
// the per-user class registry gives, libmellix.so.1 (then libmellix.so) beside
// the program and in ../lib relative to it, and last the bare file name, which
// the dynamic loader looks up in its own search path (an installed library).
inline int ServerCandidates(const CLSID& clsid, std::string out[7]) {
    int n = 0;
    std::string registered = detail::RegisteredLibrary(clsid);
    if (!registered.empty()) out[n++] = registered;
    const std::string dir = detail::ProgramDir();
    if (!dir.empty()) {
        for (const char* folder : {"/", "/../lib/"}) {
            out[n++] = dir + folder + "libmellix.so.1";
            out[n++] = dir + folder + "libmellix.so";
        }
    }
    out[n++] = "libmellix.so.1";
    return n;
}

// The text a host shows when no library serves the class.
constexpr const char* kClassNotRegisteredText = "class not registered: run mellix register or install the library";

// Creates an object of class clsid from the first library of
// ServerCandidates that serves it. Only in-process servers exist;
// REGDB_E_CLASSNOTREG when no library serves the class. The library stays
// loaded for the life of the process.
inline HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t context, const IID& riid,
                                void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    std::string candidates[7];
    const int count = ServerCandidates(clsid, candidates);
    for (int i = 0; i < count; ++i) {
        const std::string& library = candidates[i];
        if (library.front() == '/' && access(library.c_str(), R_OK) != 0) continue;
        HRESULT hr = detail::CreateFromLibrary(library, clsid, outer, riid, ppv);
        if (hr != REGDB_E_CLASSNOTREG) return hr;
    }
    return REGDB_E_CLASSNOTREG;
}

}  // namespace mellix
