// The ASF header reader of the Windows Media library, in memory and through a
// file as the sync reader opens one, and every attribute turned into tag text
// as the decoder does.
#include <fcntl.h>
#include <unistd.h>

#include "engine/core/BstrText.hpp"
#include "engine/decoders/WMAttributeText.hpp"
#include "fuzz/support/MemoryFile.hpp"
#include "platform/wmf/AsfHeader.hpp"

namespace {

void Texts(const wmf::AsfHeader& header) {
    for (const auto& attribute : header.attributes) {
        std::u16string name = attribute.name;  // SysAllocString wants the NUL
        mellix::BSTR b = mellix::SysAllocString(name.c_str());
        engine::FromBstr(b);
        mellix::SysFreeString(b);
        engine::AttributeText(attribute.type, attribute.value.data(), attribute.value.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    wmf::AsfHeader in_memory;
    if (wmf::ParseAsfHeader(data, size, in_memory)) Texts(in_memory);

    const std::string& path = fuzz::MemoryFile::Shared().Hold(data, size);
    fuzz::DescriptorCheck descriptors;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::abort();
    wmf::AsfHeader from_file;
    if (wmf::ReadAsfHeader(fd, from_file) == mellix::S_OK) Texts(from_file);
    ::close(fd);
    return 0;
}
