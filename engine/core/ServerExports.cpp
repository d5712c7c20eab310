// The four exports of the in-process server; nothing else leaves
// libmellix.so. No exception passes through them.
#include "engine/cd/StreamCDA.hpp"
#include "engine/core/Creatable.hpp"
#include "platform/com/ClassFactory.hpp"
#include "platform/com/ClassRegistry.hpp"
#include "platform/com/Guard.hpp"

// Unmangled names with default visibility, so the host finds them by symbol name.
#define MELLIX_EXPORT extern "C" __attribute__((visibility("default")))

using namespace mellix;

namespace {

// Creation functions by class id, for the class factory to call.
const com::CreatableClass kClasses[] = {
    {CLSID_cPlayer, &engine::CreatePlayerObject},
    {CLSID_ISoundStream, &engine::CreateEmptySoundStream},
    {engine::CLSID_StreamCDA, &engine::CreateStreamCDA},
};

// The ids registered and unregistered; they must stay in step with kClasses.
const CLSID kClassIds[] = {CLSID_cPlayer, CLSID_ISoundStream, engine::CLSID_StreamCDA};

}  // namespace

MELLIX_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& riid, void** ppv) {
    return com::Guard([&] { return com::GetClassObject(kClasses, clsid, riid, ppv); });
}

MELLIX_EXPORT HRESULT DllCanUnloadNow() { return com::CanUnloadNow(); }

MELLIX_EXPORT HRESULT DllRegisterServer() {
    return com::Guard([&]() -> HRESULT {
        // ModulePath locates the library file from an address inside it; an empty result fails
        // registration with SELFREG_E_CLASS.
        std::string self = com::ModulePath(reinterpret_cast<const void*>(&DllRegisterServer));
        if (self.empty()) return SELFREG_E_CLASS;
        return com::RegisterClasses(kClassIds, self);
    });
}

MELLIX_EXPORT HRESULT DllUnregisterServer() {
    return com::Guard([&] { return com::UnregisterClasses(kClassIds); });
}
