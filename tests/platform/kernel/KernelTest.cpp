/*
 * Exercises a POSIX-backed layer that offers Win32-style file, version and thread-priority calls.
 * Handles are plain descriptor numbers, so tests cast them to int and inspect them with fcntl. The
 * KernelFiles fixture gives each test a temporary directory plus helpers to write a file, open it
 * for reading and read it back. The cases cover create dispositions, access modes and descriptor
 * flags, refusal of directories and FIFOs, reads and seeks at and beyond the edges, 64-bit
 * positions split into halves, rejection of handles the layer does not own, the version taken from
 * uname, and the mapping of priorities to nice values.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/kernel/Kernel.hpp"
#include "tests/support/TestMedia.hpp"

using namespace kernel;

namespace {

class KernelFiles : public ::testing::Test {
protected:
    std::string MakeFile(const std::string& name, const std::string& content) {
        std::string path = dir_.File(name);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    static HANDLE OpenRead(const std::string& path) {
        return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, 0);
    }
    // Rewinds before reading so an earlier position does not matter. Reads at most 64 bytes and
    // trims the string to the count actually read.
    static std::string ReadAll(HANDLE h) {
        std::string out(64, '\0');
        uint32_t got = 0;
        SetFilePointer(h, 0, nullptr, FILE_BEGIN);
        EXPECT_TRUE(ReadFile(h, out.data(), uint32_t(out.size()), &got, nullptr));
        out.resize(got);
        return out;
    }

    testmedia::TempDir dir_;
};

}  // namespace

TEST_F(KernelFiles, DispositionsCreateTruncateOrRefuse) {
    struct Case {
        const char* name;
        uint32_t disposition;
        uint32_t access;
        bool exists_before;
        bool opens;
        const char* content_after;  // nullptr: the file must not exist afterwards
    };
    const uint32_t rw = GENERIC_READ | GENERIC_WRITE;
    const Case cases[] = {
        {"create new, absent", CREATE_NEW, rw, false, true, ""},
        {"create new, present", CREATE_NEW, rw, true, false, "old"},
        {"create always, absent", CREATE_ALWAYS, rw, false, true, ""},
        {"create always, present", CREATE_ALWAYS, rw, true, true, ""},
        {"open existing, absent", OPEN_EXISTING, GENERIC_READ, false, false, nullptr},
        {"open existing, present", OPEN_EXISTING, GENERIC_READ, true, true, "old"},
        {"open always, absent", OPEN_ALWAYS, rw, false, true, ""},
        {"open always, present", OPEN_ALWAYS, rw, true, true, "old"},
        {"truncate existing, absent", TRUNCATE_EXISTING, rw, false, false, nullptr},
        {"truncate existing, present", TRUNCATE_EXISTING, rw, true, true, ""},
        {"truncate without write access", TRUNCATE_EXISTING, GENERIC_READ, true, false, "old"},
        {"unknown disposition 0", 0, GENERIC_READ, true, false, "old"},
        {"unknown disposition 6", 6, GENERIC_READ, true, false, "old"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own name (d1, d2, …), so a file one case creates cannot make a later
        // case's file exist beforehand.
        const std::string path = dir_.File("d" + std::to_string(++n));
        if (c.exists_before) MakeFile("d" + std::to_string(n), "old");
        HANDLE h = CreateFileA(path.c_str(), c.access, 0, nullptr, c.disposition, 0, 0);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        }
        // A null expectation means the failed open must not have created the file as a side
        // effect.
        if (!c.content_after) {
            EXPECT_FALSE(std::filesystem::exists(path));
        } else {
            const auto bytes = testmedia::ReadAll(path);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.content_after);
        }
    }
}

TEST_F(KernelFiles, AccessChoosesTheOpenModeAndHandlesCloseOnExec) {
    const std::string path = MakeFile("a", "abc");
    struct Case {
        uint32_t access;
        int mode;
    };
    // An access of 0 opens read-only. The layer also clears O_NONBLOCK and sets FD_CLOEXEC, so
    // children do not inherit the descriptor.
    for (auto c : {Case{GENERIC_READ, O_RDONLY}, Case{GENERIC_WRITE, O_WRONLY},
                   Case{GENERIC_READ | GENERIC_WRITE, O_RDWR}, Case{0, O_RDONLY}}) {
        HANDLE h = CreateFileA(path.c_str(), c.access, 0, nullptr, OPEN_EXISTING, 0, 0);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(::fcntl(int(h), F_GETFL) & O_ACCMODE, c.mode);
        EXPECT_EQ(::fcntl(int(h), F_GETFL) & O_NONBLOCK, 0) << "regular files read blocking";
        EXPECT_TRUE(::fcntl(int(h), F_GETFD) & FD_CLOEXEC);
        CloseHandle(h);
    }
}

TEST_F(KernelFiles, DirectoriesAndPipesAreRefusedWithoutBlocking) {
    EXPECT_EQ(OpenRead(dir_.path()), INVALID_HANDLE_VALUE);
    const std::string fifo = dir_.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A blocking open of a FIFO for reading waits for a writer, so without the refusal this test
    // would hang rather than fail.
    EXPECT_EQ(OpenRead(fifo), INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenRead(""), INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, 0), INVALID_HANDLE_VALUE);
}

TEST_F(KernelFiles, ReadsStopAtTheEnd) {
    HANDLE h = OpenRead(MakeFile("r", "0123456789"));
    char buf[8] = {};
    // Starting at 99 shows that the count is overwritten, not left as it was.
    uint32_t got = 99;
    EXPECT_TRUE(ReadFile(h, buf, 4, &got, nullptr));
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(SetFilePointer(h, 8, nullptr, FILE_BEGIN), 8u);
    // From position 8 only bytes 8 and 9 remain, so the count is 2, not the 8 requested.
    EXPECT_TRUE(ReadFile(h, buf, 8, &got, nullptr));
    EXPECT_EQ(got, 2u);
    EXPECT_TRUE(ReadFile(h, buf, 8, &got, nullptr)) << "reading at the end is no failure";
    EXPECT_EQ(got, 0u);
    // A zero-length read needs no buffer. A nonzero length with a null buffer is refused.
    EXPECT_TRUE(ReadFile(h, nullptr, 0, &got, nullptr));
    EXPECT_FALSE(ReadFile(h, nullptr, 4, &got, nullptr));
    CloseHandle(h);
}

TEST_F(KernelFiles, SeekFromEachOriginAndRefuseWhatCannotBe) {
    HANDLE h = OpenRead(MakeFile("s", "0123456789"));
    struct Step {
        int32_t distance;
        uint32_t method;
        uint32_t result;
    };
    // Positions carry over from step to step: 5, then 5 − 2 = 3, then 10 − 1 = 9, then 10 + 10 =
    // 20. The move by −21 would reach −1, so it is refused and the position stays at 20. The last
    // step would make INT32_MAX + 1 = 2^31, which the low half cannot hold as a signed offset.
    const Step steps[] = {
        {5, FILE_BEGIN, 5},
        {-2, FILE_CURRENT, 3},
        {0, FILE_CURRENT, 3},
        {-1, FILE_END, 9},
        {10, FILE_END, 20},                             // past the end is allowed
        {-21, FILE_CURRENT, INVALID_SET_FILE_POINTER},  // before the start is not
        {0, FILE_CURRENT, 20},                          // and leaves the position alone
        {-1, FILE_BEGIN, INVALID_SET_FILE_POINTER},
        {0, 3, INVALID_SET_FILE_POINTER},  // no such method
        {INT32_MAX, FILE_BEGIN, uint32_t(INT32_MAX)},
        {1, FILE_CURRENT, INVALID_SET_FILE_POINTER},  // a Long cannot hold 2^31
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.distance) + " from " + std::to_string(s.method));
        EXPECT_EQ(SetFilePointer(h, s.distance, nullptr, s.method), s.result);
    }
    // With a high half, the distance is high·2^32 + low: here 1·2^32 + 16. The return value gives
    // the low 16, and the high half is written back.
    int32_t high = 1;  // 4 GiB + 16: the high half carries the rest
    EXPECT_EQ(SetFilePointer(h, 16, &high, FILE_BEGIN), 16u);
    EXPECT_EQ(high, 1);
    high = 0;
    EXPECT_EQ(SetFilePointer(h, 0, &high, FILE_CURRENT), 16u);
    EXPECT_EQ(high, 1);
    CloseHandle(h);
}

TEST_F(KernelFiles, SizeOfAFile) {
    HANDLE h = OpenRead(MakeFile("z", "0123456789"));
    // The preset 7 checks that the high half is overwritten with 0. A null high pointer is also
    // accepted.
    uint32_t high = 7;
    EXPECT_EQ(GetFileSize(h, &high), 10u);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(GetFileSize(h, nullptr), 10u);
    CloseHandle(h);
}

TEST_F(KernelFiles, InvalidStaleAndForeignHandlesAreRefused) {
    const std::string path = MakeFile("h", "abc");
    HANDLE h = OpenRead(path);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(h));
    // open returns the lowest free descriptor, so foreign usually takes the number h just gave up.
    // The layer must still refuse it as a stale handle.
    int foreign = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(foreign, 0);
    char buf[4];
    uint32_t got = 5;
    // Every call fails for each of these, and ReadFile clears the count even when it fails.
    for (HANDLE bad : {INVALID_HANDLE_VALUE, h, HANDLE(foreign), HANDLE(1) << 40}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ReadFile(bad, buf, 4, &got, nullptr));
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(SetFilePointer(bad, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
        EXPECT_EQ(GetFileSize(bad, nullptr), INVALID_FILE_SIZE);
        EXPECT_FALSE(CloseHandle(bad));
    }
    // CloseHandle on the foreign descriptor must not have closed it.
    EXPECT_EQ(::read(foreign, buf, 3), 3) << "a descriptor this layer did not open stays open";
    ::close(foreign);
}

TEST(KernelVersion, ReportsTheKernelRelease) {
    utsname names{};
    ASSERT_EQ(::uname(&names), 0);
    OSVERSIONINFO info{};
    // The structure size must be filled in. A size of 0 is refused, as is a null pointer.
    info.dwOSVersionInfoSize = 148;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_LINUX);
    EXPECT_EQ(info.szCSDVersion, std::string("Linux ") + names.release);
    const std::string dotted = std::to_string(info.dwMajorVersion) + "." +
                               std::to_string(info.dwMinorVersion) + "." + std::to_string(info.dwBuildNumber);
    // rfind at position 0 is a prefix test: the release string must start with major.minor.build.
    EXPECT_EQ(std::string(names.release).rfind(dotted, 0), 0u) << names.release << " vs " << dotted;

    OSVERSIONINFO wrong{};
    wrong.dwOSVersionInfoSize = 0;
    EXPECT_FALSE(GetVersionExA(&wrong));
    EXPECT_FALSE(GetVersionExA(nullptr));
}

TEST(KernelThread, PriorityMapsToNiceValues) {
    struct Case {
        int priority, nice;
    };
    // Out-of-range priorities clamp to the ends of the nice range, −20 and 19.
    for (auto c : {Case{THREAD_PRIORITY_IDLE, 19}, Case{THREAD_PRIORITY_LOWEST, 10},
                   Case{THREAD_PRIORITY_BELOW_NORMAL, 5}, Case{THREAD_PRIORITY_NORMAL, 0},
                   Case{THREAD_PRIORITY_ABOVE_NORMAL, -5}, Case{THREAD_PRIORITY_HIGHEST, -10},
                   Case{THREAD_PRIORITY_TIME_CRITICAL, -20}, Case{100, -20}, Case{-100, 19}})
        EXPECT_EQ(NiceOfPriority(c.priority), c.nice) << c.priority;
}

// Runs on a throwaway thread because, on Linux, getpriority with a thread id reads that thread's
// own nice value. Nice 19 cannot be undone without privilege, so setting it on the main thread
// would leave it there for later tests.
TEST(KernelThread, RaisingIsBestEffortAndOnlyTouchesTheCallingThread) {
    const int before_main = ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
    std::thread([] {
        const auto tid = id_t(::syscall(SYS_gettid));
        const int before = ::getpriority(PRIO_PROCESS, tid);
        // Lowering nice below its current value needs privilege, so either outcome is acceptable,
        // as long as a refusal leaves the value unchanged.
        if (SetThreadPriority(THREAD_PRIORITY_HIGHEST))
            EXPECT_EQ(::getpriority(PRIO_PROCESS, tid), -10);
        else
            EXPECT_EQ(::getpriority(PRIO_PROCESS, tid), before) << "refused: the priority stays";
        EXPECT_TRUE(SetThreadPriority(THREAD_PRIORITY_IDLE)) << "lowering needs no privilege";
        EXPECT_EQ(::getpriority(PRIO_PROCESS, tid), 19);
    }).join();
    // The main thread's nice value must not have changed.
    EXPECT_EQ(::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid))), before_main);
}
