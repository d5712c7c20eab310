#include "engine/decoders/MACLibrary.hpp"

#include <dlfcn.h>

#include <algorithm>

#include "engine/core/RuntimeError.hpp"

namespace engine {

namespace {

constexpr const char* kLibraryName = "libmellix-ape.so.1";

// The folder of the object holding this code: build/lib beside libmellix.so,
// or the installed library folder.
std::string EngineFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&EngineFolder), &info) == 0 || !info.dli_fname) return {};
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void* OpenLibrary() {
    static void* library = nullptr;
    if (library) return library;
    const std::string beside = EngineFolder() + kLibraryName;
    if (beside.find('/') != std::string::npos) library = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    return library;  // kept for the life of the process, as the decoders are
}

template <class Function>
void Bind(Function& to, const char* name) {
    to = reinterpret_cast<Function>(FindMACExport(name));
    if (!to) throw RuntimeError{1, "Export missing!"};
}

}  // namespace

void* FindMACExport(const char* name) {
    void* library = OpenLibrary();
    return library ? dlsym(library, name) : nullptr;
}

MACLibrary& MACLibrary::Bound() {
    static MACLibrary bound;
    if (!bound.destroy_) {
        MACLibrary found;
        Bind(found.create_, "c_APEDecompress_Create");
        Bind(found.get_info_, "c_APEDecompress_GetInfo");
        Bind(found.get_data_, "c_APEDecompress_GetData");
        Bind(found.seek_, "c_APEDecompress_Seek");
        Bind(found.destroy_, "c_APEDecompress_Destroy");
        bound = found;
    }
    return bound;
}

void MACLibrary::Destroyer::operator()(void* handle) const {
    if (handle) Bound().destroy_(handle);
}

MACLibrary::Decoder MACLibrary::Create(const std::string& path) const {
    int error = 0;
    return Decoder(create_(path.c_str(), &error));
}

intptr_t MACLibrary::GetInfo(const Decoder& decoder, int field) const {
    return get_info_(decoder.get(), field, 0, 0);
}

int32_t MACLibrary::GetData(const Decoder& decoder, void* destination, int32_t blocks) const {
    int delivered = 0;
    get_data_(decoder.get(), static_cast<char*>(destination), blocks, &delivered);
    return std::clamp(delivered, 0, std::max(blocks, 0));  // never more than was asked
}

void MACLibrary::Seek(const Decoder& decoder, int64_t block) const {
    seek_(decoder.get(), static_cast<intptr_t>(block));
}

}  // namespace engine
