/*
 * Loads the Windows Media runtime library, first by bare name and then from the folder of the
 * object file that holds this code. It uses the library's WMCreateSyncReader export to make
 * readers. Load must succeed before CreateSyncReader is called.
 */
#include "engine/decoders/WMRuntime.hpp"

#include <dlfcn.h>

namespace engine {

std::string RuntimeBesideEngine(const char* name) {
    Dl_info info{};
    // dladdr on one of this code's own functions gives the path of the object file it was linked
    // into; "/a/b/libx.so" yields "/a/b/" plus the name.
    if (!dladdr(reinterpret_cast<void*>(&RuntimeBesideEngine), &info) || !info.dli_fname) return {};
    std::string folder = info.dli_fname;
    const size_t slash = folder.rfind('/');
    if (slash == std::string::npos) return {};
    return folder.substr(0, slash + 1) + name;
}

bool WMRuntime::Load(const char* name) {
    if (!library_.LoadDLL(name)) {
        const std::string beside = RuntimeBesideEngine(name);
        if (beside.empty() || !library_.LoadDLL(beside)) return false;
    }
    // The export uses the C calling convention.
    library_.IsCDECL(true);
    return true;
}

void WMRuntime::Unload() { library_.UnloadDLL(); }

wmf::IWMSyncReader* WMRuntime::CreateSyncReader() {
    wmf::IWMSyncReader* reader = nullptr;
    try {
        const auto hr = static_cast<wmf::HRESULT>(
            library_.CallFunc("WMCreateSyncReader", nullptr, wmf::WMT_RIGHT_PLAYBACK, &reader));
        if (hr != mellix::S_OK) return nullptr;
    } catch (const dll::ExportMissing&) {
        return nullptr;  // a library of that name that is not the runtime
    }
    return reader;
}

}  // namespace engine
