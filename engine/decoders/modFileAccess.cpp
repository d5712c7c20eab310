/*
 * Wraps the kernel's handle-based file calls for the decoders. A FileRecord carries the handle
 * together with its path, and FileClose resets both, so a record can be closed again or reused.
 * Positions and sizes are 32-bit.
 */
#include "engine/decoders/modFileAccess.hpp"

namespace engine {

FileRecord FileOpen(const std::string& path, uint32_t access, uint32_t shareMode, uint32_t disposition) {
    FileRecord file;
    // On failure the handle is INVALID_HANDLE_VALUE, but the path is still recorded.
    file.handle = kernel::CreateFileA(path.c_str(), access, shareMode, nullptr, disposition, 0, 0);
    file.path = path;
    return file;
}

void FileClose(FileRecord& file) {
    // Closing an already closed record only clears it again.
    if (file.handle != kernel::INVALID_HANDLE_VALUE) kernel::CloseHandle(file.handle);
    file.handle = kernel::INVALID_HANDLE_VALUE;
    file.path.clear();
}

bool FileReadable(const std::string& path) {
    FileRecord file = FileOpen(path, kernel::GENERIC_READ, kernel::FILE_SHARE_READ, kernel::OPEN_EXISTING);
    const bool readable = file.handle != kernel::INVALID_HANDLE_VALUE;
    FileClose(file);
    return readable;
}

int32_t FileSeek(const FileRecord& file, int32_t distance, uint32_t method) {
    // The new position from the start of the file, narrowed to 32 bits.
    return static_cast<int32_t>(kernel::SetFilePointer(file.handle, distance, nullptr, method));
}

int32_t FileTell(const FileRecord& file) { return FileSeek(file, 0, kernel::FILE_CURRENT); }

int32_t FileLength(const FileRecord& file) {
    return static_cast<int32_t>(kernel::GetFileSize(file.handle, nullptr));
}

// Compares the current position against the file size.
bool FileAtEnd(const FileRecord& file) { return FileTell(file) >= FileLength(file); }

int32_t FileRead(const FileRecord& file, void* destination, int32_t bytes) {
    if (file.handle == kernel::INVALID_HANDLE_VALUE) return 0;
    // A negative count, or a null destination for a positive count, fails before the kernel call
    // is made.
    if (bytes < 0 || (!destination && bytes > 0)) return -1;
    uint32_t read = 0;
    if (!kernel::ReadFile(file.handle, destination, static_cast<uint32_t>(bytes), &read, nullptr)) return -1;
    return static_cast<int32_t>(read);
}

}  // namespace engine
