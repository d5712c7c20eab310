// The Windows Media runtime, libmellix-wmf.so.1, loaded at run time: found by
// the loader's search path, or else beside the library that holds the engine.
// Without it every WMA file is refused and nothing else changes.
#pragma once

#include <string>

#include "platform/dll/clsDLL.hpp"
#include "platform/wmf/WMInterfaces.hpp"

namespace engine {

// Where to look for the runtime, in order: its bare name, then the folder of
// the object file this engine was linked into.
std::string RuntimeBesideEngine(const char* name);

class WMRuntime {
public:
    bool Load(const char* name = wmf::kRuntimeLibrary);
    void Unload();
    // A new reader with one reference, or null.
    wmf::IWMSyncReader* CreateSyncReader();

private:
    dll::clsDLL library_;  // the C convention of the runtime's export
};

}  // namespace engine
