/*
 * Each fuzz input goes into one anonymous memory file that is reused for every input. Hold
 * truncates it and then writes the whole input with pwrite at explicit offsets, so the shared
 * descriptor's own offset never moves. DescriptorCheck finds the lowest free descriptor number
 * when it is built and again when it is destroyed, and aborts if the two differ.
 */
#include "fuzz/support/MemoryFile.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

MemoryFile::MemoryFile() {
    fd_ = ::memfd_create("fuzz-input", MFD_CLOEXEC);
    if (fd_ < 0) {
        std::perror("memfd_create");
        std::abort();  // without it no input can reach a parser
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
}

const std::string& MemoryFile::Hold(const uint8_t* bytes, size_t size) {
    // Truncating first drops the tail of a longer previous input.
    if (::ftruncate(fd_, 0) != 0) std::abort();
    size_t done = 0;
    while (done < size) {
        // pwrite may write less than asked, so the loop resumes at the count written; a result of
        // 0 or -1 aborts.
        ssize_t n = ::pwrite(fd_, bytes + done, size - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    return path_;
}

namespace {

int LowestFreeDescriptor() {
    // dup takes the lowest unused number, and closing it at once leaves the table as it was; the
    // result is -1 when descriptor 0 is not open.
    const int fd = ::dup(0);
    if (fd >= 0) ::close(fd);
    return fd;
}

}  // namespace

DescriptorCheck::DescriptorCheck() : lowest_free_(LowestFreeDescriptor()) {}

DescriptorCheck::~DescriptorCheck() {
    const int now = LowestFreeDescriptor();
    if (now != lowest_free_) {
        std::fprintf(stderr, "descriptor leak: the lowest free descriptor was %d and is %d\n", lowest_free_,
                     now);
        std::abort();
    }
}

MemoryFile& MemoryFile::Shared() {
    static MemoryFile file;
    return file;
}

}  // namespace fuzz
