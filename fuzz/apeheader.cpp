// The APE library's header check as it runs before the demuxer sees a file:
// leading ID3v2 tags skipped, then the header's frame count, seek table and
// seek positions held against the file's size.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "fuzz/support/MemoryFile.hpp"
#include "platform/ape/HeaderCheck.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = fuzz::MemoryFile::Shared().Hold(data, size);
    fuzz::DescriptorCheck descriptors;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::abort();
    apelib::HeaderFitsFile(fd, int64_t(size));
    ::close(fd);
    return 0;
}
