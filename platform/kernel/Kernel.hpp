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
// Linux and are accepted as given; flags are ignored. Directories, pipes and
// sockets are refused (a pipe would block the reader); device files open
// non-blocking, as CD drives need. The handle is the file descriptor, opened
// close-on-exec.
HANDLE CreateFileA(const char* path, uint32_t access, uint32_t shareMode, void* security,
                   uint32_t disposition, uint32_t flags, HANDLE templateFile);
// Reads until `bytes` or the end of the file; at the end *bytesRead is 0 and
// the call succeeds. Only handles made by CreateFileA are accepted.
bool ReadFile(HANDLE h, void* buffer, uint32_t bytes, uint32_t* bytesRead, void* overlapped);
// Without distanceHigh the distance is a signed 32-bit value and the new
// position must stay within 0..2^31-1 (the engine keeps positions in a signed
// Long); with it, the two form a 64-bit distance and *distanceHigh receives the
// high half of the new position. Returns the low 32 bits of the new position,
// or INVALID_SET_FILE_POINTER with the position unchanged.
uint32_t SetFilePointer(HANDLE h, int32_t distance, int32_t* distanceHigh, uint32_t method);
// The low 32 bits of the size (*sizeHigh the high ones); INVALID_FILE_SIZE on failure.
uint32_t GetFileSize(HANDLE h, uint32_t* sizeHigh);
bool CloseHandle(HANDLE h);
constexpr uint32_t INVALID_FILE_SIZE = 0xFFFFFFFFu;

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
// Best effort: sets the nice value of the calling thread (HIGHEST = -10,
// each step 5, IDLE = 19, TIME_CRITICAL = -20). Without the privilege the
// priority quietly stays as it was and the result is false.
bool SetThreadPriority(int priority);  // the calling thread
// The nice value SetThreadPriority uses for a priority.
int NiceOfPriority(int priority);

struct OSVERSIONINFO {
    uint32_t dwOSVersionInfoSize;  // 148
    uint32_t dwMajorVersion;
    uint32_t dwMinorVersion;
    uint32_t dwBuildNumber;
    uint32_t dwPlatformId;
    std::string szCSDVersion;      // on Linux: "Linux <kernel release>"
};
// Our platform identifier: not one of the Windows values (0 to 2), so code
// that tests for a Windows version can tell Linux apart.
constexpr uint32_t VER_PLATFORM_LINUX = 0x4C58;  // "LX"
// Fills the version from the kernel release ("6.8.0-45-generic" gives 6, 8,
// build 0). The size field must be 148 or 156 on entry, as on Windows.
bool GetVersionExA(OSVERSIONINFO* info);

}  // namespace kernel
