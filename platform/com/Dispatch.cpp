/*
 * Serves late-bound calls against a DispatchTable. DispatchNames maps a member name to its id.
 * DispatchInvoke picks the member for an id and call kind, checks named arguments and runs the
 * member's thunk. It turns a member failure or thrown exception into DISP_E_EXCEPTION with
 * EXCEPINFO filled. The detail helpers read integers, strings, interfaces and arrays out of
 * VARIANTs and write integers back into them. They accept values that are plain, by reference, or
 * wrapped in a VT_BYREF|VT_VARIANT. A member's own failure code travels from MemberFailed to
 * DispatchInvoke in a per-thread variable, which DispatchInvoke clears before and after each call.
 */
#include "platform/com/Dispatch.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <type_traits>

#include "platform/com/Guard.hpp"

namespace com {

namespace detail {

namespace {

// Per thread, so Invokes on different threads never see each other's failure. Set by MemberFailed,
// read and reset by DispatchInvoke.
thread_local HRESULT member_failure = S_OK;

// A missing optional argument arrives as VT_ERROR/DISP_E_PARAMNOTFOUND.
HRESULT Mismatch(const VARIANT& v) {
    return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND ? DISP_E_PARAMNOTOPTIONAL
                                                               : DISP_E_TYPEMISMATCH;
}

template <class T>
T Read(const void* p) {
    T x;
    // memcpy reads through a pointer that need not be aligned for T.
    std::memcpy(&x, p, sizeof x);
    return x;
}

template <class T>
void Write(void* p, int64_t x) {
    // A value the caller's variable cannot hold leaves it as it was.
    if constexpr (std::is_signed_v<T>) {
        // Example: Write<int8_t>(p, 300) or Write<uint16_t>(p, -1) returns without touching p.
        if (x < int64_t(std::numeric_limits<T>::min()) || x > int64_t(std::numeric_limits<T>::max())) return;
    } else {
        if (x < 0 || uint64_t(x) > uint64_t(std::numeric_limits<T>::max())) return;
    }
    T v = static_cast<T>(x);
    std::memcpy(p, &v, sizeof v);
}

bool IsBstr(VARTYPE vt) { return vt == VT_BSTR; }

}  // namespace

HRESULT MemberFailed(HRESULT hr) {
    member_failure = hr;
    return DISP_E_EXCEPTION;
}

const VARIANT& Deref(const VARIANT& v) {
    // Unwraps one level only. With a null pvarVal the wrapper itself is returned, and the readers
    // below then reject it as a mismatch.
    if (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal) return *v.pvarVal;
    return v;
}

HRESULT VariantInteger(const VARIANT& in, int64_t* out) {
    const VARIANT& v = Deref(in);
    const bool ref = (v.vt & VT_BYREF) != 0;
    const VARTYPE type = static_cast<VARTYPE>(v.vt & ~VT_BYREF);
    if (ref && !v.byref) return DISP_E_TYPEMISMATCH;
    // A plain value is read from the start of the VARIANT's union, where every member lies.
    const void* p = ref ? v.byref : static_cast<const void*>(&v.llVal);
    switch (type) {
        case VT_EMPTY:
            *out = 0;
            // A plain empty VARIANT reads as 0; an empty one by reference is refused.
            return ref ? DISP_E_TYPEMISMATCH : S_OK;
        case VT_I1:
            *out = Read<int8_t>(p);
            return S_OK;
        case VT_UI1:
            *out = Read<uint8_t>(p);
            return S_OK;
        case VT_I2:
        // Booleans read as their 16-bit value, so VARIANT_TRUE yields -1.
        case VT_BOOL:
            *out = Read<int16_t>(p);
            return S_OK;
        case VT_UI2:
            *out = Read<uint16_t>(p);
            return S_OK;
        case VT_I4:
        case VT_INT:
            *out = Read<int32_t>(p);
            return S_OK;
        case VT_UI4:
        case VT_UINT:
            *out = Read<uint32_t>(p);
            return S_OK;
        case VT_I8:
            *out = Read<int64_t>(p);
            return S_OK;
        case VT_UI8: {
            uint64_t x = Read<uint64_t>(p);
            if (x > uint64_t(INT64_MAX)) return DISP_E_OVERFLOW;
            *out = int64_t(x);
            return S_OK;
        }
        case VT_R4:
        case VT_R8: {
            double x = type == VT_R4 ? double(Read<float>(p)) : Read<double>(p);
            // Only finite whole reals convert: 3.0 gives 3, while 3.5 or NaN is a type mismatch.
            // The ±9.2e18 bound lies just inside the int64_t range, so the cast cannot overflow.
            if (!std::isfinite(x) || x != std::trunc(x)) return DISP_E_TYPEMISMATCH;
            if (x < -9.2e18 || x > 9.2e18) return DISP_E_OVERFLOW;
            *out = static_cast<int64_t>(x);
            return S_OK;
        }
        default:
            return Mismatch(v);
    }
}

void StoreInteger(const VARIANT& in, int64_t x) {
    const VARIANT& d = Deref(in);
    auto& v = const_cast<VARIANT&>(d);
    const bool ref = (v.vt & VT_BYREF) != 0;
    // Only a reference can receive a value. This is either a VT_BYREF target or the VARIANT that a
    // VT_BYREF|VT_VARIANT points to.
    if (&d == &in && !ref) return;  // a plain value: nothing to write back to
    if (ref && !v.byref) return;
    if (!ref && v.vt == VT_EMPTY) {  // an empty VARIANT by reference takes the value
        // Example: storing 5 makes it VT_I4 5; storing 1<<40 makes it VT_I8.
        if (x >= INT32_MIN && x <= INT32_MAX) {
            v.vt = VT_I4;
            v.lVal = int32_t(x);
        } else {
            v.vt = VT_I8;
            v.llVal = x;
        }
        return;
    }
    void* p = ref ? v.byref : static_cast<void*>(&v.llVal);
    switch (static_cast<VARTYPE>(v.vt & ~VT_BYREF)) {
        case VT_I1:
            Write<int8_t>(p, x);
            break;
        case VT_UI1:
            Write<uint8_t>(p, x);
            break;
        case VT_I2:
            Write<int16_t>(p, x);
            break;
        case VT_BOOL:
            // Any nonzero value becomes VARIANT_TRUE, zero VARIANT_FALSE.
            Write<int16_t>(p, x ? VARIANT_TRUE : VARIANT_FALSE);
            break;
        case VT_UI2:
            Write<uint16_t>(p, x);
            break;
        case VT_I4:
        case VT_INT:
            Write<int32_t>(p, x);
            break;
        case VT_UI4:
        case VT_UINT:
            Write<uint32_t>(p, x);
            break;
        case VT_I8:
            Write<int64_t>(p, x);
            break;
        case VT_UI8:
            Write<uint64_t>(p, x);
            break;
        case VT_R4: {
            float f = float(x);
            std::memcpy(p, &f, sizeof f);
            break;
        }
        case VT_R8: {
            double f = double(x);
            std::memcpy(p, &f, sizeof f);
            break;
        }
        // Strings, objects and other types are left unchanged.
        default:
            break;
    }
}

HRESULT VariantBstr(const VARIANT& in, BSTR* out) {
    const VARIANT& v = Deref(in);
    *out = nullptr;
    if (v.vt == VT_EMPTY) return S_OK;
    if (IsBstr(v.vt)) {
        *out = v.bstrVal;
        return S_OK;
    }
    if (v.vt == (VT_BYREF | VT_BSTR) && v.pbstrVal) {
        *out = *v.pbstrVal;
        return S_OK;
    }
    return Mismatch(v);
}

HRESULT VariantUnknown(const VARIANT& in, IUnknown** out) {
    const VARIANT& v = Deref(in);
    *out = nullptr;
    switch (v.vt) {
        case VT_EMPTY:
        case VT_NULL:
            return S_OK;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            *out = v.punkVal;
            return S_OK;
        case VT_BYREF | VT_DISPATCH:
        case VT_BYREF | VT_UNKNOWN:
            if (!v.ppunkVal) return DISP_E_TYPEMISMATCH;
            *out = *v.ppunkVal;
            return S_OK;
        default:
            return Mismatch(v);
    }
}

HRESULT VariantArray(const VARIANT& in, SAFEARRAY** out) {
    const VARIANT& v = Deref(in);
    *out = nullptr;
    if (v.vt == VT_EMPTY) return S_OK;
    if ((v.vt & VT_ARRAY) && !(v.vt & VT_BYREF)) {
        *out = v.parray;
        return S_OK;
    }
    // A by-reference array with a null pparray falls through to a mismatch.
    if ((v.vt & VT_ARRAY) && v.pparray) {
        *out = *v.pparray;
        return S_OK;
    }
    return Mismatch(v);
}

VARTYPE ArrayType(SAFEARRAY* psa) {
    // vt starts at 0, so 0 is returned when SafeArrayGetVartype does not fill it in.
    VARTYPE vt = 0;
    SafeArrayGetVartype(psa, &vt);
    return vt;
}

}  // namespace detail

namespace {

using mellix::detail::SameName;

// The member for a call of kind `flags`: a put finds the property's put, a
// get or method call finds a get or method. The enumerator (id -4) answers
// to either form, as hosts differ in how they ask for it.
const DispatchMember* FindMember(const DispatchTable& table, DISPID id, uint16_t flags) {
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    for (const DispatchMember& m : table.members) {
        if (m.id != id) continue;
        // Members are searched in table order and the first fit wins. Example: Get and Put share
        // id 5. A PROPERTYPUT call finds the Put; a call flagged METHOD|PROPERTYGET finds the
        // first entry with either bit.
        if (put ? m.kind == DISPATCH_PROPERTYPUT : (m.kind & flags) != 0) return &m;
        if (!put && id == DISPID_NEWENUM && m.kind != DISPATCH_PROPERTYPUT &&
            (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)))
            return &m;
    }
    return nullptr;
}

HRESULT CheckNamedArgs(const DISPPARAMS& params, uint16_t flags) {
    if (params.cNamedArgs == 0) return S_OK;
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    // A put names its value DISPID_PROPERTYPUT; members have no named parameters.
    if (put && params.cNamedArgs == 1 && params.rgdispidNamedArgs &&
        params.rgdispidNamedArgs[0] == DISPID_PROPERTYPUT)
        return S_OK;
    // Any other named arguments are refused, including a put that names more than one.
    return DISP_E_NONAMEDARGS;
}

void FillException(EXCEPINFO* excep, const DispatchTable& table, HRESULT scode, const std::string& text) {
    if (!excep) return;
    std::memset(excep, 0, sizeof *excep);
    excep->scode = scode;
    excep->bstrSource = BstrFromUtf8(table.source ? table.source : "Mellix");
    if (!text.empty()) excep->bstrDescription = BstrFromUtf8(text.data(), text.size());
}

// Codes in the 0x8002xxxx block, such as DISP_E_TYPEMISMATCH, pass through unchanged. Other
// failures, such as E_FAIL, are reported through EXCEPINFO.
bool IsDispatchLayerError(HRESULT hr) { return (static_cast<uint32_t>(hr) & 0xFFFF0000u) == 0x80020000u; }

}  // namespace

// Only the first name is looked up. Example: {"Play", "speed"} gives Play's id and DISPID_UNKNOWN,
// and returns DISP_E_UNKNOWNNAME even though the member was found.
HRESULT DispatchNames(const DispatchTable& table, char16_t** names, uint32_t count, DISPID* ids) {
    if (!names || !ids) return E_POINTER;
    if (count == 0) return E_INVALIDARG;
    HRESULT hr = S_OK;
    ids[0] = DISPID_UNKNOWN;
    if (names[0]) {
        for (const DispatchMember& m : table.members) {
            if (SameName(m.name, names[0])) {
                ids[0] = m.id;
                break;
            }
        }
    }
    if (ids[0] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    // The other names would be parameter names, which members do not publish.
    for (uint32_t i = 1; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT DispatchInvoke(const DispatchTable& table, void* self, DISPID id, uint16_t flags, DISPPARAMS* params,
                       VARIANT* result, EXCEPINFO* excep, uint32_t* argErr) {
    // Initialized first, so every early return leaves the result VT_EMPTY.
    if (result) VariantInit(result);
    if (flags == 0) return E_INVALIDARG;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // A null params means a call with no arguments.
    if (!params) params = &none;
    if (params->cArgs && !params->rgvarg) return E_INVALIDARG;
    if (params->cNamedArgs > params->cArgs) return E_INVALIDARG;
    const DispatchMember* member = FindMember(table, id, flags);
    if (!member) return DISP_E_MEMBERNOTFOUND;
    HRESULT hr = CheckNamedArgs(*params, flags);
    if (FAILED(hr)) return hr;

    uint32_t arg_err = 0;
    // Cleared so a failure or text left over from an earlier call on this thread is not reported
    // for this one.
    detail::member_failure = S_OK;
    ClearErrorText();
    HRESULT scode = S_OK;
    try {
        hr = member->invoke(self, params, result, &arg_err);
        // A thunk reports its member's own failure through MemberFailed, so the recorded code, not
        // DISP_E_EXCEPTION, becomes the scode.
        if (hr == DISP_E_EXCEPTION && FAILED(detail::member_failure)) {
            scode = detail::member_failure;
        } else if (FAILED(hr) && !IsDispatchLayerError(hr)) {
            scode = hr;  // a hand-written entry passed its member's failure on
        }
    } catch (const std::bad_alloc&) {
        scode = E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        scode = E_FAIL;
        try {
            SetErrorText(e.what());
        } catch (...) {
        }
    } catch (...) {
        scode = E_FAIL;
    }
    detail::member_failure = S_OK;
    if (FAILED(scode)) {
        std::string text;
        try {
            text = TakeErrorText();
        } catch (...) {
        }
        FillException(excep, table, scode, text);
        // Clears any partial result the member wrote before failing.
        if (result) VariantClear(result);
        return DISP_E_EXCEPTION;
    }
    // Drops text a member set without failing, so it cannot leak into a later call.
    ClearErrorText();
    // *argErr is set only for argument errors. It is the rgvarg index set by CallMember: with
    // three arguments, a bad second one gives 1. Other failures, such as DISP_E_BADPARAMCOUNT,
    // leave it untouched.
    if (FAILED(hr) && argErr &&
        (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW || hr == DISP_E_PARAMNOTOPTIONAL ||
         hr == DISP_E_PARAMNOTFOUND))
        *argErr = arg_err;
    return hr;
}

}  // namespace com
