// A small in-process server built like libmellix.so (hidden visibility, four
// exports) that serves test::Gadget, so the registry and CoCreateInstance can
// be tested without the engine.
#include "TestServer.hpp"

#include "Gadget.hpp"
#include "platform/com/ClassFactory.hpp"
#include "platform/com/ClassRegistry.hpp"

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

using namespace mellix;

namespace {

HRESULT CreateGadget(const IID& riid, void** ppv) {
    auto gadget = com::Make<test::Gadget>();
    return gadget->QueryInterface(riid, ppv);
}

const com::CreatableClass kClasses[] = {{test::CLSID_TestWidget, &CreateGadget}};
const CLSID kClassIds[] = {test::CLSID_TestWidget};

}  // namespace

TEST_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& riid, void** ppv) {
    return com::GetClassObject(kClasses, clsid, riid, ppv);
}

TEST_EXPORT HRESULT DllCanUnloadNow() { return com::CanUnloadNow(); }

TEST_EXPORT HRESULT DllRegisterServer() {
    return com::Guard([&]() -> HRESULT {
        return com::RegisterClasses(kClassIds,
                                    com::ModulePath(reinterpret_cast<const void*>(&DllRegisterServer)));
    });
}

TEST_EXPORT HRESULT DllUnregisterServer() { return com::UnregisterClasses(kClassIds); }
