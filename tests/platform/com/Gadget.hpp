// A test class whose members cover every kind of dispatch parameter.
#pragma once

#include <stdexcept>
#include <string>

#include "mellix/mellix.h"
#include "platform/com/Bstr.hpp"
#include "platform/com/ComObject.hpp"
#include "platform/com/Guard.hpp"

namespace test {

using namespace mellix;

// Abstract dispatch interface whose pure virtual members are the targets that Gadget::Dispatch
// binds to names and dispids; each one reports its result through a pointer parameter and returns
// an HRESULT.
struct _Gadget : IDispatch {
    static constexpr IID iid{0x5e0c3a41, 0x7d1b, 0x4c52, {0x9a, 0x61, 0x10, 0x22, 0x33, 0x44, 0x55, 0x66}};
    virtual HRESULT get_Count(int32_t* out) = 0;
    virtual HRESULT put_Count(int32_t value) = 0;
    virtual HRESULT get_Flag(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_Flag(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_Name(BSTR* out) = 0;
    virtual HRESULT put_Name(BSTR value) = 0;
    virtual HRESULT Add(int16_t a, int32_t* b, int32_t* result) = 0;
    virtual HRESULT Bump(int32_t* value) = 0;
    virtual HRESULT Address(intptr_t p, intptr_t* out) = 0;
    virtual HRESULT Mode(SEEK_MODE* mode, STREAM_ERR* result) = 0;
    virtual HRESULT Concat(BSTR a, BSTR* b, BSTR* out) = 0;
    virtual HRESULT Child(_Gadget** out) = 0;
    virtual HRESULT Adopt(_Gadget* other, _Gadget** byref, int32_t* out) = 0;
    virtual HRESULT Sum(SAFEARRAY* values, SAFEARRAY** more, int32_t* out) = 0;
    virtual HRESULT Raise(int32_t number) = 0;
    virtual HRESULT Throw() = 0;
    virtual HRESULT get_Item(int32_t index, BSTR* out) = 0;
    virtual HRESULT Words(SAFEARRAY** out) = 0;
};

// Implements _Gadget through com::Object, with Gadget itself as the first template argument; its
// only state is count_, flag_ and name_, read and written through the Count, Flag and Name
// properties.
class Gadget final : public com::Object<Gadget, _Gadget> {
public:
    HRESULT get_Count(int32_t* out) override {
        *out = count_;
        return S_OK;
    }
    HRESULT put_Count(int32_t value) override {
        count_ = value;
        return S_OK;
    }
    HRESULT get_Flag(VARIANT_BOOL* out) override {
        *out = flag_;
        return S_OK;
    }
    HRESULT put_Flag(VARIANT_BOOL* value) override {
        // Normalizes the flag, so any nonzero input such as 5 is stored as VARIANT_TRUE and zero
        // as VARIANT_FALSE; the value arrives by pointer, so a null pointer is not accepted.
        flag_ = *value ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_Name(BSTR* out) override {
        *out = com::AllocBstr(name_);
        return S_OK;
    }
    HRESULT put_Name(BSTR value) override {
        return com::Guard([&] {
            // The UTF-8 conversion runs inside com::Guard, and the HRESULT that Guard returns is
            // passed on to the caller.
            name_ = com::ToUtf8(value);
            return S_OK;
        });
    }
    // The int16_t a is promoted to int before it is added, so a = 3 with *b = 4 stores 7 in
    // *result.
    HRESULT Add(int16_t a, int32_t* b, int32_t* result) override {
        *result = a + *b;
        return S_OK;
    }
    HRESULT Bump(int32_t* value) override {
        ++*value;  // this member changes its by-reference argument
        return S_OK;
    }
    HRESULT Address(intptr_t p, intptr_t* out) override {
        *out = p + 1;
        return S_OK;
    }
    HRESULT Mode(SEEK_MODE* mode, STREAM_ERR* result) override {
        *result = *mode == SEEK_SECONDS ? STREAM_OUT_OF_RANGE : STREAM_OK;
        return S_OK;
    }
    HRESULT Concat(BSTR a, BSTR* b, BSTR* out) override {
        return com::Guard([&] {
            *out = com::AllocBstr(com::ToUtf8(a) + com::ToUtf8(*b));
            return S_OK;
        });
    }
    HRESULT Child(_Gadget** out) override {
        *out = com::Make<Gadget>().detach();
        return S_OK;
    }
    // A null other or a null *byref adds 0, so counts 2 and 5 give 7 and a null other with 5 gives
    // 5. byref itself must be non-null, and the HRESULTs from get_Count are ignored.
    HRESULT Adopt(_Gadget* other, _Gadget** byref, int32_t* out) override {
        int32_t a = 0, b = 0;
        if (other) other->get_Count(&a);
        if (*byref) (*byref)->get_Count(&b);
        *out = a + b;
        return S_OK;
    }
    HRESULT Sum(SAFEARRAY* values, SAFEARRAY** more, int32_t* out) override {
        *out = Total(values) + Total(*more);
        return S_OK;
    }
    HRESULT Raise(int32_t number) override {
        // Returns whatever com::Fail builds from the error made out of number and this text; no
        // state changes.
        return com::Fail(MakeControlError(number), "Format not support.");
    }
    // Throws instead of returning an HRESULT; the dispatch table names it as &Gadget::Throw, not
    // through _Gadget.
    HRESULT Throw() override { throw std::runtime_error("thrown inside"); }
    HRESULT get_Item(int32_t index, BSTR* out) override {
        static const char* const kWords[] = {"one", "two", "three"};
        // Item is 1-based: 1 gives "one" and 3 gives "three", while 0 or 4 returns DISP_E_BADINDEX
        // and leaves *out untouched.
        if (index < 1 || index > 3) return DISP_E_BADINDEX;
        *out = com::AllocBstr(kWords[index - 1]);
        return S_OK;
    }
    HRESULT Words(SAFEARRAY** out) override {
        *out = SafeArrayCreateVector(VT_BSTR, 0, 2);
        static_cast<BSTR*>((*out)->pvData)[0] = com::AllocBstr("ape");
        static_cast<BSTR*>((*out)->pvData)[1] = com::AllocBstr("mp3");
        return S_OK;
    }

    // Builds one static table on the first call and returns it on every later call. A property's
    // getter and setter share a name and a dispid (Count is 1 for both). Flag's getter states
    // VT_BOOL explicitly, and "Test.Gadget" is passed as the table's last argument.
    static const com::DispatchTable& Dispatch() {
        static const com::DispatchTable table{
            {
                com::Get<&_Gadget::get_Count>("Count", 1),
                com::Put<&_Gadget::put_Count>("Count", 1),
                com::Get<&_Gadget::get_Flag, VT_BOOL>("Flag", 2),
                com::Put<&_Gadget::put_Flag>("Flag", 2),
                com::Get<&_Gadget::get_Name>("Name", 3),
                com::Put<&_Gadget::put_Name>("Name", 3),
                com::Method<&_Gadget::Add>("Add", 4),
                com::MethodNoRet<&_Gadget::Bump>("Bump", 5),
                com::Method<&_Gadget::Address>("Address", 6),
                com::Method<&_Gadget::Mode>("Mode", 7),
                com::Method<&_Gadget::Concat>("Concat", 8),
                com::Method<&_Gadget::Child>("Child", 9),
                com::Method<&_Gadget::Adopt>("Adopt", 10),
                com::Method<&_Gadget::Sum>("Sum", 11),
                com::MethodNoRet<&_Gadget::Raise>("Raise", 12),
                com::MethodNoRet<&Gadget::Throw>("Throw", 13),  // a member of the class itself
                com::Get<&_Gadget::get_Item>("Item", 14),
                com::Method<&_Gadget::Words>("Words", 15),
            },
            "Test.Gadget"};
        return table;
    }

private:
    // Sums the array as int32_t values over the first bound's cElements only, reading pvData
    // directly; {1, 2, 3} gives 6 and a null array gives 0.
    static int32_t Total(SAFEARRAY* a) {
        if (!a) return 0;
        int32_t t = 0;
        for (uint32_t i = 0; i < a->rgsabound[0].cElements; ++i) t += static_cast<int32_t*>(a->pvData)[i];
        return t;
    }

    // Default state of a new Gadget: count 0, flag false, empty name.
    int32_t count_ = 0;
    VARIANT_BOOL flag_ = VARIANT_FALSE;
    std::string name_;
};

}  // namespace test
