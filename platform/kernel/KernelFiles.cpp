// Files by handle on POSIX descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <unordered_set>

#include "platform/kernel/Kernel.hpp"

namespace kernel {

namespace {

// The descriptors this layer opened. A stale or foreign number is refused
// instead of reading or closing a descriptor that belongs to someone else.
class HandleTable {
public:
    static HandleTable& Instance() {
        static auto* table = new HandleTable;  // never destroyed: usable at exit
        return *table;
    }
    void Add(int fd) {
        std::lock_guard lock(mutex_);
        fds_.insert(fd);
    }
    // Values outside 0..INT32_MAX cannot have been added. They are refused before the narrowing
    // cast to int, which could otherwise map a large handle onto a number in the table.
    bool Contains(HANDLE h) {
        if (h < 0 || h > INT32_MAX) return false;
        std::lock_guard lock(mutex_);
        return fds_.count(int(h)) != 0;
    }
    // Reports whether the number was registered, so a second CloseHandle on the same handle fails.
    bool Remove(HANDLE h) {
        if (h < 0 || h > INT32_MAX) return false;
        std::lock_guard lock(mutex_);
        return fds_.erase(int(h)) != 0;
    }

private:
    std::mutex mutex_;
    std::unordered_set<int> fds_;
};

bool OpenFlags(uint32_t access, uint32_t disposition, int* flags) {
    // Read and write give O_RDWR, write alone O_WRONLY, and anything else, even no access bits,
    // O_RDONLY. An unknown disposition refuses the open.
    const bool read = access & GENERIC_READ, write = access & GENERIC_WRITE;
    *flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    *flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    switch (disposition) {
        case CREATE_NEW:
            *flags |= O_CREAT | O_EXCL;
            return true;
        case CREATE_ALWAYS:
            *flags |= O_CREAT | O_TRUNC;
            return true;
        case OPEN_EXISTING:
            return true;
        case OPEN_ALWAYS:
            *flags |= O_CREAT;
            return true;
        case TRUNCATE_EXISTING:
            if (!write) return false;  // truncating needs write access
            *flags |= O_TRUNC;
            return true;
        default:
            return false;
    }
}

// The end of the file: the size of a regular file, the seek end of a device.
bool EndOf(int fd, int64_t* end) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    if (S_ISREG(st.st_mode)) {
        *end = st.st_size;
        return true;
    }
    // A device's end comes from seeking there. The current offset is saved and put back, so the
    // caller's position survives the query.
    off_t here = ::lseek(fd, 0, SEEK_CUR);
    off_t last = ::lseek(fd, 0, SEEK_END);
    if (here < 0 || last < 0) return false;
    ::lseek(fd, here, SEEK_SET);
    *end = last;
    return true;
}

}  // namespace

HANDLE CreateFileA(const char* path, uint32_t access, uint32_t /*shareMode*/, void* /*security*/,
                   uint32_t disposition, uint32_t /*flags*/, HANDLE /*templateFile*/) {
    int flags = 0;
    // Share mode, security, flags and template are ignored; new files get mode 0666 before the
    // process umask.
    if (!path || !*path || !OpenFlags(access, disposition, &flags)) return INVALID_HANDLE_VALUE;
    // Non-blocking open: a FIFO must not hang us before it can be refused.
    int fd = ::open(path, flags, 0666);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    struct stat st {};
    // The type is checked on the opened descriptor itself, so it is the type of what was actually
    // opened.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    // Regular files return to blocking reads; character and block devices stay non-blocking.
    if (S_ISREG(st.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    HandleTable::Instance().Add(fd);
    return fd;
}

bool ReadFile(HANDLE h, void* buffer, uint32_t bytes, uint32_t* bytesRead, void* /*overlapped*/) {
    if (bytesRead) *bytesRead = 0;
    // A null buffer is allowed only with zero bytes, which succeeds having read nothing.
    if (!HandleTable::Instance().Contains(h) || (!buffer && bytes)) return false;
    auto* out = static_cast<unsigned char*>(buffer);
    uint32_t done = 0;
    // read may return fewer bytes than asked. EINTR retries, end of file stops with success and a
    // short count, and an error still reports what arrived. n never exceeds bytes - done, so done
    // fits uint32_t.
    while (done < bytes) {
        ssize_t n = ::read(int(h), out + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (bytesRead) *bytesRead = done;
            return false;
        }
        if (n == 0) break;  // end of file
        done += uint32_t(n);
    }
    if (bytesRead) *bytesRead = done;
    return true;
}

uint32_t SetFilePointer(HANDLE h, int32_t distance, int32_t* distanceHigh, uint32_t method) {
    if (!HandleTable::Instance().Contains(h)) return INVALID_SET_FILE_POINTER;
    const int fd = int(h);
    int64_t move = distance;
    // The halves form one signed 64-bit move: high 1 and low 0 move 4294967296; high -1 and low
    // 0xFFFFFFFF move -1. Without a high half, distance is sign-extended.
    if (distanceHigh) move = int64_t((uint64_t(uint32_t(*distanceHigh)) << 32) | uint32_t(distance));
    int64_t base = 0;
    switch (method) {
        case FILE_BEGIN:
            break;
        case FILE_CURRENT:
            base = ::lseek(fd, 0, SEEK_CUR);
            if (base < 0) return INVALID_SET_FILE_POINTER;
            break;
        case FILE_END:
            if (!EndOf(fd, &base)) return INVALID_SET_FILE_POINTER;
            break;
        default:
            return INVALID_SET_FILE_POINTER;
    }
    // base is never negative here, so only a positive move can overflow.
    if ((move > 0 && base > INT64_MAX - move)) return INVALID_SET_FILE_POINTER;
    const int64_t target = base + move;
    if (target < 0) return INVALID_SET_FILE_POINTER;
    // A caller without a high half receives only 32 bits, so larger targets are refused rather
    // than returned truncated.
    if (!distanceHigh && target > INT32_MAX) return INVALID_SET_FILE_POINTER;
    if (::lseek(fd, off_t(target), SEEK_SET) < 0) return INVALID_SET_FILE_POINTER;
    // Example: a target of 4294967306 writes high 1 and returns low 10.
    if (distanceHigh) *distanceHigh = int32_t(uint64_t(target) >> 32);
    return uint32_t(uint64_t(target));
}

uint32_t GetFileSize(HANDLE h, uint32_t* sizeHigh) {
    int64_t end = 0;
    if (!HandleTable::Instance().Contains(h) || !EndOf(int(h), &end)) return INVALID_FILE_SIZE;
    // Example: a 5 GiB file (0x140000000) gives high 1 and low 0x40000000.
    if (sizeHigh) *sizeHigh = uint32_t(uint64_t(end) >> 32);
    return uint32_t(uint64_t(end));
}

bool CloseHandle(HANDLE h) {
    // The number leaves the table before the close. Closing first would let another thread's open
    // reuse and register the number, and this Remove would then erase that new entry.
    if (!HandleTable::Instance().Remove(h)) return false;
    ::close(int(h));  // Linux frees the descriptor even when close reports an error
    return true;
}

}  // namespace kernel
