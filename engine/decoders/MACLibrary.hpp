// The Monkey's Audio decoder library (libmellix-ape.so.1), bound by name the
// first time an APE file is opened. Without the library or one of its
// functions, opening fails with run-time error 1, "Export missing!", and
// nothing but APE files is affected.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ape/APEDecompress.h"

namespace engine {

class MACLibrary {
public:
    // The bound library; throws RuntimeError when it cannot be bound.
    static MACLibrary& Bound();

    struct Destroyer {
        void operator()(void* handle) const;
    };
    using Decoder = std::unique_ptr<void, Destroyer>;

    // An empty decoder when the library refuses the file.
    Decoder Create(const std::string& path) const;
    intptr_t GetInfo(const Decoder& decoder, int field) const;
    // The blocks delivered into `destination` (at most `blocks`), 0 at the end.
    int32_t GetData(const Decoder& decoder, void* destination, int32_t blocks) const;
    void Seek(const Decoder& decoder, int64_t block) const;

private:
    decltype(&c_APEDecompress_Create) create_ = nullptr;
    decltype(&c_APEDecompress_GetInfo) get_info_ = nullptr;
    decltype(&c_APEDecompress_GetData) get_data_ = nullptr;
    decltype(&c_APEDecompress_Seek) seek_ = nullptr;
    decltype(&c_APEDecompress_Destroy) destroy_ = nullptr;
};

// The address of an export of libmellix-ape.so.1, nullptr when the library or
// the export cannot be found. The library is looked for beside the engine
// first, then on the loader's search path.
void* FindMACExport(const char* name);

}  // namespace engine
