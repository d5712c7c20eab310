#include "engine/decoders/MACLibrary.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>

namespace engine {

namespace {

constexpr const char* kLibraryName = "libmellix-ape.so.1";

// The folder of the object holding this code: build/lib beside libmellix.so,
// or the installed library folder.
std::string EngineFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&EngineFolder), &info) == 0 || !info.dli_fname) return {};
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

MACLibrary& MACLibrary::Bound() {
    // Never destroyed: a decoder released during the process's exit may still call it.
    static MACLibrary& library = *new MACLibrary;
    static std::mutex loading;  // players on different threads may open their first APE file at once
    std::lock_guard<std::mutex> lock(loading);
    if (!library.dll_.Loaded()) {
        // The copy built with this engine wins over one elsewhere on the path.
        const std::string folder = EngineFolder();
        if (folder.empty() || !library.dll_.LoadDLL(folder + kLibraryName))
            library.dll_.LoadDLL(kLibraryName);
        library.dll_.IsCDECL(true);
    }
    // Nothing calls through the object while it is not loaded: a later load may not overlap a call.
    if (!library.dll_.Loaded()) throw dll::ExportMissing("c_APEDecompress_Create");
    return library;
}

void MACLibrary::Destroyer::operator()(void* handle) const {
    if (handle) Bound().dll_.CallFunc("c_APEDecompress_Destroy", handle);
}

MACLibrary::Decoder MACLibrary::Create(const std::string& path) const {
    int error = 0;
    return Decoder(reinterpret_cast<void*>(dll_.CallFunc("c_APEDecompress_Create", path.c_str(), &error)));
}

intptr_t MACLibrary::GetInfo(const Decoder& decoder, int field) const {
    return dll_.CallFunc("c_APEDecompress_GetInfo", decoder.get(), field, 0, 0);
}

int32_t MACLibrary::GetData(const Decoder& decoder, void* destination, int32_t blocks) const {
    int delivered = 0;
    dll_.CallFunc("c_APEDecompress_GetData", decoder.get(), destination, blocks, &delivered);
    return std::clamp(delivered, 0, std::max(blocks, 0));  // never more than was asked
}

void MACLibrary::Seek(const Decoder& decoder, int64_t block) const {
    dll_.CallFunc("c_APEDecompress_Seek", decoder.get(), block);
}

}  // namespace engine
