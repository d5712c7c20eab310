// The Monkey's Audio decoder library (libmellix-ape.so.1), loaded by name the
// first time an APE file is opened and called through the library caller.
// Without the library or one of its functions, opening throws
// dll::ExportMissing (1, "Export missing!"), and only APE files are refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ape/APEDecompress.h"
#include "platform/dll/clsDLL.hpp"

namespace engine {

class MACLibrary {
public:
    // The library, loaded on the first call (again on later calls while it
    // cannot be found): beside the engine first, then on the loader's path.
    // Throws dll::ExportMissing while it cannot be loaded.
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
    dll::clsDLL dll_;
};

}  // namespace engine
