#include "engine/cd/AspiLibrary.hpp"

#include <dlfcn.h>

#include <memory>
#include <string>

#include "platform/dll/clsDLL.hpp"

namespace engine {

namespace {

constexpr const char* kAspiLibrary = "libmellix-aspi.so.1";

std::string FolderOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Beside the library holding this code (the installed layout), in the lib
// folder of a build tree seen from its programs, then by soname.
bool Load(dll::clsDLL& library) {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&LoadAspiLibrary), &info) && info.dli_fname) {
        std::string folder = FolderOf(info.dli_fname);
        for (const std::string& candidate :
             {folder + "/" + kAspiLibrary, FolderOf(folder) + "/lib/" + kAspiLibrary,
              FolderOf(FolderOf(folder)) + "/lib/" + kAspiLibrary})
            if (library.LoadDLL(candidate)) return true;
    }
    return library.LoadDLL(kAspiLibrary);
}

}  // namespace

std::optional<AspiEntryPoints> LoadAspiLibrary() {
    auto library = std::make_shared<dll::clsDLL>();
    if (!Load(*library)) return std::nullopt;
    library->IsCDECL(true);  // LoadDLL resets the convention
    if (!library->Export("GetASPI32SupportInfo") || !library->Export("SendASPI32Command"))
        return std::nullopt;
    AspiEntryPoints entry;
    // The exports return 32-bit values: only the low half of the register counts.
    entry.GetASPI32SupportInfo = [library] {
        return static_cast<uint32_t>(library->CallFunc("GetASPI32SupportInfo"));
    };
    entry.SendASPI32Command = [library](void* srb) {
        return static_cast<uint32_t>(library->CallFunc("SendASPI32Command", srb));
    };
    if (library->Export("SetASPI32ImageDrives"))
        entry.SetASPI32ImageDrives = [library](const char* const* paths, uint32_t count) {
            return static_cast<uint32_t>(library->CallFunc("SetASPI32ImageDrives", paths, count));
        };
    return entry;
}

}  // namespace engine
