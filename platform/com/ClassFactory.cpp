/*
 * Implements the class factory a client gets from DllGetClassObject, which hands creation to the
 * function stored for its class, plus the module's DllCanUnloadNow answer taken from ModuleLock.
 */
#include "platform/com/ClassFactory.hpp"

#include "platform/com/Guard.hpp"

namespace com {

HRESULT ClassFactory::CreateInstance(IUnknown* outer, const IID& riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return Guard([&] { return create_(riid, ppv); });
}

HRESULT ClassFactory::LockServer(int32_t lock) {
    if (lock)
        ModuleLock::Lock();
    else
        ModuleLock::Unlock();
    return S_OK;
}

HRESULT GetClassObject(std::span<const CreatableClass> classes, const CLSID& clsid, const IID& riid,
                       void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return Guard([&]() -> HRESULT {
        for (const CreatableClass& c : classes) {
            if (c.clsid != clsid) continue;
            auto factory = Make<ClassFactory>(c.create);
            // A fresh factory per request; the caller gets the interface it asked for, or
            // QueryInterface's failure.
            return factory->QueryInterface(riid, ppv);
        }
        return CLASS_E_CLASSNOTAVAILABLE;
    });
}

HRESULT CanUnloadNow() { return ModuleLock::CanUnload() ? S_OK : S_FALSE; }

}  // namespace com
