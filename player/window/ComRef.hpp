// An owning interface pointer for the window's side of the component
// boundary: it adopts or shares a reference explicitly and releases it once.
#pragma once

#include <utility>

#include "mellix/com.h"

namespace lyrabox {

template <class T>
class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    ComRef(ComRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComRef& operator=(ComRef o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~ComRef() { Reset(); }

    void Reset() {
        if (auto* p = std::exchange(p_, nullptr)) p->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // The slot an [out] parameter fills; whatever was held is released first.
    T** Put() {
        Reset();
        return &p_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }

    // QueryInterface into another interface; the result is empty on failure.
    template <class U>
    ComRef<U> As(mellix::HRESULT* hr = nullptr) const {
        ComRef<U> r;
        mellix::HRESULT result = mellix::E_POINTER;
        if (p_) result = p_->QueryInterface(U::iid, r.PutVoid());
        if (hr) *hr = result;
        return r;
    }

private:
    T* p_ = nullptr;
};

// A BSTR owned for the length of a call.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const char* utf8) : s_(mellix::BstrFromUtf8(utf8)) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { mellix::SysFreeString(s_); }
    mellix::BSTR get() const { return s_; }
    mellix::BSTR* Put() {
        mellix::SysFreeString(std::exchange(s_, nullptr));
        return &s_;
    }

private:
    mellix::BSTR s_ = nullptr;
};

}  // namespace lyrabox
