// Conversion of Invoke's VARIANT arguments into a member's C++ parameters and
// of its result back into a VARIANT; used by the builders in Dispatch.hpp.
//
// Arg<T> holds one argument for the length of a call: Load checks and
// converts the variant, Get yields the parameter, Finish copies a by-reference
// value back where needed, and the destructor releases what the call borrowed.
// Ret<T, vt> holds the [out, retval] and moves it into the result variant.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

#include "mellix/com.h"

namespace com {

constexpr mellix::HRESULT DISP_E_NONAMEDARGS = static_cast<mellix::HRESULT>(0x80020007u);
constexpr mellix::HRESULT DISP_E_OVERFLOW = static_cast<mellix::HRESULT>(0x8002000Au);

}  // namespace com

namespace com::detail {

using namespace mellix;

// The value a variant holds after one level of VT_BYREF|VT_VARIANT.
const VARIANT& Deref(const VARIANT& v);
// Any integer, Boolean or integral real, plain or by reference; VT_EMPTY is 0.
HRESULT VariantInteger(const VARIANT& v, int64_t* out);
// Writes x back into a by-reference integer variant when it fits.
void StoreInteger(const VARIANT& v, int64_t x);
// Borrowed views: VT_BSTR, VT_DISPATCH/VT_UNKNOWN, VT_ARRAY|vt; plain or by
// reference; VT_EMPTY gives null.
HRESULT VariantBstr(const VARIANT& v, BSTR* out);
HRESULT VariantUnknown(const VARIANT& v, IUnknown** out);
HRESULT VariantArray(const VARIANT& v, SAFEARRAY** out);
// The element type of an array, 0 when unknown.
VARTYPE ArrayType(SAFEARRAY* psa);

template <class T>
constexpr bool kInteger = (std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, bool> &&
                           (sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8)) ||
                          (std::is_enum_v<T> && sizeof(T) == 4);
template <class T>
constexpr bool kInterface = std::is_base_of_v<IUnknown, T>;

template <class T>
constexpr VARTYPE IntegerVt() {
    return sizeof(T) == 2 ? VT_I2 : sizeof(T) == 4 ? VT_I4 : VT_I8;
}

template <class T>
bool Fits(int64_t x) {
    using U = std::conditional_t<std::is_enum_v<T>, int32_t, T>;
    return x >= int64_t(std::numeric_limits<U>::min()) && x <= int64_t(std::numeric_limits<U>::max());
}

// Queries an interface out of a borrowed pointer; null stays null.
template <class I>
HRESULT QueryOwned(IUnknown* p, I** out) {
    *out = nullptr;
    if (!p) return S_OK;
    if (FAILED(p->QueryInterface(I::iid, reinterpret_cast<void**>(out))) || !*out) return DISP_E_TYPEMISMATCH;
    return S_OK;
}

template <class T, class = void>
struct Arg {
    static_assert(sizeof(T) == 0, "this parameter type has no dispatch conversion");
};

// ---- by value ---------------------------------------------------------------------

template <class T>
struct Arg<T, std::enable_if_t<kInteger<T>>> {
    T value{};
    HRESULT Load(const VARIANT& v) {
        int64_t x;
        HRESULT hr = VariantInteger(v, &x);
        if (FAILED(hr)) return hr;
        if (!Fits<T>(x)) return DISP_E_OVERFLOW;
        value = static_cast<T>(x);
        return S_OK;
    }
    T Get() { return value; }
    void Finish() {}
};

template <>
struct Arg<BSTR> {
    BSTR value = nullptr;  // borrowed from the caller
    HRESULT Load(const VARIANT& v) { return VariantBstr(v, &value); }
    BSTR Get() { return value; }
    void Finish() {}
};

template <>
struct Arg<SAFEARRAY*> {
    SAFEARRAY* value = nullptr;  // borrowed from the caller
    HRESULT Load(const VARIANT& v) { return VariantArray(v, &value); }
    SAFEARRAY* Get() { return value; }
    void Finish() {}
};

template <class I>
struct Arg<I*, std::enable_if_t<kInterface<I>>> {
    I* value = nullptr;  // our own reference
    Arg() = default;
    Arg(const Arg&) = delete;
    ~Arg() {
        if (value) value->Release();
    }
    HRESULT Load(const VARIANT& v) {
        IUnknown* p;
        HRESULT hr = VariantUnknown(v, &p);
        return FAILED(hr) ? hr : QueryOwned(p, &value);
    }
    I* Get() { return value; }
    void Finish() {}
};

// ---- by reference -------------------------------------------------------------------

template <class T>
struct Arg<T*, std::enable_if_t<kInteger<T>>> {
    T temp{};
    T* ptr = nullptr;
    const VARIANT* source = nullptr;
    HRESULT Load(const VARIANT& v) {
        constexpr VARTYPE same = VT_BYREF | IntegerVt<T>();
        if (v.vt == same || (sizeof(T) == 2 && v.vt == (VT_BYREF | VT_BOOL))) {
            ptr = static_cast<T*>(v.byref);
            return ptr ? S_OK : DISP_E_TYPEMISMATCH;
        }
        Arg<T> plain;
        HRESULT hr = plain.Load(v);
        if (FAILED(hr)) return hr;
        temp = plain.value;
        ptr = &temp;
        source = &v;
        return S_OK;
    }
    T* Get() { return ptr; }
    void Finish() {
        if (source) StoreInteger(*source, static_cast<int64_t>(temp));
    }
};

template <>
struct Arg<BSTR*> {
    BSTR temp = nullptr;  // borrowed; a replacement the callee stored is ours to free
    BSTR original = nullptr;
    BSTR* ptr = nullptr;
    Arg() = default;
    Arg(const Arg&) = delete;
    ~Arg() {
        if (ptr == &temp && temp != original) SysFreeString(temp);
    }
    HRESULT Load(const VARIANT& v) {
        const VARIANT& d = Deref(v);
        if (d.vt == (VT_BYREF | VT_BSTR)) {
            ptr = d.pbstrVal;
            return ptr ? S_OK : DISP_E_TYPEMISMATCH;
        }
        if (d.vt == VT_BSTR && &d != &v) {  // a VARIANT passed by reference
            ptr = const_cast<BSTR*>(&d.bstrVal);
            return S_OK;
        }
        HRESULT hr = VariantBstr(v, &temp);
        if (FAILED(hr)) return hr;
        original = temp;
        ptr = &temp;
        return S_OK;
    }
    BSTR* Get() { return ptr; }
    void Finish() {}
};

template <>
struct Arg<SAFEARRAY**> {
    SAFEARRAY* temp = nullptr;
    SAFEARRAY* original = nullptr;
    SAFEARRAY** ptr = nullptr;
    Arg() = default;
    Arg(const Arg&) = delete;
    ~Arg() {
        if (ptr == &temp && temp != original) SafeArrayDestroy(temp);
    }
    HRESULT Load(const VARIANT& v) {
        const VARIANT& d = Deref(v);
        if ((d.vt & (VT_BYREF | VT_ARRAY)) == (VT_BYREF | VT_ARRAY)) {
            ptr = d.pparray;
            return ptr ? S_OK : DISP_E_TYPEMISMATCH;
        }
        HRESULT hr = VariantArray(v, &temp);
        if (FAILED(hr)) return hr;
        original = temp;
        ptr = &temp;
        return S_OK;
    }
    SAFEARRAY** Get() { return ptr; }
    void Finish() {}
};

// An interface by reference always goes through a temporary of the
// parameter's own interface; what the callee leaves there is released.
template <class I>
struct Arg<I**, std::enable_if_t<kInterface<I>>> {
    I* temp = nullptr;
    Arg() = default;
    Arg(const Arg&) = delete;
    ~Arg() {
        if (temp) temp->Release();
    }
    HRESULT Load(const VARIANT& v) {
        IUnknown* p;
        HRESULT hr = VariantUnknown(v, &p);
        return FAILED(hr) ? hr : QueryOwned(p, &temp);
    }
    I** Get() { return &temp; }
    void Finish() {}
};

// ---- the [out, retval] ------------------------------------------------------------------

template <class T, VARTYPE Vt, class = void>
struct Ret {
    static_assert(sizeof(T) == 0, "this result type has no dispatch conversion");
};

template <class T, VARTYPE Vt>
struct Ret<T, Vt, std::enable_if_t<kInteger<T>>> {
    T value{};
    T* Ptr() { return &value; }
    void Store(VARIANT* out) {
        if (!out) return;
        VariantInit(out);
        constexpr VARTYPE vt = Vt != VT_EMPTY ? Vt : IntegerVt<T>();
        out->vt = vt;
        if constexpr (vt == VT_BOOL)
            out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        else if constexpr (vt == VT_I2)
            out->iVal = static_cast<int16_t>(value);
        else if constexpr (vt == VT_I4)
            out->lVal = static_cast<int32_t>(value);
        else
            out->llVal = static_cast<int64_t>(value);
    }
};

template <VARTYPE Vt>
struct Ret<BSTR, Vt> {
    BSTR value = nullptr;
    Ret() = default;
    Ret(const Ret&) = delete;
    ~Ret() { SysFreeString(value); }
    BSTR* Ptr() { return &value; }
    void Store(VARIANT* out) {
        if (!out) return;
        VariantInit(out);
        out->vt = VT_BSTR;
        out->bstrVal = value;
        value = nullptr;
    }
};

template <VARTYPE Vt>
struct Ret<SAFEARRAY*, Vt> {
    SAFEARRAY* value = nullptr;
    Ret() = default;
    Ret(const Ret&) = delete;
    ~Ret() { SafeArrayDestroy(value); }
    SAFEARRAY** Ptr() { return &value; }
    void Store(VARIANT* out) {
        if (!out) return;
        VariantInit(out);
        out->vt = static_cast<VARTYPE>(VT_ARRAY | (value ? ArrayType(value) : VARTYPE(VT_VARIANT)));
        out->parray = value;
        value = nullptr;
    }
};

template <class I, VARTYPE Vt>
struct Ret<I*, Vt, std::enable_if_t<kInterface<I>>> {
    I* value = nullptr;
    Ret() = default;
    Ret(const Ret&) = delete;
    ~Ret() {
        if (value) value->Release();
    }
    I** Ptr() { return &value; }
    void Store(VARIANT* out) {
        if (!out) return;
        VariantInit(out);
        if constexpr (std::is_base_of_v<IDispatch, I>) {
            out->vt = VT_DISPATCH;
            out->pdispVal = value;
        } else {
            out->vt = VT_UNKNOWN;
            out->punkVal = value;
        }
        value = nullptr;
    }
};

}  // namespace com::detail
