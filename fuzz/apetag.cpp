// The APE tag reader as a decoder calls it on a file (the footer at the end or
// before an ID3v1 tag, the size checked against the file, the items), and the
// item walk alone on the input with a claimed count and version. Every key
// and value must come out as UTF-8.
#include <cstring>

#include "engine/core/StreamTags.hpp"
#include "engine/tags/modAPETag.hpp"
#include "fuzz/support/Checks.hpp"
#include "fuzz/support/MemoryFile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        const std::string& path = fuzz::MemoryFile::Shared().Hold(data, size);
        fuzz::DescriptorCheck descriptors;
        auto tags = com::Make<engine::StreamTags>();
        engine::ReadAPETag(*tags, path);
        for (size_t i = 0; i < tags->Count(); ++i) {
            fuzz::RequireUtf8(tags->At(i).Name(), "tag name");
            fuzz::RequireUtf8(tags->At(i).Value(), "tag value");
        }
    }
    if (size < 8) return 0;
    uint32_t count = 0, version = 0;
    std::memcpy(&count, data, 4);
    std::memcpy(&version, data + 4, 4);
    for (const auto& item : engine::ParseAPETagItems(data + 8, size - 8, count, version)) {
        fuzz::RequireUtf8(item.key, "item key");
        fuzz::RequireUtf8(item.value, "item value");
    }
    return 0;
}
