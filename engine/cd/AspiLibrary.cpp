#include "engine/cd/AspiLibrary.hpp"

#include <dlfcn.h>

#include <memory>
#include <string>

namespace engine {

namespace {

constexpr const char* kAspiLibrary = "libmellix-aspi.so.1";

std::string FolderOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void* OpenLayer() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&LoadAspiLibrary), &info) && info.dli_fname) {
        std::string folder = FolderOf(info.dli_fname);
        for (std::string candidate : {folder + "/" + kAspiLibrary, FolderOf(folder) + "/lib/" + kAspiLibrary,
                                      FolderOf(FolderOf(folder)) + "/lib/" + kAspiLibrary})
            if (void* h = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
    }
    return ::dlopen(kAspiLibrary, RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

std::optional<AspiEntryPoints> LoadAspiLibrary() {
    void* raw = OpenLayer();
    if (!raw) return std::nullopt;
    std::shared_ptr<void> library(raw, [](void* h) { ::dlclose(h); });
    using Support = uint32_t (*)();
    using Send = uint32_t (*)(void*);
    using AddImage = uint32_t (*)(const char*);
    auto support = reinterpret_cast<Support>(::dlsym(raw, "GetASPI32SupportInfo"));
    auto send = reinterpret_cast<Send>(::dlsym(raw, "SendASPI32Command"));
    auto add_image = reinterpret_cast<AddImage>(::dlsym(raw, "AddASPI32ImageDrive"));
    if (!support || !send) return std::nullopt;
    AspiEntryPoints entry;
    entry.GetASPI32SupportInfo = [library, support] { return support(); };
    entry.SendASPI32Command = [library, send](void* srb) { return send(srb); };
    if (add_image)
        entry.AddASPI32ImageDrive = [library, add_image](const char* path) { return add_image(path); };
    return entry;
}

}  // namespace engine
