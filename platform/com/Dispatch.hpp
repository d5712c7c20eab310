// Late binding: a class lists its members once in a table that serves
// GetIDsOfNames and Invoke.
//
//   const com::DispatchTable& StreamTags::Dispatch() {
//       static const com::DispatchTable table{{
//           com::Get<&_StreamTags::get_TagCount>("TagCount", 1),
//           com::Get<&_StreamTags::get_TagItem>("TagItem", 2),
//           com::Method<&_StreamTags::NewEnum>("_NewEnum", DISPID_NEWENUM),
//       }, "Mellix.StreamTags"};
//       return table;
//   }
//
// Builders, for a member function HRESULT (C::*)(Args...) of the class or of
// one of its interfaces:
//   Method<&C::F>(name, id)       the last parameter (a pointer) is the [out, retval]
//   MethodNoRet<&C::F>(name, id)  every parameter is an argument
//   Get<&C::get_P>(name, id)      property get; the last parameter is the value,
//                                 any before it are indexes (TagItem(index))
//   Put<&C::put_P>(name, id)      property put; the last parameter is the new value
// Get and Put of one property share its id. Names match without regard to case.
// A 16-bit result is VT_I2 unless the builder says otherwise, as Booleans must
// (VARIANT_BOOL and Integer are the same C++ type):
//   com::Get<&_cPlayer::get_IsPlaying, VT_BOOL>("IsPlaying", 2)
//
// Arguments (see DispatchArgs.hpp for the full rules):
//   int16_t/int32_t/intptr_t/enums by value: any integer, Boolean or integral
//     real variant that fits, plain or by reference; otherwise DISP_E_TYPEMISMATCH,
//     or DISP_E_OVERFLOW when it does not fit; *argErr names the argument.
//   the same by pointer (by reference): a VT_BYREF variant of the same type is
//     passed straight through, anything else converts into a temporary (and an
//     integer reference of another width receives the value back).
//   BSTR, BSTR*: VT_BSTR, plain or by reference. Interfaces I*, I**: VT_DISPATCH
//     or VT_UNKNOWN, queried for I. SAFEARRAY*, SAFEARRAY**: VT_ARRAY|vt.
//
// Failures: a wrong argument count is DISP_E_BADPARAMCOUNT; an unknown id or a
// wrong kind of call DISP_E_MEMBERNOTFOUND; a failure the member itself returns
// (MakeControlError(n) or any other) reaches the caller as DISP_E_EXCEPTION
// with EXCEPINFO.scode = that failure and, when the member called
// com::SetErrorText / com::Fail, its text as the description. An exception
// thrown by a member is caught and reported the same way.
#pragma once

#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "mellix/com.h"
#include "platform/com/DispatchArgs.hpp"

namespace com {

using namespace mellix;

struct DispatchMember {
    const char* name;  // ASCII, matched without regard to case
    DISPID id;
    uint16_t kind;  // DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT
    // Calls the member on `self` (the IDispatch of the class's default
    // interface) with the arguments in `params`; writes the result to `result`
    // when not null. A failure of the member itself is reported through
    // detail::MemberFailed.
    HRESULT (*invoke)(void* self, DISPPARAMS* params, VARIANT* result, uint32_t* argErr);
};

struct DispatchTable {
    std::vector<DispatchMember> members;
    const char* source = nullptr;  // EXCEPINFO.bstrSource; "Mellix" when not set
    static const DispatchTable& Empty() {
        static const DispatchTable t{};
        return t;
    }
};

HRESULT DispatchNames(const DispatchTable& table, char16_t** names, uint32_t count, DISPID* ids);
HRESULT DispatchInvoke(const DispatchTable& table, void* self, DISPID id, uint16_t flags, DISPPARAMS* params,
                       VARIANT* result, EXCEPINFO* excep, uint32_t* argErr);

namespace detail {

// Records the member's own failure hr and returns DISP_E_EXCEPTION, which
// DispatchInvoke turns into EXCEPINFO.
HRESULT MemberFailed(HRESULT hr);

template <class PM>
struct MemberTraits;
template <class C, class... A>
struct MemberTraits<HRESULT (C::*)(A...)> {
    using Class = C;
    using Args = std::tuple<A...>;
};
template <class C, class... A>
struct MemberTraits<HRESULT (C::*)(A...) noexcept> : MemberTraits<HRESULT (C::*)(A...)> {};

// self is the IDispatch of the default interface; the member may belong to
// that interface, another interface of the object, or the class itself.
template <class C>
C* SelfAs(void* self) {
    auto* d = static_cast<IDispatch*>(self);
    if constexpr (std::is_same_v<C, IDispatch>)
        return d;
    else
        return dynamic_cast<C*>(d);
}

template <auto PM, bool HasRet, VARTYPE RetVt, class C, size_t... Is>
HRESULT CallMember(C* obj, [[maybe_unused]] DISPPARAMS* params, VARIANT* result,
                   [[maybe_unused]] uint32_t* argErr, std::index_sequence<Is...>) {
    using Args = typename MemberTraits<decltype(PM)>::Args;
    constexpr size_t inputs = sizeof...(Is);
    std::tuple<Arg<std::tuple_element_t<Is, Args>>...> args;
    HRESULT hr = S_OK;
    // rgvarg holds the arguments last first.
    bool loaded = ((hr = std::get<Is>(args).Load(params->rgvarg[inputs - 1 - Is]),
                    SUCCEEDED(hr) || (*argErr = uint32_t(inputs - 1 - Is), false)) &&
                   ...);
    if (!loaded) return hr;
    if constexpr (HasRet) {
        using Last = std::tuple_element_t<inputs, Args>;
        static_assert(std::is_pointer_v<Last>, "the result parameter must be a pointer");
        Ret<std::remove_pointer_t<Last>, RetVt> ret;
        hr = (obj->*PM)(std::get<Is>(args).Get()..., ret.Ptr());
        (std::get<Is>(args).Finish(), ...);
        if (FAILED(hr)) return MemberFailed(hr);
        ret.Store(result);
    } else {
        hr = (obj->*PM)(std::get<Is>(args).Get()...);
        (std::get<Is>(args).Finish(), ...);
        if (FAILED(hr)) return MemberFailed(hr);
    }
    return S_OK;
}

template <auto PM, bool HasRet, VARTYPE RetVt>
HRESULT Thunk(void* self, DISPPARAMS* params, VARIANT* result, uint32_t* argErr) {
    using Traits = MemberTraits<decltype(PM)>;
    constexpr size_t all = std::tuple_size_v<typename Traits::Args>;
    static_assert(!HasRet || all > 0, "a member with a result needs a last pointer parameter");
    constexpr size_t inputs = HasRet ? all - 1 : all;
    if (params->cArgs != inputs) return DISP_E_BADPARAMCOUNT;
    auto* obj = SelfAs<typename Traits::Class>(self);
    if (!obj) return E_UNEXPECTED;
    return CallMember<PM, HasRet, RetVt>(obj, params, result, argErr, std::make_index_sequence<inputs>{});
}

}  // namespace detail

template <auto PM, VARTYPE RetVt = VT_EMPTY>
DispatchMember Method(const char* name, DISPID id) {
    return {name, id, DISPATCH_METHOD, &detail::Thunk<PM, true, RetVt>};
}
template <auto PM>
DispatchMember MethodNoRet(const char* name, DISPID id) {
    return {name, id, DISPATCH_METHOD, &detail::Thunk<PM, false, VT_EMPTY>};
}
template <auto PM, VARTYPE RetVt = VT_EMPTY>
DispatchMember Get(const char* name, DISPID id) {
    return {name, id, DISPATCH_PROPERTYGET, &detail::Thunk<PM, true, RetVt>};
}
template <auto PM>
DispatchMember Put(const char* name, DISPID id) {
    static_assert(std::tuple_size_v<typename detail::MemberTraits<decltype(PM)>::Args> > 0,
                  "a property put takes its value as the last parameter");
    return {name, id, DISPATCH_PROPERTYPUT, &detail::Thunk<PM, false, VT_EMPTY>};
}

}  // namespace com
