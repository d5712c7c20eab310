// Late binding through the member table: GetIDsOfNames and Invoke by name
// for methods, property gets and puts, every argument form and every error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Gadget.hpp"
#include "platform/com/ComObject.hpp"
#include "platform/com/Enumerators.hpp"
#include "platform/com/Variant.hpp"

namespace {

using namespace mellix;
using com::Variant;
using test::_Gadget;

// Widens byte by byte, so it only suits 7-bit ASCII names.
std::u16string U16(const char* ascii) {
    return std::u16string(ascii, ascii + std::char_traits<char>::length(ascii));
}

// excep starts zeroed, so fields Invoke does not fill hold null when the destructor frees them.
// arg_err starts at 0xFFFF so an index left unset is not mistaken for 0.
struct CallResult {
    HRESULT hr;
    Variant value;
    EXCEPINFO excep{};
    uint32_t arg_err = 0xFFFF;
    ~CallResult() {
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrHelpFile);
    }
};

// Calls `name` with `args` given in declaration order.
void Call(IDispatch* object, const char* name, uint16_t flags, std::vector<VARIANT> args, CallResult* r) {
    // Resolves the name first and stops if that fails. The VARIANTs are copied shallowly and never
    // cleared here, so any strings or objects in them stay with the caller.
    std::u16string wide = U16(name);
    char16_t* names[] = {wide.data()};
    DISPID id = 0;
    r->hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(r->hr)) return;
    // rgvarg holds the last argument first: {a, b} becomes {b, a}, so rgvarg index 1 is the first
    // declared argument.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put_id = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), nullptr, uint32_t(reversed.size()), 0};
    // A property put must name its single argument DISPID_PROPERTYPUT; no other named arguments
    // are sent.
    if (flags & DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &put_id;
        params.cNamedArgs = 1;
    }
    r->hr = object->Invoke(id, IID_NULL, 0, flags, &params, r->value.put(), &r->excep, &r->arg_err);
}

// These return raw VARIANTs detached from an owning Variant. Numbers need no clearing, but
// detached strings and objects must be cleared by the caller.
VARIANT I2(int16_t x) { return Variant::I2(x).detach(); }
VARIANT I4(int32_t x) { return Variant::I4(x).detach(); }
VARIANT I8(int64_t x) { return Variant::I8(x).detach(); }
// The double form is built by hand from VariantInit and the type tag.
VARIANT R8(double x) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = x;
    return v;
}
VARIANT Bool(bool x) { return Variant::Bool(x).detach(); }

class Dispatch : public ::testing::Test {
protected:
    // Releases the gadget before counting live objects, so any reference still held by a test
    // shows up as a leak.
    void TearDown() override {
        gadget_.reset();
        EXPECT_EQ(com::ModuleLock::Objects(), 0) << "an object was leaked";
    }
    // Converts through _Gadget to reach the gadget's IDispatch.
    IDispatch* object() { return static_cast<_Gadget*>(gadget_.get()); }

    com::Ptr<test::Gadget> gadget_ = com::Make<test::Gadget>();
};

// Every spelling resolves to the same DISPID 1.
TEST_F(Dispatch, NamesMatchWithoutRegardToCase) {
    for (const char* name : {"Count", "count", "COUNT", "cOuNt"}) {
        std::u16string wide = U16(name);
        char16_t* names[] = {wide.data()};
        DISPID id = 0;
        EXPECT_EQ(object()->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << name;
        EXPECT_EQ(id, 1);
    }
}

// ids start at 7 to show they are overwritten. An unknown name gets DISPID_UNKNOWN. With a method
// and a parameter name, the method still resolves (4) while the parameter name is not mapped.
TEST_F(Dispatch, UnknownNamesAndParameterNamesAreReported) {
    std::u16string nope = U16("Nope"), add = U16("Add"), a = U16("a");
    char16_t* one[] = {nope.data()};
    DISPID ids[2] = {7, 7};
    EXPECT_EQ(object()->GetIDsOfNames(IID_NULL, one, 1, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
    char16_t* two[] = {add.data(), a.data()};
    EXPECT_EQ(object()->GetIDsOfNames(IID_NULL, two, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 4);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
}

// A put given an I2 is stored as a Long, and the get under the same DISPID returns VT_I4.
TEST_F(Dispatch, PropertiesShareTheirIdForGetAndPut) {
    CallResult put, get;
    Call(object(), "Count", DISPATCH_PROPERTYPUT, {I2(12)}, &put);
    ASSERT_EQ(put.hr, S_OK);
    Call(object(), "Count", DISPATCH_PROPERTYGET, {}, &get);
    ASSERT_EQ(get.hr, S_OK);
    EXPECT_EQ(get.value->vt, VT_I4);
    EXPECT_EQ(get.value->lVal, 12);
}

TEST_F(Dispatch, BooleansComeBackAsBooleans) {
    VARIANT_BOOL yes = VARIANT_TRUE;
    CallResult put, get;
    Call(object(), "Flag", DISPATCH_PROPERTYPUT, {com::ByRefBool(yes)}, &put);
    ASSERT_EQ(put.hr, S_OK);
    // The combined get-or-method flags are accepted for a property get.
    Call(object(), "Flag", DISPATCH_PROPERTYGET | DISPATCH_METHOD, {}, &get);
    ASSERT_EQ(get.hr, S_OK);
    EXPECT_EQ(get.value->vt, VT_BOOL);
    EXPECT_EQ(get.value->boolVal, VARIANT_TRUE);
}

// Call does not take the arguments, so the owning Variants and Bstrs still free them here.
TEST_F(Dispatch, StringsGoInAndComeBack) {
    CallResult put, get, cat;
    Variant name = Variant::Str("Zo\xC3\xAB");
    Call(object(), "Name", DISPATCH_PROPERTYPUT, {*name.get()}, &put);
    ASSERT_EQ(put.hr, S_OK);
    Call(object(), "Name", DISPATCH_PROPERTYGET, {}, &get);
    ASSERT_EQ(get.hr, S_OK);
    ASSERT_EQ(get.value->vt, VT_BSTR);
    EXPECT_EQ(com::ToUtf8(get.value->bstrVal), "Zo\xC3\xAB");

    com::Bstr a("file"), b(".mp3");
    Call(object(), "Concat", DISPATCH_METHOD, {com::ByRef(a), com::ByRef(b)}, &cat);
    ASSERT_EQ(cat.hr, S_OK);
    EXPECT_EQ(com::ToUtf8(cat.value->bstrVal), "file.mp3");
    EXPECT_EQ(a.Utf8(), "file");  // arguments stay the caller's

    Variant plain = Variant::Str("x");
    CallResult cat2;
    // Both rgvarg entries share one BSTR, and the method reads it twice to give "xx".
    Call(object(), "Concat", DISPATCH_METHOD, {*plain.get(), *plain.get()}, &cat2);
    ASSERT_EQ(cat2.hr, S_OK);
    EXPECT_EQ(com::ToUtf8(cat2.value->bstrVal), "xx");
}

// Add(a As Integer, b As Long by reference) As Long, with every accepted form.
TEST_F(Dispatch, IntegerArgumentsAcceptEveryLosslessForm) {
    // Storage for the by-reference forms; boxed is a VARIANT holding I4 40, passed by reference.
    int32_t b4 = 40;
    int16_t a2 = 2, b2 = 40;
    VARIANT_BOOL t = VARIANT_TRUE;
    Variant boxed = Variant::I4(40);
    const struct {
        const char* label;
        VARIANT a, b;
    } cases[] = {
        {"I2 and byref I4", I2(2), com::ByRef(b4)},
        {"I4 and plain I4", I4(2), I4(40)},
        {"I8 and I2", I8(2), I2(40)},
        {"byref I2 and byref I2", com::ByRef(a2), com::ByRef(b2)},
        {"integral real", R8(2.0), R8(40.0)},
        {"Boolean", Bool(true), I4(43)},
        {"byref Boolean", com::ByRefBool(t), I4(43)},
        {"byref VARIANT", I2(2), com::ByRef(*boxed.get())},
    };
    for (const auto& c : cases) {
        CallResult r;
        Call(object(), "add", DISPATCH_METHOD, {c.a, c.b}, &r);
        ASSERT_EQ(r.hr, S_OK) << c.label;
        EXPECT_EQ(r.value->vt, VT_I4) << c.label;
        EXPECT_EQ(r.value->lVal, 42) << c.label;
    }
}

// 70000 does not fit an Integer (at most 32767) and 2^40 does not fit a Long, so both report
// overflow. A string, a fractional real and an object are type mismatches. arg_err names the
// failing argument by its rgvarg index: a is 1, b is 0.
TEST_F(Dispatch, ArgumentsThatDoNotFitOrConvertNameTheArgument) {
    const struct {
        const char* label;
        VARIANT a, b;
        HRESULT hr;
        uint32_t arg_err;  // index in rgvarg: the last argument is 0
    } cases[] = {
        {"I4 too wide for Integer", I4(70000), I4(1), com::DISP_E_OVERFLOW, 1},
        {"I8 too wide for Long", I2(1), I8(int64_t(1) << 40), com::DISP_E_OVERFLOW, 0},
        {"string for Integer", Variant::Str("2").detach(), I4(1), DISP_E_TYPEMISMATCH, 1},
        {"fractional real", I2(1), R8(2.5), DISP_E_TYPEMISMATCH, 0},
        {"object for Long", I2(1), Variant::Dispatch(nullptr).detach(), DISP_E_TYPEMISMATCH, 0},
    };
    for (const auto& c : cases) {
        CallResult r;
        Call(object(), "Add", DISPATCH_METHOD, {c.a, c.b}, &r);
        EXPECT_EQ(r.hr, c.hr) << c.label;
        EXPECT_EQ(r.arg_err, c.arg_err) << c.label;
        // Call leaves ownership with the caller, so the string and object variants in the cases
        // are cleared here.
        VARIANT a = c.a, b = c.b;
        VariantClear(&a);
        VariantClear(&b);
    }
}

// A Long by reference is incremented in place. An I2 by reference is converted in, incremented and
// stored back as I2. An empty VARIANT by reference comes back as VT_I4 1. Bump returns nothing, so
// a by-value call leaves the result VT_EMPTY.
TEST_F(Dispatch, ByReferenceArgumentsReachTheCallersVariable) {
    int32_t same = 1;
    int16_t narrower = 1;
    Variant empty;
    CallResult r1, r2, r3, r4;
    Call(object(), "Bump", DISPATCH_METHOD, {com::ByRef(same)}, &r1);
    EXPECT_EQ(r1.hr, S_OK);
    EXPECT_EQ(same, 2);
    Call(object(), "Bump", DISPATCH_METHOD, {com::ByRef(narrower)}, &r2);
    EXPECT_EQ(r2.hr, S_OK);
    EXPECT_EQ(narrower, 2);  // converted in and copied back
    Call(object(), "Bump", DISPATCH_METHOD, {com::ByRef(*empty.get())}, &r3);
    EXPECT_EQ(r3.hr, S_OK);
    EXPECT_EQ(empty->vt, VT_I4);
    EXPECT_EQ(empty->lVal, 1);
    Call(object(), "Bump", DISPATCH_METHOD, {I4(5)}, &r4);  // by value: nothing to copy back
    EXPECT_EQ(r4.hr, S_OK);
    EXPECT_EQ(r4.value->vt, VT_EMPTY);
}

// The result is VT_I8 where pointers are 8 bytes and VT_I4 where they are 4. A small I4 argument
// is widened too: 0x1000 plus 1 gives 0x1001.
TEST_F(Dispatch, AddressesArePointerSized) {
    int dummy = 0;
    const intptr_t address = reinterpret_cast<intptr_t>(&dummy);
    CallResult r, small;
    Call(object(), "Address", DISPATCH_METHOD, {I8(address)}, &r);
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.value->vt, sizeof(intptr_t) == 8 ? VT_I8 : VT_I4);
    EXPECT_EQ(r.value->llVal, address + 1);
    Call(object(), "Address", DISPATCH_METHOD, {I4(0x1000)}, &small);
    ASSERT_EQ(small.hr, S_OK);
    EXPECT_EQ(small.value->llVal, 0x1001);
}

// An enumeration parameter takes a Long by reference or a plain I2, and the enumeration result
// comes back as VT_I4.
TEST_F(Dispatch, EnumerationsAreLongs) {
    int32_t mode = SEEK_SECONDS;
    CallResult r, plain;
    Call(object(), "Mode", DISPATCH_METHOD, {com::ByRef(mode)}, &r);
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.value->vt, VT_I4);
    EXPECT_EQ(r.value->lVal, STREAM_OUT_OF_RANGE);
    Call(object(), "Mode", DISPATCH_METHOD, {I2(SEEK_PERCENT)}, &plain);
    ASSERT_EQ(plain.hr, S_OK);
    EXPECT_EQ(plain.value->lVal, STREAM_OK);
}

// Child returns a new gadget, making three live objects. Adopt sums the Count of the objects it is
// given: other twice gives 10, while other with nothing or with an empty variant gives 5.
TEST_F(Dispatch, ObjectsGoBothWaysAndKeepTheirCounts) {
    auto other = com::Make<test::Gadget>();
    other->put_Count(5);
    IDispatch* other_dispatch = static_cast<_Gadget*>(other.get());
    CallResult child;
    Call(object(), "Child", DISPATCH_METHOD, {}, &child);
    ASSERT_EQ(child.hr, S_OK);
    ASSERT_EQ(child.value->vt, VT_DISPATCH);
    ASSERT_NE(child.value->pdispVal, nullptr);
    EXPECT_EQ(com::ModuleLock::Objects(), 3);

    const struct {
        const char* label;
        VARIANT a, b;
        int32_t sum;
    } cases[] = {
        {"dispatch and byref dispatch", Variant::Dispatch(other_dispatch).detach(),
         com::ByRef(other_dispatch), 10},
        {"unknown and nothing", Variant::Unknown(other_dispatch).detach(),
         Variant::Dispatch(nullptr).detach(), 5},
        {"empty and dispatch", Variant().detach(), Variant::Dispatch(other_dispatch).detach(), 5},
    };
    for (const auto& c : cases) {
        CallResult r;
        Call(object(), "Adopt", DISPATCH_METHOD, {c.a, c.b}, &r);
        ASSERT_EQ(r.hr, S_OK) << c.label;
        EXPECT_EQ(r.value->lVal, c.sum) << c.label;
    }
    // The case variants are cleared only after every call has run, and other's count then
    // returning to 1 shows that Adopt kept no reference.
    for (const auto& c : cases) {
        VARIANT a = c.a, b = c.b;
        VariantClear(&a);
        VariantClear(&b);
    }
    EXPECT_EQ(other->RefCount(), 1u);  // every temporary reference was released

    // An object without the parameter's interface does not match it.
    auto plain = com::Make<com::EnumVariant>(std::make_shared<const std::vector<Variant>>());
    CallResult wrong;
    Call(object(), "Adopt", DISPATCH_METHOD, {Variant::Unknown(plain.get()).detach(), Variant().detach()},
         &wrong);
    EXPECT_EQ(wrong.hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(wrong.arg_err, 1u);
    EXPECT_EQ(plain->RefCount(), 2u);  // the argument variant still holds its own
    plain->Release();
}

// a holds {1, 2, 3} and b holds {10}: 1 + 2 + 3 + 10 = 16, whichever argument is the plain array
// and which the by-reference one.
TEST_F(Dispatch, ArraysPlainAndByReference) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, 3);
    SAFEARRAY* b = SafeArrayCreateVector(VT_I4, 0, 1);
    for (int i = 0; i < 3; ++i) static_cast<int32_t*>(a->pvData)[i] = i + 1;
    static_cast<int32_t*>(b->pvData)[0] = 10;
    VARIANT va, vb;
    VariantInit(&va);
    VariantInit(&vb);
    va.vt = VT_ARRAY | VT_I4;
    va.parray = a;
    vb.vt = VT_BYREF | VT_ARRAY | VT_I4;
    vb.pparray = &b;
    CallResult r, words;
    Call(object(), "Sum", DISPATCH_METHOD, {va, vb}, &r);
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.value->lVal, 16);
    Call(object(), "Sum", DISPATCH_METHOD, {vb, va}, &r);  // swapped forms
    EXPECT_EQ(r.value->lVal, 16);
    SafeArrayDestroy(a);
    SafeArrayDestroy(b);

    // Words returns a string array that CallResult's Variant frees; element 1 is "mp3".
    Call(object(), "Words", DISPATCH_METHOD, {}, &words);
    ASSERT_EQ(words.hr, S_OK);
    EXPECT_EQ(words.value->vt, VT_ARRAY | VT_BSTR);
    EXPECT_EQ(com::ToUtf8(static_cast<BSTR*>(words.value->parray->pvData)[1]), "mp3");
}

// An out-of-range index comes back as DISP_E_EXCEPTION with DISP_E_BADINDEX in scode, and the
// result is left VT_EMPTY.
TEST_F(Dispatch, IndexedPropertyFailureReachesTheCallerAsAnException) {
    CallResult good, bad;
    Call(object(), "Item", DISPATCH_PROPERTYGET, {I4(2)}, &good);
    ASSERT_EQ(good.hr, S_OK);
    EXPECT_EQ(com::ToUtf8(good.value->bstrVal), "two");
    Call(object(), "Item", DISPATCH_PROPERTYGET, {I4(4)}, &bad);
    EXPECT_EQ(bad.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(bad.excep.scode, DISP_E_BADINDEX);
    EXPECT_EQ(bad.value->vt, VT_EMPTY);
}

// The control error keeps its number in the low 16 bits of scode. wCode is 0 because scode carries
// the error, and only one of the two may be set.
TEST_F(Dispatch, ControlErrorsCarryNumberAndText) {
    CallResult r;
    Call(object(), "Raise", DISPATCH_METHOD, {I4(4)}, &r);
    EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(r.excep.scode, MakeControlError(4));
    EXPECT_EQ(r.excep.scode & 0xFFFF, 4);
    EXPECT_EQ(r.excep.wCode, 0);
    EXPECT_EQ(com::ToUtf8(r.excep.bstrDescription), "Format not support.");
    EXPECT_EQ(com::ToUtf8(r.excep.bstrSource), "Test.Gadget");
}

// An exception thrown by the method is caught inside Invoke and reported as DISP_E_EXCEPTION with
// E_FAIL and the exception's message.
TEST_F(Dispatch, ExceptionsStayInside) {
    CallResult r;
    Call(object(), "Throw", DISPATCH_METHOD, {}, &r);
    EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(r.excep.scode, E_FAIL);
    EXPECT_EQ(com::ToUtf8(r.excep.bstrDescription), "thrown inside");
}

// Argument counts must match exactly. Put and method calls must match the member's kind, and no
// call-kind flag at all is an invalid argument. A VT_ERROR holding DISP_E_PARAMNOTFOUND marks an
// omitted argument, which a required parameter refuses.
TEST_F(Dispatch, WrongCallsAreRefused) {
    int32_t n = 1;
    const struct {
        const char* label;
        const char* name;
        uint16_t flags;
        std::vector<VARIANT> args;
        HRESULT hr;
    } cases[] = {
        {"too few", "Add", DISPATCH_METHOD, {I2(1)}, DISP_E_BADPARAMCOUNT},
        {"too many", "Add", DISPATCH_METHOD, {I2(1), I4(1), I4(1)}, DISP_E_BADPARAMCOUNT},
        {"get with an argument", "Count", DISPATCH_PROPERTYGET, {I4(1)}, DISP_E_BADPARAMCOUNT},
        {"put of a method", "Add", DISPATCH_PROPERTYPUT, {I4(1)}, DISP_E_MEMBERNOTFOUND},
        {"method call of a property", "Count", DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
        {"no kind", "Count", 0, {}, E_INVALIDARG},
        {"missing argument",
         "Bump",
         DISPATCH_METHOD,
         {[] {
             VARIANT v;
             VariantInit(&v);
             v.vt = VT_ERROR;
             v.scode = DISP_E_PARAMNOTFOUND;
             return v;
         }()},
         DISP_E_PARAMNOTOPTIONAL},
        {"byref of a foreign type",
         "Bump",
         DISPATCH_METHOD,
         {[&] {
             // Starts from a reference to an int32 and retags it as a BSTR pointer, so the
             // declared type no longer matches the parameter.
             VARIANT v = com::ByRef(n);
             v.vt = VT_BYREF | VT_BSTR;
             return v;
         }()},
         DISP_E_TYPEMISMATCH},
    };
    for (const auto& c : cases) {
        CallResult r;
        Call(object(), c.name, c.flags, c.args, &r);
        EXPECT_EQ(r.hr, c.hr) << c.label;
    }

    // DISPID 99 is not in the table. Named arguments on a method call are refused with
    // com::DISP_E_NONAMEDARGS.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    EXPECT_EQ(object()->Invoke(99, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    // Named arguments other than a put's value are not supported.
    VARIANT arg = I4(1);
    DISPID named = 0;
    DISPPARAMS with_name{&arg, &named, 1, 1};
    EXPECT_EQ(object()->Invoke(5, IID_NULL, 0, DISPATCH_METHOD, &with_name, &result, nullptr, nullptr),
              com::DISP_E_NONAMEDARGS);
}

TEST_F(Dispatch, ResultsAndExceptionInfoAreOptional) {
    // Given directly in rgvarg order, so I2(1) is the last argument. Null result, exception-info
    // and argument-error pointers are all accepted, and a failure is still reported through the
    // returned HRESULT.
    VARIANT args[] = {I2(1), I4(1)};
    DISPPARAMS params{args, nullptr, 2, 0};
    EXPECT_EQ(object()->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(object()->Invoke(9, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
    VARIANT four = I4(4);
    DISPPARAMS raise{&four, nullptr, 1, 0};
    EXPECT_EQ(object()->Invoke(12, IID_NULL, 0, DISPATCH_METHOD, &raise, nullptr, nullptr, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(com::ModuleLock::Objects(), 1);  // the discarded child is gone
}

// The object reports no type information. GetTypeInfo refuses and sets the out-pointer, preset to
// a non-null value, back to null.
TEST_F(Dispatch, TypeInformationIsAbsent) {
    uint32_t count = 9;
    EXPECT_EQ(object()->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(object()->GetTypeInfo(0, 0, &info), DISP_E_BADINDEX);
    EXPECT_EQ(info, nullptr);
}

// ---- a collection: NewEnum ---------------------------------------------------------------

struct _Bag : IDispatch {
    // A collection interface with its own IID and a single method returning an enumerator.
    static constexpr IID iid{0x5e0c3a42, 0x7d1b, 0x4c52, {0x9a, 0x61, 0x10, 0x22, 0x33, 0x44, 0x55, 0x67}};
    virtual HRESULT NewEnum(IUnknown** out) = 0;
};

class Bag final : public com::Object<Bag, _Bag> {
public:
    // Holds n gadgets whose Count values are 1 to n, in order.
    explicit Bag(int n) {
        for (int i = 0; i < n; ++i) {
            items_.push_back(com::Make<test::Gadget>());
            items_.back()->put_Count(i + 1);
        }
    }
    // The enumerator is built over the items, and detach hands its reference to the caller.
    HRESULT NewEnum(IUnknown** out) override {
        return com::Guard([&] {
            *out = com::MakeEnumDispatch(items_).detach();
            return S_OK;
        });
    }
    // Built once as a function-local static; it maps NewEnum to the name "_NewEnum" under
    // DISPID_NEWENUM.
    static const com::DispatchTable& Dispatch() {
        static const com::DispatchTable table{{com::Method<&_Bag::NewEnum>("_NewEnum", DISPID_NEWENUM)}};
        return table;
    }
    std::vector<com::Ptr<test::Gadget>> items_;
};

// DISPID_NEWENUM answers a method call, a property get or both, and returns a VT_UNKNOWN that
// yields IEnumVARIANT. Asking for 4 of 3 items gives S_FALSE, and the Counts 1, 2, 3 show the
// order. The inner block frees the bag before the object count is checked.
TEST(NewEnum, WalksTheItemsInOrderWhicheverWayItIsAsked) {
    {
        auto bag = com::Make<Bag>(3);
        for (uint16_t flags :
             {uint16_t(DISPATCH_METHOD | DISPATCH_PROPERTYGET), DISPATCH_PROPERTYGET, DISPATCH_METHOD}) {
            DISPPARAMS none{nullptr, nullptr, 0, 0};
            Variant result;
            ASSERT_EQ(bag->Invoke(DISPID_NEWENUM, IID_NULL, 0, flags, &none, result.put(), nullptr, nullptr),
                      S_OK);
            ASSERT_EQ(result->vt, VT_UNKNOWN);
            com::Ptr<IEnumVARIANT> e = com::Ptr<IUnknown>(result->punkVal).As<IEnumVARIANT>();
            ASSERT_TRUE(e);
            VARIANT items[4];
            ULONG fetched = 0;
            EXPECT_EQ(e->Next(4, items, &fetched), S_FALSE);
            ASSERT_EQ(fetched, 3u);
            for (ULONG i = 0; i < fetched; ++i) {
                ASSERT_EQ(items[i].vt, VT_DISPATCH);
                auto g = com::Ptr<IDispatch>(items[i].pdispVal).As<_Gadget>();
                int32_t count = 0;
                g->get_Count(&count);
                EXPECT_EQ(count, int32_t(i + 1));
                // Each fetched item carries a reference that the caller must clear.
                VariantClear(&items[i]);
            }
        }
    }
    EXPECT_EQ(com::ModuleLock::Objects(), 0);
}

// After Skip(2) one item is left; the clone starts at the same place, so it returns the third
// gadget and then S_FALSE. Skipping past the end returns S_FALSE, and an empty enumerator sets
// fetched to 0.
TEST(NewEnum, SkipResetAndCloneKeepTheirPlace) {
    auto bag = com::Make<Bag>(3);
    com::Ptr<IUnknown> unknown;
    ASSERT_EQ(bag->NewEnum(unknown.put()), S_OK);
    auto e = unknown.As<IEnumVARIANT>();
    EXPECT_EQ(e->Skip(2), S_OK);
    com::Ptr<IEnumVARIANT> clone;
    ASSERT_EQ(e->Clone(clone.put()), S_OK);
    Variant last;
    EXPECT_EQ(clone->Next(1, last.put(), nullptr), S_OK);
    EXPECT_EQ(last->vt, VT_DISPATCH);
    EXPECT_EQ(clone->Next(1, last.put(), nullptr), S_FALSE);
    EXPECT_EQ(e->Skip(5), S_FALSE);
    EXPECT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(e->Next(2, nullptr, nullptr), E_POINTER);  // more than one needs a count
    auto empty = com::MakeEnumVariant({});
    ULONG fetched = 9;
    VARIANT none;
    EXPECT_EQ(empty->Next(1, &none, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
}

}  // namespace
