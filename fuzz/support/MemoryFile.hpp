// A file that lives in memory and has a path: the parsers open files by name
// and read them through the kernel layer's handles, so a fuzz input is put in
// an anonymous memory file (memfd) and reached as /proc/self/fd/N. Every read,
// seek and size query goes through the same code as for a file on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

class MemoryFile {
public:
    MemoryFile();
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Replaces the file's contents with `bytes`; returns its path.
    const std::string& Hold(const uint8_t* bytes, size_t size);
    const std::string& Path() const { return path_; }

    // One file per process, reused for every input.
    static MemoryFile& Shared();

private:
    int fd_ = -1;
    std::string path_;
};

// Aborts at the end of a scope in which a descriptor was left open (or one
// not opened there was closed): the parsers own every handle they open.
class DescriptorCheck {
public:
    DescriptorCheck();
    ~DescriptorCheck();
    DescriptorCheck(const DescriptorCheck&) = delete;
    DescriptorCheck& operator=(const DescriptorCheck&) = delete;

private:
    int lowest_free_;
};

}  // namespace fuzz
