// An owned BSTR, and conversions between BSTR and UTF-8 std::string.
//
//   com::Bstr name("Format not support.");       // UTF-8 in
//   callee(name.get());                          // [in] stays ours
//   callee_out(name.put());                      // [out] frees the old text first
//   std::string text = com::ToUtf8(bstr);        // lone surrogates U+DC80..U+DCFF
//                                                // turn back into their raw bytes
#pragma once

#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "mellix/com.h"

namespace com {

using namespace mellix;

// Throws std::bad_alloc when memory runs out (callers sit inside com::Guard).
inline std::string ToUtf8(BSTR s) {
    if (!s) return {};
    char* text = Utf8FromBstr(s);
    if (!text) throw std::bad_alloc();
    std::string r(text);
    std::free(text);
    return r;
}

inline BSTR AllocBstr(std::string_view utf8) {
    BSTR s = BstrFromUtf8(utf8.data(), utf8.size());
    if (!s) throw std::bad_alloc();
    return s;
}

class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::string_view utf8) : s_(AllocBstr(utf8)) {}
    static Bstr Adopt(BSTR s) {
        Bstr r;
        r.s_ = s;
        return r;
    }
    static Bstr Copy(BSTR s) { return Adopt(s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    Bstr(Bstr&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    Bstr& operator=(Bstr&& o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }
    ~Bstr() { SysFreeString(s_); }

    BSTR get() const { return s_; }
    BSTR* put() {
        SysFreeString(std::exchange(s_, nullptr));
        return &s_;
    }
    // The address of the held string, for a by-reference argument.
    BSTR* ref() { return &s_; }
    BSTR detach() { return std::exchange(s_, nullptr); }
    uint32_t size() const { return SysStringLen(s_); }
    std::string Utf8() const { return ToUtf8(s_); }

private:
    BSTR s_ = nullptr;
};

}  // namespace com
