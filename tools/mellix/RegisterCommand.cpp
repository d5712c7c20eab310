// mellix register / unregister: enters the library this program uses in the
// per-user class registry, or takes it out, through the library's own
// DllRegisterServer / DllUnregisterServer.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "mellix/com.h"
#include "tools/mellix/Commands.hpp"
#include "tools/mellix/PlayerSession.hpp"

namespace tool {

namespace {

// The library beside this program or in ../lib, else the installed one.
void* OpenOwnLibrary() {
    // Tries paths next to the program, then in ../lib, each with the .so.1 name before the bare
    // .so name, and last the bare library name the dynamic loader searches for.
    const std::string dir = mellix::detail::ProgramDir();
    std::string candidates[5] = {"", "", "", "", "libmellix.so.1"};
    if (!dir.empty()) {
        candidates[0] = dir + "/libmellix.so.1";
        candidates[1] = dir + "/libmellix.so";
        candidates[2] = dir + "/../lib/libmellix.so.1";
        candidates[3] = dir + "/../lib/libmellix.so";
    }
    for (const std::string& library : candidates) {
        // When the program directory is unknown, the four path entries stay empty and only the
        // loader's search is tried.
        if (library.empty()) continue;
        // RTLD_NOW resolves all symbols at load, so a library missing a dependency fails here
        // rather than at the call.
        if (void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    }
    return nullptr;
}

std::string RealPathOf(void* symbol) {
    Dl_info info{};
    if (!dladdr(symbol, &info) || !info.dli_fname) return {};
    // realpath allocates its result with malloc, so it is freed with free; if realpath fails, the
    // loader's name is used unchanged.
    std::unique_ptr<char, decltype(&std::free)> real(realpath(info.dli_fname, nullptr), &std::free);
    return real ? real.get() : info.dli_fname;
}

}  // namespace

int RunRegister(const Args& args, bool unregister) {
    if (!args.empty()) return kExitUsage;
    void* library = OpenOwnLibrary();
    if (!library) {
        std::fprintf(stderr,
                     "mellix: libmellix.so.1 not found beside this program, in ../lib or installed\n");
        return kExitFailure;
    }
    const char* name = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto entry = reinterpret_cast<mellix::PFN_DllRegisterServer>(dlsym(library, name));
    if (!entry) {
        std::fprintf(stderr, "mellix: the library has no %s\n", name);
        return kExitFailure;
    }
    const mellix::HRESULT hr = entry();
    // The path is taken from the entry's address, so the report names the file that was actually
    // loaded, with symlinks resolved.
    const std::string path = RealPathOf(reinterpret_cast<void*>(entry));
    if (mellix::FAILED(hr)) {
        std::fprintf(stderr, "mellix: %s of %s failed (0x%08x)\n", name, path.c_str(),
                     static_cast<unsigned>(hr));
        return kExitFailure;
    }
    std::printf("%s %s\n", unregister ? "unregistered" : "registered", path.c_str());
    return 0;
}

}  // namespace tool
