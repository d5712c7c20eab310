// An owning interface pointer: adopts or shares a reference explicitly.
#pragma once

#include <utility>

#include "mellix/com.h"

namespace com {

template <class T>
class Ptr {
public:
    Ptr() = default;
    Ptr(std::nullptr_t) {}
    // Shares: adds a reference of its own.
    explicit Ptr(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    static Ptr Adopt(T* p) {
        Ptr r;
        r.p_ = p;
        return r;
    }
    Ptr(const Ptr& o) : Ptr(o.p_) {}
    Ptr(Ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
    Ptr(const Ptr<U>& o) : Ptr(static_cast<T*>(o.get())) {}
    Ptr& operator=(Ptr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ptr() { reset(); }

    void reset() {
        if (auto* p = std::exchange(p_, nullptr)) p->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For [out] parameters: releases what is held and hands out the slot.
    T** put() {
        reset();
        return &p_;
    }
    T* detach() { return std::exchange(p_, nullptr); }

    // QueryInterface into another pointer type; empty on failure.
    template <class U>
    Ptr<U> As() const {
        Ptr<U> r;
        if (p_) p_->QueryInterface(U::iid, reinterpret_cast<void**>(r.put()));
        return r;
    }

private:
    T* p_ = nullptr;
};

template <class T, class U>
bool operator==(const Ptr<T>& a, const Ptr<U>& b) {
    return static_cast<const void*>(a.get()) == static_cast<const void*>(b.get());
}

}  // namespace com
