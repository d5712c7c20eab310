// Reference counting and QueryInterface for the reader's objects. An object
// answers the identifiers of the interfaces it lists and of their bases; the
// first listed one also stands for IUnknown. Counts start at 1.
#pragma once

#include <atomic>
#include <type_traits>

#include "platform/wmf/WMInterfaces.hpp"

namespace wmf {

template <class I>
bool Answers(const IID& riid) {
    if (riid == I::iid) return true;
    if constexpr (std::is_same_v<I, IUnknown>)
        return false;
    else
        return Answers<typename I::Base>(riid);
}

template <class First, class... Rest>
class RefCounted : public First, public Rest... {
public:
    HRESULT QueryInterface(const IID& riid, void** ppv) override {
        if (!ppv) return mellix::E_POINTER;
        *ppv = nullptr;
        if (Answers<First>(riid))
            *ppv = static_cast<First*>(this);
        else
            ((!*ppv && Answers<Rest>(riid) ? (*ppv = static_cast<Rest*>(this), 0) : 0), ...);
        if (!*ppv) return mellix::E_NOINTERFACE;
        AddRef();
        return mellix::S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
        const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

protected:
    RefCounted() = default;
    virtual ~RefCounted() = default;

private:
    std::atomic<ULONG> refs_{1};
};

}  // namespace wmf
