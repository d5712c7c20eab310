/* The component model of com.h as C (C11) sees it: the same identifiers,
   result codes, BSTR, VARIANT and SAFEARRAY layouts, and the standard
   interfaces as structs whose first member points to their function table.
   A C host calls p->lpVtbl->Member(p, ...). Included by com.h in C. */
#pragma once

#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <uchar.h>

/* Declared here too, so strict C11 (where <unistd.h> keeps it hidden) sees it. */
extern ssize_t readlink(const char* __restrict path, char* __restrict buf, size_t len);

/* Size of every path buffer below: the registry file name, the library path copied out of the
   registry and the path part of a registry line. */
#define MELLIX_PATH_MAX 4096

typedef int32_t HRESULT;
typedef uint32_t ULONG;
typedef int32_t DISPID;
typedef uint32_t LCID;
typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;
typedef char16_t* BSTR;

/* True is -1 (all bits set) and false is 0, the same values com.h gives. */
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

typedef struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;

/* Compares all sizeof(GUID) bytes, so it is non-zero only when every field of a and b matches byte
   for byte. */
static inline int IsEqualGUID(const GUID* a, const GUID* b) { return memcmp(a, b, sizeof(GUID)) == 0; }

/* ---- result codes ---- */
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001u)
#define E_NOINTERFACE ((HRESULT)0x80004002u)
#define E_POINTER ((HRESULT)0x80004003u)
#define E_FAIL ((HRESULT)0x80004005u)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFu)
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#define E_INVALIDARG ((HRESULT)0x80070057u)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111u)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154u)
#define RPC_E_WRONG_THREAD ((HRESULT)0x8001010Eu)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003u)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005u)
#define DISP_E_UNKNOWNNAME ((HRESULT)0x80020006u)
#define DISP_E_EXCEPTION ((HRESULT)0x80020009u)
#define DISP_E_BADINDEX ((HRESULT)0x8002000Bu)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000Eu)
/* Any code with the sign bit clear counts as success, so S_FALSE (1) passes SUCCEEDED just as S_OK
   does. */
#define SUCCEEDED(hr) ((HRESULT)(hr) >= 0)
#define FAILED(hr) ((HRESULT)(hr) < 0)

/* The only creation context CoCreateInstance below accepts; a context without this bit gets
   REGDB_E_CLASSNOTREG. */
#define CLSCTX_INPROC_SERVER 0x1u

/* ---- BSTR: length-prefixed UTF-16 on the C heap ---- */
static inline BSTR SysAllocStringLen(const char16_t* text, uint32_t chars) {
    /* One block holds a 4-byte length prefix, chars UTF-16 units and a terminating unit; for chars
       = 3 that is 4 + 4 * 2 = 12 bytes, and the caller gets a pointer just past the prefix. */
    uint32_t* block = (uint32_t*)malloc(sizeof(uint32_t) + ((size_t)chars + 1) * 2);
    if (!block) return NULL;
    /* The prefix holds bytes, not characters; SysStringLen halves it again. */
    block[0] = chars * 2;
    BSTR s = (BSTR)(block + 1);
    /* With NULL text the string is zero-filled, which BstrFromUtf8 uses to get a scratch buffer of
       the right size. */
    if (text) memcpy(s, text, (size_t)chars * 2);
    else memset(s, 0, (size_t)chars * 2);
    s[chars] = 0;
    return s;
}
/* Reads the prefix stored just before the first unit, so it works only on strings from
   SysAllocStringLen; a null BSTR has length 0. */
static inline uint32_t SysStringLen(BSTR s) { return s ? ((uint32_t*)s)[-1] / 2 : 0; }
static inline void SysFreeString(BSTR s) {
    /* Steps back over the prefix so free receives the pointer malloc returned. */
    if (s) free((uint32_t*)s - 1);
}

/* UTF-8 to BSTR; bytes that are not UTF-8 become U+DC80..U+DCFF, as in C++. */
static inline BSTR BstrFromUtf8(const char* text) {
    /* A null text is read as an empty string, so the result is an empty BSTR rather than NULL. */
    const unsigned char* s = (const unsigned char*)(text ? text : "");
    const size_t bytes = strlen((const char*)s);
    /* The cap keeps bytes within uint32_t and chars * 2 in SysAllocStringLen from overflowing. */
    if (bytes > (UINT32_MAX / 2) - 8) return NULL;
    /* One unit per input byte always suffices: a 1-, 2- or 3-byte sequence yields one unit, a
       4-byte one two, an invalid byte one. */
    BSTR out = SysAllocStringLen(NULL, (uint32_t)bytes);
    if (!out) return NULL;
    uint32_t n = 0;
    for (size_t i = 0; i < bytes;) {
        const unsigned char b = s[i];
        /* Length from the lead byte; C0, C1, F5..FF and the continuation bytes 80..BF give 0 and
           are never the start of a sequence. */
        size_t len = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        /* Bounds for the second byte: E0 needs A0 or more and F0 needs 90 or more (no overlong
           forms), ED allows at most 9F (no surrogates) and F4 at most 8F (nothing above U+10FFFF). */
        unsigned char lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80, hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
        /* Payload bits of the lead byte: 0x7F >> len gives 0x1F, 0x0F and 0x07 for lengths 2, 3
           and 4. */
        uint32_t code = len == 1 ? b : b & (0x7F >> len);
        /* The count test comes first, so a sequence cut short by the end of the text is rejected
           before s[i + 1] is compared. */
        if (len > 1 && (bytes - i < len || s[i + 1] < lo || s[i + 1] > hi)) len = 0;
        /* Each further byte must look like 10xxxxxx; one that does not makes the whole sequence
           invalid. */
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) len = 0;
            else code = (code << 6) | (s[i + k] & 0x3F);
        }
        /* An invalid lead byte maps to 0xDC00 plus the byte, e.g. 0xFF becomes U+DCFF; only that
           byte is consumed, so the bytes after it are examined again as possible starts. */
        if (len == 0) {
            out[n++] = (char16_t)(0xDC00 + b);
            ++i;
            continue;
        }
        /* Above the basic plane the code becomes a surrogate pair: U+1F600 gives 0xF600 after the
           subtraction, so 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00. */
        if (code >= 0x10000) {
            out[n++] = (char16_t)(0xD800 + ((code - 0x10000) >> 10));
            out[n++] = (char16_t)(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out[n++] = (char16_t)code;
        }
        i += len;
    }
    /* The string is terminated at its real length and the prefix rewritten to n * 2 bytes; the
       block keeps its larger allocation. */
    out[n] = 0;
    ((uint32_t*)out)[-1] = n * 2;
    return out;
}

/* ---- VARIANT, DISPPARAMS, EXCEPINFO, SAFEARRAY ---- */
enum VARENUM {
    VT_EMPTY = 0, VT_NULL = 1, VT_I2 = 2, VT_I4 = 3, VT_R4 = 4, VT_R8 = 5, VT_BSTR = 8,
    VT_DISPATCH = 9, VT_ERROR = 10, VT_BOOL = 11, VT_VARIANT = 12, VT_UNKNOWN = 13,
    VT_I1 = 16, VT_UI1 = 17, VT_UI2 = 18, VT_UI4 = 19, VT_I8 = 20, VT_UI8 = 21,
    VT_INT = 22, VT_UINT = 23, VT_ARRAY = 0x2000, VT_BYREF = 0x4000
};

typedef struct SAFEARRAYBOUND {
    uint32_t cElements;
    int32_t lLbound;
} SAFEARRAYBOUND;
typedef struct SAFEARRAY {
    uint16_t cDims;
    uint16_t fFeatures;
    uint32_t cbElements;
    uint32_t cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
} SAFEARRAY;

typedef struct IUnknown IUnknown;
typedef struct IDispatch IDispatch;
typedef struct ITypeInfo ITypeInfo;

/* vt tells which union member is live; VT_BYREF and VT_ARRAY are bits combined with a base type. */
typedef struct VARIANT {
    VARTYPE vt;
    uint16_t wReserved1, wReserved2, wReserved3;
    union {
        int64_t llVal;
        int32_t lVal;
        int16_t iVal;
        uint8_t bVal;
        double dblVal;
        float fltVal;
        VARIANT_BOOL boolVal;
        HRESULT scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        int64_t* pllVal;
        int32_t* plVal;
        int16_t* piVal;
        VARIANT_BOOL* pboolVal;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        struct VARIANT* pvarVal;
        void* byref;
        struct {
            void* pvRecord;
            void* pRecInfo;
        } brecord;
    };
} VARIANT;

typedef struct DISPPARAMS {
    /* The last argument of the call sits at index 0. */
    VARIANT* rgvarg; /* arguments in reverse order */
    DISPID* rgdispidNamedArgs;
    uint32_t cArgs;
    uint32_t cNamedArgs;
} DISPPARAMS;

typedef struct EXCEPINFO {
    uint16_t wCode;
    uint16_t wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    uint32_t dwHelpContext;
    void* pvReserved;
    HRESULT (*pfnDeferredFillIn)(struct EXCEPINFO*);
    HRESULT scode;
} EXCEPINFO;

#define DISPATCH_METHOD 1
#define DISPATCH_PROPERTYGET 2
#define DISPATCH_PROPERTYPUT 4
#define DISPID_UNKNOWN (-1)
#define DISPID_PROPERTYPUT (-3)

/* All zero bytes leave vt as VT_EMPTY with nothing owned. */
static inline void VariantInit(VARIANT* v) { memset(v, 0, sizeof(VARIANT)); }

/* ---- IUnknown and IDispatch: the first slots of every interface ---- */
#define MELLIX_C_IUnknown_SLOTS(I)                                   \
    HRESULT (*QueryInterface)(I * This, const IID* riid, void** ppv); \
    ULONG (*AddRef)(I * This);                                       \
    ULONG (*Release)(I * This);
/* Function tables are called by position, so these slots keep the order in which com.h declares
   the members of IUnknown and IDispatch. */
#define MELLIX_C_IDispatch_SLOTS(I)                                                                        \
    MELLIX_C_IUnknown_SLOTS(I)                                                                             \
    HRESULT (*GetTypeInfoCount)(I * This, uint32_t * pctinfo);                                             \
    HRESULT (*GetTypeInfo)(I * This, uint32_t iTInfo, LCID lcid, ITypeInfo * *ppTInfo);                    \
    HRESULT (*GetIDsOfNames)(I * This, const IID* riid, char16_t** rgszNames, uint32_t cNames, LCID lcid, \
                             DISPID* rgDispId);                                                            \
    HRESULT (*Invoke)(I * This, DISPID dispIdMember, const IID* riid, LCID lcid, uint16_t wFlags,         \
                      DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo, uint32_t* puArgErr);

typedef struct IUnknownVtbl {
    MELLIX_C_IUnknown_SLOTS(IUnknown)
} IUnknownVtbl;
struct IUnknown {
    const IUnknownVtbl* lpVtbl;
};
typedef struct IDispatchVtbl {
    MELLIX_C_IDispatch_SLOTS(IDispatch)
} IDispatchVtbl;
struct IDispatch {
    const IDispatchVtbl* lpVtbl;
};

typedef struct IClassFactory IClassFactory;
typedef struct IClassFactoryVtbl {
    MELLIX_C_IUnknown_SLOTS(IClassFactory)
    HRESULT (*CreateInstance)(IClassFactory* This, IUnknown* pUnkOuter, const IID* riid, void** ppv);
    HRESULT (*LockServer)(IClassFactory* This, int32_t fLock);
} IClassFactoryVtbl;
struct IClassFactory {
    const IClassFactoryVtbl* lpVtbl;
};

typedef struct IConnectionPoint IConnectionPoint;
typedef struct IConnectionPointContainer IConnectionPointContainer;
typedef struct IConnectionPointVtbl {
    MELLIX_C_IUnknown_SLOTS(IConnectionPoint)
    HRESULT (*GetConnectionInterface)(IConnectionPoint* This, IID* pIID);
    HRESULT (*GetConnectionPointContainer)(IConnectionPoint* This, IConnectionPointContainer** ppCPC);
    HRESULT (*Advise)(IConnectionPoint* This, IUnknown* pUnkSink, uint32_t* pdwCookie);
    HRESULT (*Unadvise)(IConnectionPoint* This, uint32_t dwCookie);
    /* The enumerator comes back untyped; the caller casts it to the interface it asked for. */
    HRESULT (*EnumConnections)(IConnectionPoint* This, void** ppEnum);
} IConnectionPointVtbl;
struct IConnectionPoint {
    const IConnectionPointVtbl* lpVtbl;
};
typedef struct IConnectionPointContainerVtbl {
    MELLIX_C_IUnknown_SLOTS(IConnectionPointContainer)
    HRESULT (*EnumConnectionPoints)(IConnectionPointContainer* This, void** ppEnum);
    HRESULT (*FindConnectionPoint)(IConnectionPointContainer* This, const IID* riid, IConnectionPoint** ppCP);
} IConnectionPointContainerVtbl;
struct IConnectionPointContainer {
    const IConnectionPointContainerVtbl* lpVtbl;
};

/* The same values as the iid constants of the C++ interfaces in com.h. */
static const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const IID IID_IConnectionPoint = {0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
static const IID IID_IConnectionPointContainer = {
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
static const IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

typedef HRESULT (*PFN_DllGetClassObject)(const CLSID*, const IID*, void**);
typedef HRESULT (*PFN_DllCanUnloadNow)(void);
typedef HRESULT (*PFN_DllRegisterServer)(void);
typedef HRESULT (*PFN_DllUnregisterServer)(void);

/* ---- CoCreateInstance: the same search as in C++ ---- */
#define kClassNotRegisteredText "class not registered: run mellix register or install the library"

/* Compares exactly n characters, uppercasing ASCII letters on both sides; a shorter line stops at
   its NUL, which differs from any character of a 38-character braced GUID. */
static inline int MellixSameText(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = (char)(x - 32);
        if (y >= 'a' && y <= 'z') y = (char)(y - 32);
        if (x != y) return 0;
    }
    return 1;
}

/* The library the per-user class registry names for clsid, into out (MELLIX_PATH_MAX). */
static inline int MellixRegisteredLibrary(const CLSID* clsid, char* out) {
    /* want holds the 38-character braced GUID plus its NUL. */
    char file[MELLIX_PATH_MAX], want[40], line[MELLIX_PATH_MAX + 48];
    const char* data = getenv("XDG_DATA_HOME");
    const char* home = getenv("HOME");
    /* XDG_DATA_HOME counts only when absolute; otherwise HOME must be absolute, and with neither
       there is no registry to read. */
    if (data && data[0] == '/') snprintf(file, sizeof file, "%s/mellix/classes", data);
    else if (home && home[0] == '/') snprintf(file, sizeof file, "%s/.local/share/mellix/classes", home);
    else return 0;
    snprintf(want, sizeof want, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", clsid->Data1, clsid->Data2,
             clsid->Data3, clsid->Data4[0], clsid->Data4[1], clsid->Data4[2], clsid->Data4[3], clsid->Data4[4],
             clsid->Data4[5], clsid->Data4[6], clsid->Data4[7]);
    /* The "e" mode flag of glibc opens the file close-on-exec. */
    FILE* f = fopen(file, "re");
    if (!f) return 0;
    int found = 0;
    /* fgets splits a line longer than the buffer into pieces, and each piece is tested as a line
       of its own. */
    while (!found && fgets(line, sizeof line, f)) {
        line[strcspn(line, "\n")] = 0;
        /* A match is the GUID in either letter case, one space and an absolute path short enough
           to fit out with its NUL; copying from line + 39 keeps the leading slash. */
        if (MellixSameText(line, want, 38) && line[38] == ' ' && line[39] == '/' && strlen(line + 39) < MELLIX_PATH_MAX) {
            strcpy(out, line + 39);
            found = 1;
        }
    }
    fclose(f);
    return found;
}

static inline HRESULT MellixCreateFrom(const char* library, const CLSID* clsid, const IID* riid, void** ppv) {
    /* RTLD_NOW resolves every symbol at load time and RTLD_LOCAL keeps the library's symbols out
       of the global scope; on success the handle stays open, so the library stays loaded. */
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return REGDB_E_CLASSNOTREG;
    PFN_DllGetClassObject get;
    *(void**)(&get) = dlsym(handle, "DllGetClassObject");
    if (!get) {
        dlclose(handle);
        return REGDB_E_CLASSNOTREG;
    }
    IClassFactory* factory = NULL;
    HRESULT hr = get(clsid, &IID_IClassFactory, (void**)&factory);
    /* A class the library does not serve, or success with no factory, becomes REGDB_E_CLASSNOTREG
       so the caller tries the next library; any other failure is returned as it is. */
    if (FAILED(hr) || !factory) return hr == CLASS_E_CLASSNOTAVAILABLE || SUCCEEDED(hr) ? REGDB_E_CLASSNOTREG : hr;
    hr = factory->lpVtbl->CreateInstance(factory, NULL, riid, ppv);
    /* The factory reference from DllGetClassObject is released whether CreateInstance succeeded or
       not. */
    factory->lpVtbl->Release(factory);
    return hr;
}

/* The registered library, libmellix.so.1 (then .so) beside the program and in
   ../lib, and last the installed libmellix.so.1 the dynamic loader finds. */
static inline HRESULT CoCreateInstance(const CLSID* clsid, IUnknown* outer, uint32_t context, const IID* riid,
                                       void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = NULL;
    /* Aggregation is refused with CLASS_E_NOAGGREGATION before the context is checked. */
    if (outer || !(context & CLSCTX_INPROC_SERVER)) return outer ? CLASS_E_NOAGGREGATION : REGDB_E_CLASSNOTREG;
    /* The 32 extra bytes of path leave room for the longest tail, "/../lib/libmellix.so.1" (22
       characters), after a full directory. */
    char path[MELLIX_PATH_MAX + 32], dir[MELLIX_PATH_MAX];
    if (MellixRegisteredLibrary(clsid, path)) {
        HRESULT hr = MellixCreateFrom(path, clsid, riid, ppv);
        /* Any result but REGDB_E_CLASSNOTREG, success or a real failure, ends the search. */
        if (hr != REGDB_E_CLASSNOTREG) return hr;
    }
    /* readlink does not write a NUL, so one byte is held back for it; on failure the
       program-relative candidates are skipped. */
    ssize_t n = readlink("/proc/self/exe", dir, sizeof dir - 1);
    if (n > 0) {
        dir[n] = 0;
        char* slash = strrchr(dir, '/');
        /* Cuts the program's file name off, e.g. /opt/app/bin/player becomes /opt/app/bin, giving
           /opt/app/bin/../lib/libmellix.so.1 for the third tail. */
        if (slash) *slash = 0;
        const char* tails[] = {"/libmellix.so.1", "/libmellix.so", "/../lib/libmellix.so.1", "/../lib/libmellix.so"};
        for (size_t i = 0; i < sizeof tails / sizeof tails[0]; ++i) {
            snprintf(path, sizeof path, "%s%s", dir, tails[i]);
            HRESULT hr = MellixCreateFrom(path, clsid, riid, ppv);
            if (hr != REGDB_E_CLASSNOTREG) return hr;
        }
    }
    /* A bare file name makes dlopen use the dynamic loader's search path; whatever this last
       attempt returns, REGDB_E_CLASSNOTREG included, goes back to the caller. */
    return MellixCreateFrom("libmellix.so.1", clsid, riid, ppv);
}
