// The ID3 readers on one file: the tags a decoder publishes (ID3v2 of every
// version with its SEEK chain, else ID3v1), the ID3v1 tag on its own, and
// where the leading tags end.
#include "engine/core/StreamTags.hpp"
#include "engine/tags/modID3Tags.hpp"
#include "fuzz/support/MemoryFile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = fuzz::MemoryFile::Shared().Hold(data, size);
    fuzz::DescriptorCheck descriptors;
    auto tags = com::Make<engine::StreamTags>();
    engine::LoadID3Tags(path, *tags);
    engine::ID3TagInfo info;
    engine::ReadID3v1Tag(path, info);
    engine::FileRecord file =
        engine::FileOpen(path, kernel::GENERIC_READ, kernel::FILE_SHARE_READ, kernel::OPEN_EXISTING);
    engine::LeadingID3v2End(file);
    engine::FileClose(file);
    return 0;
}
