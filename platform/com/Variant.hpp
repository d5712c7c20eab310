// An owned VARIANT and builders for VARIANT arguments.
//
//   com::Variant v = com::Variant::I4(7);         // owns, clears on destruction
//   events_.Fire(DISPID_Time, com::ByRef(sec));   // VT_BYREF|VT_I4 -> sec
//
// ByRef variants point at the caller's storage and own nothing; they must not
// outlive it.
#pragma once

#include <string_view>
#include <utility>

#include "mellix/com.h"
#include "platform/com/Bstr.hpp"

namespace com {

using namespace mellix;

class Variant {
public:
    Variant() { VariantInit(&v_); }
    Variant(const Variant& o) : Variant() {
        if (FAILED(VariantCopy(&v_, &o.v_))) throw std::bad_alloc();
    }
    Variant(Variant&& o) noexcept : v_(o.v_) { VariantInit(&o.v_); }
    Variant& operator=(Variant o) noexcept {
        std::swap(v_, o.v_);
        return *this;
    }
    ~Variant() { VariantClear(&v_); }

    static Variant I2(int16_t x) {
        return Of(VT_I2, [&](VARIANT& v) { v.iVal = x; });
    }
    static Variant I4(int32_t x) {
        return Of(VT_I4, [&](VARIANT& v) { v.lVal = x; });
    }
    static Variant I8(int64_t x) {
        return Of(VT_I8, [&](VARIANT& v) { v.llVal = x; });
    }
    static Variant Bool(bool x) {
        return Of(VT_BOOL, [&](VARIANT& v) { v.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE; });
    }
    static Variant Str(std::string_view utf8) {
        return Of(VT_BSTR, [&](VARIANT& v) { v.bstrVal = AllocBstr(utf8); });
    }
    // Shares: adds a reference of its own.
    static Variant Dispatch(IDispatch* p) {
        if (p) p->AddRef();
        return Of(VT_DISPATCH, [&](VARIANT& v) { v.pdispVal = p; });
    }
    static Variant Unknown(IUnknown* p) {
        if (p) p->AddRef();
        return Of(VT_UNKNOWN, [&](VARIANT& v) { v.punkVal = p; });
    }
    // Wraps a VARIANT and takes over what it owns.
    static Variant Adopt(const VARIANT& raw) {
        Variant r;
        r.v_ = raw;
        return r;
    }

    VARIANT* get() { return &v_; }
    const VARIANT* get() const { return &v_; }
    VARIANT* operator->() { return &v_; }
    const VARIANT* operator->() const { return &v_; }
    // Clears and hands out the slot for an [out] VARIANT.
    VARIANT* put() {
        VariantClear(&v_);
        return &v_;
    }
    VARIANT detach() {
        VARIANT r = v_;
        VariantInit(&v_);
        return r;
    }

private:
    template <class Set>
    static Variant Of(VARTYPE vt, Set&& set) {
        Variant r;
        set(r.v_);
        r.v_.vt = vt;
        return r;
    }
    VARIANT v_;
};

// By-reference arguments: the variant points at the caller's variable.
// Every by-reference form keeps its pointer in the same place of the union.
inline VARIANT RefTo(VARTYPE vt, void* target) {
    VARIANT v;
    VariantInit(&v);
    v.vt = static_cast<VARTYPE>(VT_BYREF | vt);
    v.byref = target;
    return v;
}
inline VARIANT ByRef(int32_t& x) { return RefTo(VT_I4, &x); }
inline VARIANT ByRef(int16_t& x) { return RefTo(VT_I2, &x); }
inline VARIANT ByRef(int64_t& x) { return RefTo(VT_I8, &x); }
// VARIANT_BOOL is a 16-bit integer too, so Booleans say so by name.
inline VARIANT ByRefBool(VARIANT_BOOL& x) { return RefTo(VT_BOOL, &x); }
inline VARIANT ByRef(BSTR& x) { return RefTo(VT_BSTR, &x); }
inline VARIANT ByRef(Bstr& x) { return ByRef(*x.ref()); }
inline VARIANT ByRef(IDispatch*& x) { return RefTo(VT_DISPATCH, &x); }
inline VARIANT ByRef(VARIANT& x) { return RefTo(VT_VARIANT, &x); }

}  // namespace com
