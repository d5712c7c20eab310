#include "engine/decoders/WMRuntime.hpp"

#include <dlfcn.h>

namespace engine {

std::string RuntimeBesideEngine(const char* name) {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&RuntimeBesideEngine), &info) || !info.dli_fname) return {};
    std::string folder = info.dli_fname;
    const size_t slash = folder.rfind('/');
    if (slash == std::string::npos) return {};
    return folder.substr(0, slash + 1) + name;
}

WMRuntime::~WMRuntime() { Unload(); }

bool WMRuntime::Load(const char* name) {
    Unload();
    handle_ = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const std::string beside = RuntimeBesideEngine(name);
        if (!beside.empty()) handle_ = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    return handle_ != nullptr;
}

void WMRuntime::Unload() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

wmf::IWMSyncReader* WMRuntime::CreateSyncReader() {
    if (!handle_) return nullptr;
    auto create = reinterpret_cast<wmf::WMCreateSyncReaderFn>(dlsym(handle_, "WMCreateSyncReader"));
    wmf::IWMSyncReader* reader = nullptr;
    if (!create || create(nullptr, wmf::WMT_RIGHT_PLAYBACK, &reader) != mellix::S_OK) return nullptr;
    return reader;
}

}  // namespace engine
