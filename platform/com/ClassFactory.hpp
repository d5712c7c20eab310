// The class factory of an in-process server and the body of its
// DllGetClassObject.
//
//   const com::CreatableClass kClasses[] = {{CLSID_cPlayer, &engine::CreatePlayerObject}};
//   HRESULT DllGetClassObject(const CLSID& c, const IID& i, void** pp) {
//       return com::GetClassObject(kClasses, c, i, pp);
//   }
#pragma once

#include <span>

#include "mellix/com.h"
#include "platform/com/ComObject.hpp"

namespace com {

// Creates a new object and returns its interface riid in *ppv.
using CreateFunction = HRESULT (*)(const IID& riid, void** ppv);

struct CreatableClass {
    CLSID clsid;
    CreateFunction create;
};

class ClassFactory final : public Object<ClassFactory, IClassFactory> {
public:
    explicit ClassFactory(CreateFunction create) : create_(create) {}
    // Aggregation is not offered: an outer object gets CLASS_E_NOAGGREGATION.
    HRESULT CreateInstance(IUnknown* outer, const IID& riid, void** ppv) override;
    // A held lock keeps DllCanUnloadNow at S_FALSE.
    HRESULT LockServer(int32_t lock) override;

private:
    CreateFunction create_;
};

// A factory for clsid when it is among `classes`, else CLASS_E_CLASSNOTAVAILABLE.
HRESULT GetClassObject(std::span<const CreatableClass> classes, const CLSID& clsid, const IID& riid,
                       void** ppv);

// S_OK when no object of this module lives and no lock is held, else S_FALSE.
HRESULT CanUnloadNow();

}  // namespace com
