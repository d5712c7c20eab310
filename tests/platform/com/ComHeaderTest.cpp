// The header-only parts every host compiles: BSTR and UTF-8, VARIANT and
// SAFEARRAY ownership.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Gadget.hpp"
#include "mellix/com.h"
#include "platform/com/Bstr.hpp"
#include "platform/com/Variant.hpp"

namespace {

using namespace mellix;

// Uses the counted length rather than a NUL scan, so embedded NULs and escape units are compared
// exactly.
std::u16string Units(BSTR s) { return std::u16string(s, SysStringLen(s)); }

// Goes from UTF-8 to a BSTR and back. The returned buffer is released with std::free. Building r
// from a C string stops at the first NUL, so this helper can only check inputs without NUL bytes.
std::string RoundTrip(const std::string& bytes) {
    BSTR s = BstrFromUtf8(bytes.data(), bytes.size());
    char* back = Utf8FromBstr(s);
    std::string r(back);
    std::free(back);
    SysFreeString(s);
    return r;
}

// One conversion case: a label for SCOPED_TRACE, the UTF-8 input, and the UTF-16 units the BSTR
// must hold.
struct Utf8Case {
    const char* label;
    std::string bytes;
    std::u16string units;  // what the BSTR holds
};

// Each invalid byte maps to one unit, U+DC00 plus the byte's value; for example 0xE9 becomes
// U+DCE9, as the latin-1 case shows. Because the escape is one unit per byte, converting back
// restores every original byte.
TEST(Bstr, Utf8ConvertsToUtf16AndBack) {
    const Utf8Case cases[] = {
        {"empty", "", u""},
        {"ascii", "OpenFile", u"OpenFile"},
        {"two-byte", "caf\xC3\xA9", u"caf\u00E9"},
        {"three-byte", "\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
        {"four-byte", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"highest", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        // Bytes that are not UTF-8 become U+DC80..U+DCFF, one unit per byte.
        {"latin-1 name", "caf\xE9.mp3", u"caf\xDCE9.mp3"},
        {"lone continuation", "\x80", u"\xDC80"},
        {"truncated", "\xE2\x82", u"\xDCE2\xDC82"},
        {"overlong slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
        {"encoded surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
        {"escape lookalike", "\xED\xB2\x80", u"\xDCED\xDCB2\xDC80"},
        {"bad then good",
         "\xFF"
         "a\xC3\xA9",
         u"\xDCFF"
         u"a\u00E9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        BSTR s = BstrFromUtf8(c.bytes.data(), c.bytes.size());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(Units(s), c.units);
        // A BSTR is followed by a NUL after its counted units, so it can also be read as a
        // terminated string.
        EXPECT_EQ(s[SysStringLen(s)], 0);
        SysFreeString(s);
        EXPECT_EQ(RoundTrip(c.bytes), c.bytes);
    }
}

// Byte 0 is left out because RoundTrip reads the result as a C string, which would stop there.
TEST(Bstr, EveryByteValueSurvivesTheRoundTrip) {
    std::string all;
    for (int i = 1; i < 256; ++i) all.push_back(static_cast<char>(i));
    EXPECT_EQ(RoundTrip(all), all);
}

// 0xD800 and the final 0xDBFF are high surrogates with no low one after them, and 0xDC10 is a low
// surrogate outside the U+DC80..U+DCFF escape range, so it stands for no byte. Each one becomes
// U+FFFD, whose UTF-8 form is EF BF BD.
TEST(Bstr, UnpairedSurrogatesWithoutAByteFormBecomeReplacementCharacters) {
    const char16_t units[] = {u'a', 0xD800, u'b', 0xDC10, 0xDBFF};
    BSTR s = SysAllocStringLen(units, 5);
    char* text = Utf8FromBstr(s);
    EXPECT_STREQ(text,
                 "a\xEF\xBF\xBD"
                 "b\xEF\xBF\xBD\xEF\xBF\xBD");
    std::free(text);
    SysFreeString(s);
}

// Utf8FromBstr still returns a buffer that must be freed, and BstrFromUtf8(nullptr) returns a
// zero-length string, not null.
TEST(Bstr, NullIsTheEmptyString) {
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    char* text = Utf8FromBstr(nullptr);
    EXPECT_STREQ(text, "");
    std::free(text);
    BSTR s = BstrFromUtf8(nullptr);
    EXPECT_EQ(SysStringLen(s), 0u);
    SysFreeString(s);
}

// The 32-bit prefix just before the first unit holds the length in bytes: 3 units times 2 bytes
// gives 6, while SysStringLen counts the 3 units.
TEST(Bstr, LengthPrefixCountsBytesAndAllowsEmbeddedNul) {
    BSTR s = BstrFromUtf8("a\0b", 3);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(s)[-1], 6u);
    EXPECT_EQ(s[1], 0);
    SysFreeString(s);
}

// detach hands out the raw string and leaves the owner null. Adopt takes over that pointer, and
// Copy allocates a separate string with the same content. put() exposes the held pointer so that
// it can receive an out-parameter.
TEST(Bstr, OwnerFreesAndHandsOut) {
    com::Bstr a("Format not support.");
    EXPECT_EQ(a.Utf8(), "Format not support.");
    EXPECT_EQ(a.size(), 19u);
    BSTR raw = a.detach();
    EXPECT_EQ(a.get(), nullptr);
    com::Bstr b = com::Bstr::Adopt(raw);
    com::Bstr c = com::Bstr::Copy(b.get());
    EXPECT_NE(c.get(), b.get());
    EXPECT_EQ(c.Utf8(), b.Utf8());
    *c.put() = com::AllocBstr("x");
    EXPECT_EQ(c.Utf8(), "x");
}

// ---- VARIANT ----------------------------------------------------------------------

TEST(Variant, CopyDuplicatesStringsAndSharesInterfaces) {
    // gadget holds one reference and the hand AddRef gives a its own, so the copy into b brings
    // the count to 3. Copying a string over b releases b's reference (2), and clearing all four
    // variants releases a's (1).
    auto gadget = com::Make<test::Gadget>();
    VARIANT a, b, s, t;
    VariantInit(&a);
    VariantInit(&b);
    VariantInit(&s);
    VariantInit(&t);
    a.vt = VT_DISPATCH;
    a.pdispVal = gadget.get();
    gadget->AddRef();
    // Copying a VT_DISPATCH shares the pointer and adds a reference, as the count of 3 below
    // shows.
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    EXPECT_EQ(b.pdispVal, gadget.get());
    EXPECT_EQ(gadget->RefCount(), 3u);

    s.vt = VT_BSTR;
    s.bstrVal = BstrFromUtf8("tag");
    // Copying a VT_BSTR allocates a new string, so t and s can be cleared independently.
    ASSERT_EQ(VariantCopy(&t, &s), S_OK);
    EXPECT_NE(t.bstrVal, s.bstrVal);
    EXPECT_EQ(Units(t.bstrVal), u"tag");

    // Copying over a variant releases what it held.
    ASSERT_EQ(VariantCopy(&b, &s), S_OK);
    EXPECT_EQ(gadget->RefCount(), 2u);
    EXPECT_EQ(b.vt, VT_BSTR);

    // VariantClear resets the type to VT_EMPTY, and clearing a drops the reference added by hand.
    for (VARIANT* v : {&a, &b, &s, &t}) EXPECT_EQ(VariantClear(v), S_OK);
    EXPECT_EQ(a.vt, VT_EMPTY);
    EXPECT_EQ(gadget->RefCount(), 1u);
}

// A VT_BYREF variant only points at the caller's storage: a copy shares the same address, and
// clearing either variant neither frees the string nor changes the integer.
TEST(Variant, ByReferenceOwnsNothing) {
    int32_t x = 5;
    BSTR text = BstrFromUtf8("mine");
    VARIANT r, copy;
    VariantInit(&r);
    VariantInit(&copy);
    r.vt = VT_BYREF | VT_BSTR;
    r.pbstrVal = &text;
    ASSERT_EQ(VariantCopy(&copy, &r), S_OK);
    EXPECT_EQ(copy.pbstrVal, &text);
    EXPECT_EQ(VariantClear(&r), S_OK);
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(Units(text), u"mine");  // still ours
    SysFreeString(text);
    r.vt = VT_BYREF | VT_I4;
    r.plVal = &x;
    EXPECT_EQ(VariantClear(&r), S_OK);
    EXPECT_EQ(x, 5);
}

// A type value the library does not know is refused, and the destination stays VT_EMPTY.
TEST(Variant, UnknownTypesAreRefused) {
    VARIANT bad, out;
    VariantInit(&bad);
    VariantInit(&out);
    bad.vt = 0x7FF;
    EXPECT_EQ(VariantCopy(&out, &bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(out.vt, VT_EMPTY);
}

// Variant::Dispatch adds a reference (2), and copy-constructing w adds another (3). Leaving the
// block clears both. Str converts UTF-8 and Bool uses VARIANT_TRUE. The Bool temporary is cleared
// at the end of its statement.
TEST(Variant, OwnerClearsAndCopies) {
    auto gadget = com::Make<test::Gadget>();
    {
        com::Variant v = com::Variant::Dispatch(gadget.get());
        com::Variant w = v;
        EXPECT_EQ(gadget->RefCount(), 3u);
        com::Variant s = com::Variant::Str("é");
        EXPECT_EQ(Units(s->bstrVal), u"\u00E9");
        EXPECT_EQ(com::Variant::Bool(true)->boolVal, VARIANT_TRUE);
    }
    EXPECT_EQ(gadget->RefCount(), 1u);
}

// ---- SAFEARRAY ------------------------------------------------------------------------

TEST(SafeArray, VectorsKnowTheirTypeAndSize) {
    // Each case gives an element type, the element size the array must record, and the feature
    // flags that mark how destruction treats the elements.
    const struct {
        VARTYPE vt;
        uint32_t size;
        uint16_t features;
    } cases[] = {
        {VT_UI1, 1, FADF_HAVEVARTYPE},
        {VT_I2, 2, FADF_HAVEVARTYPE},
        {VT_I4, 4, FADF_HAVEVARTYPE},
        {VT_BSTR, sizeof(BSTR), FADF_HAVEVARTYPE | FADF_BSTR},
        {VT_DISPATCH, sizeof(void*), FADF_HAVEVARTYPE | FADF_DISPATCH},
        {VT_VARIANT, sizeof(VARIANT), FADF_HAVEVARTYPE | FADF_VARIANT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vt);
        // A vector with lower bound 1 and 10 elements; the loop below checks that all 10 * size
        // bytes of data start zeroed, e.g. 40 bytes for VT_I4.
        SAFEARRAY* a = SafeArrayCreateVector(c.vt, 1, 10);
        ASSERT_NE(a, nullptr);
        VARTYPE vt = 0;
        EXPECT_EQ(SafeArrayGetVartype(a, &vt), S_OK);
        EXPECT_EQ(vt, c.vt);
        EXPECT_EQ(a->cDims, 1);
        EXPECT_EQ(a->cbElements, c.size);
        EXPECT_EQ(a->fFeatures, c.features);
        EXPECT_EQ(a->rgsabound[0].cElements, 10u);
        EXPECT_EQ(a->rgsabound[0].lLbound, 1);
        for (uint32_t i = 0; i < 10 * c.size; ++i) ASSERT_EQ(static_cast<uint8_t*>(a->pvData)[i], 0);
        EXPECT_EQ(SafeArrayDestroy(a), S_OK);
    }
}

TEST(SafeArray, RefusesUnknownTypesAndSizesThatOverflow) {
    // VT_EMPTY and an unknown type cannot be array elements. A VT_VARIANT count of 0xFFFFFFFF
    // elements is refused rather than allocated.
    EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 1), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(0x7FF, 0, 1), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_VARIANT, 0, 0xFFFFFFFFu), nullptr);
    // Zero elements is a valid vector. Destroying null succeeds as a no-op, but querying the type
    // of null is an invalid argument.
    SAFEARRAY* empty = SafeArrayCreateVector(VT_I2, 0, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SafeArrayDestroy(empty), S_OK);
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
    VARTYPE vt;
    EXPECT_EQ(SafeArrayGetVartype(nullptr, &vt), E_INVALIDARG);
}

// The hand AddRef puts the gadget in slot 0 with count 2. Copying the array adds a reference (3),
// and destroying the copy releases it (2). Slot 0 of the string array stays null, and copying
// keeps it null.
TEST(SafeArray, DestroyReleasesElementsAndCopyIsDeep) {
    auto gadget = com::Make<test::Gadget>();
    SAFEARRAY* objects = SafeArrayCreateVector(VT_DISPATCH, 0, 2);
    static_cast<IDispatch**>(objects->pvData)[0] = gadget.get();
    gadget->AddRef();
    SAFEARRAY* strings = SafeArrayCreateVector(VT_BSTR, 0, 2);
    static_cast<BSTR*>(strings->pvData)[1] = BstrFromUtf8("mp3");

    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(objects, &copy), S_OK);
    EXPECT_EQ(gadget->RefCount(), 3u);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    EXPECT_EQ(gadget->RefCount(), 2u);

    VARIANT v, w;
    VariantInit(&v);
    VariantInit(&w);
    v.vt = VT_ARRAY | VT_BSTR;
    v.parray = strings;
    // Copying a VT_ARRAY variant copies the array and every string in it, so w gets new pointers
    // at both levels.
    ASSERT_EQ(VariantCopy(&w, &v), S_OK);
    EXPECT_NE(w.parray, strings);
    BSTR copied = static_cast<BSTR*>(w.parray->pvData)[1];
    EXPECT_NE(copied, static_cast<BSTR*>(strings->pvData)[1]);
    EXPECT_EQ(Units(copied), u"mp3");
    EXPECT_EQ(static_cast<BSTR*>(w.parray->pvData)[0], nullptr);
    // Clearing v destroys strings, which is why that array is not destroyed separately below.
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(VariantClear(&w), S_OK);

    EXPECT_EQ(SafeArrayDestroy(objects), S_OK);
    EXPECT_EQ(gadget->RefCount(), 1u);
}

// A nonzero lock count makes destroy fail with DISP_E_ARRAYISLOCKED and keep the array; once the
// count is back to zero it can be destroyed.
TEST(SafeArray, LockedArrayIsNotDestroyed) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, 1);
    a->cLocks = 1;
    EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
    a->cLocks = 0;
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}

}  // namespace
