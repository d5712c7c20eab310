// The kernel services the engine uses: files by handle, thread priority and
// the version query, on POSIX.
#pragma once

#include <cstdint>
#include <string>

namespace kernel {

using HANDLE = intptr_t;
constexpr HANDLE INVALID_HANDLE_VALUE = -1;

constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t GENERIC_WRITE = 0x40000000u;
constexpr uint32_t FILE_SHARE_READ = 1;
constexpr uint32_t FILE_SHARE_WRITE = 2;
constexpr uint32_t CREATE_NEW = 1, CREATE_ALWAYS = 2, OPEN_EXISTING = 3, OPEN_ALWAYS = 4, TRUNCATE_EXISTING = 5;
constexpr uint32_t FILE_BEGIN = 0, FILE_CURRENT = 1, FILE_END = 2;
constexpr uint32_t INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

// `path` is bytes as the file system holds them. Share modes are advisory on
// Linux and are accepted as given.
HANDLE CreateFileA(const char* path, uint32_t access, uint32_t shareMode, void* security,
                   uint32_t disposition, uint32_t flags, HANDLE templateFile);
bool ReadFile(HANDLE h, void* buffer, uint32_t bytes, uint32_t* bytesRead, void* overlapped);
uint32_t SetFilePointer(HANDLE h, int32_t distance, int32_t* distanceHigh, uint32_t method);
uint32_t GetFileSize(HANDLE h, uint32_t* sizeHigh);
bool CloseHandle(HANDLE h);

constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
// Best effort: without the privilege the priority quietly stays as it was.
bool SetThreadPriority(int priority);  // the calling thread

struct OSVERSIONINFO {
    uint32_t dwOSVersionInfoSize;  // 148
    uint32_t dwMajorVersion;
    uint32_t dwMinorVersion;
    uint32_t dwBuildNumber;
    uint32_t dwPlatformId;
    std::string szCSDVersion;      // on Linux: "Linux <kernel release>"
};
bool GetVersionExA(OSVERSIONINFO* info);

}  // namespace kernel
