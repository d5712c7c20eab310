// Files by handle for the decoders: one record holds the handle and its path.
#pragma once

#include <cstdint>
#include <string>

#include "platform/kernel/Kernel.hpp"

namespace engine {

struct FileRecord {
    kernel::HANDLE handle = kernel::INVALID_HANDLE_VALUE;
    std::string path;
};

FileRecord FileOpen(const std::string& path, uint32_t access, uint32_t shareMode, uint32_t disposition);
void FileClose(FileRecord& file);
bool FileReadable(const std::string& path);
int32_t FileSeek(const FileRecord& file, int32_t distance, uint32_t method);  // 0 start, 1 current
int32_t FileTell(const FileRecord& file);
int32_t FileLength(const FileRecord& file);
bool FileAtEnd(const FileRecord& file);
// 0 when the handle is -1; the bytes read; -1 when the read fails.
int32_t FileRead(const FileRecord& file, void* destination, int32_t bytes);

}  // namespace engine
