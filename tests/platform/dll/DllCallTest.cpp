/*
 * Drives clsDLL against the system's C and math libraries. Each test loads a library by name,
 * calls exports through CallFunc or CallPointer with Arg values, and checks the raw intptr_t
 * result against what the function is known to return. The table test covers many argument kinds:
 * none, pointers, signed and unsigned 32-bit, 64-bit, doubles, floats and seven mixed. Other tests
 * cover the vector, array, span and separate-argument forms, failed loads and missing exports, the
 * convention flag, moving, and a local twenty-argument function that checks argument order.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dll/clsDLL.hpp"
#include "tests/support/TestMedia.hpp"

using dll::Arg;
using dll::clsDLL;

namespace {

// Sets the convention flag only after loading, because LoadDLL clears it (see the test further
// down). A failed load still returns the unloaded object, so later calls on it throw
// ExportMissing.
clsDLL Load(const char* name) {
    clsDLL lib;
    EXPECT_TRUE(lib.LoadDLL(name)) << lib.LoadError();
    lib.IsCDECL(true);
    return lib;
}

// Ten integers and ten doubles, interleaved: more than the registers hold, so
// the later ones travel on the stack. Each argument weighs differently.
extern "C" long WeighTwenty(long a0, double d0, long a1, double d1, long a2, double d2, long a3, double d3,
                            long a4, double d4, long a5, double d5, long a6, double d6, long a7, double d7,
                            long a8, double d8, long a9, double d9) {
    const long ints[] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9};
    const double reals[] = {d0, d1, d2, d3, d4, d5, d6, d7, d8, d9};
    long sum = 0;
    // Each position weighs differently, so a swapped or shifted argument changes the sum. For
    // example, a0 counts once and a9 ten times, and d0 = 0.5 adds 500 * 11 = 5500.
    for (int i = 0; i < 10; ++i) sum += ints[i] * (i + 1) + long(reals[i] * 1000) * (i + 11);
    return sum;
}

}  // namespace

TEST(DllCall, CallsIntoLibcAndLibmGiveTheirResults) {
    // A numeric service address for the seven-argument call; no network is involved.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(8080);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getnameinfo and strfromd write into these buffers inside the loop. They are checked after
    // it, since the table holds only return values.
    char host[64] = {}, service[16] = {};
    char text[32] = {};
    const char* hello = "hello";
    const char* big = "123456789012";

    // Int32 marks functions that return int: only the low 32 bits of the raw result are
    // meaningful, so the result is narrowed before comparing. Whole compares the full intptr_t.
    enum class Width { Int32, Whole };
    struct Case {
        const char* what;
        const char* library;
        const char* function;
        std::vector<Arg> args;
        Width width;
        intptr_t expected;
    };
    // The sign rows check widening: int32_t -7 must reach labs as -7 and give 7, while uint32_t
    // 0xFFFFFFFF must reach it as 4294967295, not -1, and come back unchanged.
    const Case cases[] = {
        {"no argument", "libc.so.6", "getpid", {}, Width::Int32, getpid()},
        {"one argument, negative int", "libc.so.6", "abs", {-5}, Width::Int32, 5},
        {"one pointer argument", "libc.so.6", "strlen", {hello}, Width::Whole, 5},
        {"signed values are sign-extended", "libc.so.6", "labs", {int32_t{-7}}, Width::Whole, 7},
        {"unsigned values are zero-extended",
         "libc.so.6",
         "labs",
         {uint32_t{0xFFFFFFFFu}},
         Width::Whole,
         intptr_t{0xFFFFFFFF}},
        {"64-bit argument and result",
         "libc.so.6",
         "labs",
         {int64_t{-(int64_t{1} << 40)}},
         Width::Whole,
         intptr_t{1} << 40},
        {"64-bit result", "libc.so.6", "strtoll", {big, nullptr, 10}, Width::Whole, 123456789012},
        {"pointer result",
         "libc.so.6",
         "strchr",
         {hello, int('l')},
         Width::Whole,
         reinterpret_cast<intptr_t>(hello + 2)},
        {"double argument, half away from zero", "libm.so.6", "lround", {2.5}, Width::Whole, 3},
        {"double argument, half to even", "libm.so.6", "lrint", {2.5}, Width::Whole, 2},
        {"negative double argument", "libm.so.6", "lround", {-1234.5}, Width::Whole, -1235},
        {"float travels as double", "libm.so.6", "lround", {2.75f}, Width::Whole, 3},
        {"integers and a double mixed",
         "libc.so.6",
         "strfromd",
         {text, sizeof text, "%.2f", 3.14159},
         Width::Int32,
         4},
        {"seven arguments",
         "libc.so.6",
         "getnameinfo",
         {&address, socklen_t{sizeof address}, host, socklen_t{sizeof host}, service,
          socklen_t{sizeof service}, NI_NUMERICHOST | NI_NUMERICSERV},
         Width::Int32,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clsDLL lib = Load(c.library);
        intptr_t result = lib.CallFunc(c.function, c.args);
        // Without this narrowing, garbage in the upper half of an int result would fail cases such
        // as getpid or abs.
        if (c.width == Width::Int32) result = static_cast<int32_t>(result);
        EXPECT_EQ(result, c.expected);
    }
    // strfromd formats 3.14159 with "%.2f" as "3.14", four characters, which matches that case's
    // result of 4.
    EXPECT_STREQ(text, "3.14");
    EXPECT_STREQ(host, "127.0.0.1");
    EXPECT_STREQ(service, "8080");
}

TEST(DllCall, AnArrayOfArgumentsActsAsTheSameArgumentsGivenSeparately) {
    clsDLL libc = Load("libc.so.6");
    const char* number = "ff";
    std::vector<Arg> list{number, nullptr, 16};
    std::array<Arg, 3> fixed{number, nullptr, 16};
    // strtol("ff", nullptr, 16) is 255, and each call form must deliver the same three arguments.
    EXPECT_EQ(libc.CallFunc("strtol", number, nullptr, 16), 255);
    EXPECT_EQ(libc.CallFunc("strtol", list), 255);
    EXPECT_EQ(libc.CallFunc("strtol", fixed), 255);
    EXPECT_EQ(libc.CallFunc("strtol", std::span<const Arg>(list)), 255);
}

TEST(DllCall, AFileOpenedThroughTheCallerIsARealFile) {
    testmedia::TempDir dir;
    std::string path = dir.File("x.txt");
    clsDLL libc = Load("libc.so.6");
    // The FILE* comes back as an integer and is handed back unchanged to fputs and fclose. fclose
    // returns int, so its result is narrowed.
    intptr_t file = libc.CallFunc("fopen", path.c_str(), "wb");
    ASSERT_NE(file, 0);
    EXPECT_EQ(libc.CallFunc("fputs", "abc", file) >= 0, true);
    EXPECT_EQ(static_cast<int32_t>(libc.CallFunc("fclose", file)), 0);
    FILE* check = std::fopen(path.c_str(), "rb");
    ASSERT_NE(check, nullptr);
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, check), 3u);
    std::fclose(check);
    EXPECT_STREQ(buf, "abc");
}

TEST(DllCall, BothConventionFlagsMakeTheSameCallHere) {
    clsDLL libc = Load("libc.so.6");
    // On this platform both flag values must give the same results for the same calls.
    for (bool cdecl : {true, false}) {
        libc.IsCDECL(cdecl);
        EXPECT_EQ(static_cast<int32_t>(libc.CallFunc("abs", -42)), 42);
        EXPECT_EQ(libc.CallFunc("strlen", "four"), 4);
    }
}

TEST(DllCall, AMissingExportRaisesErrorOneAndCallsNothing) {
    clsDLL libc = Load("libc.so.6");
    try {
        // The missing export throws before anything is called, so these arguments are never used.
        libc.CallFunc("no_such_export_here", 1, 2, 3);
        FAIL() << "the call went through";
    } catch (const dll::ExportMissing& e) {
        EXPECT_EQ(e.number(), 1);
        EXPECT_STREQ(e.what(), "Export missing!");
        EXPECT_EQ(e.exportName(), "no_such_export_here");
    }
    // Export reports a missing name as nullptr instead of throwing.
    EXPECT_EQ(libc.Export("no_such_export_here"), nullptr);
    EXPECT_NE(libc.Export("strlen"), nullptr);
}

TEST(DllCall, AMissingLibraryLoadsNothingAndEveryCallIsAMissingExport) {
    clsDLL lib;
    EXPECT_FALSE(lib.LoadDLL("libno-such-library.so.9"));
    EXPECT_FALSE(lib.Loaded());
    EXPECT_FALSE(lib.LoadError().empty());
    EXPECT_THROW(lib.CallFunc("strlen", "x"), dll::ExportMissing);
    clsDLL never_loaded;
    EXPECT_THROW(never_loaded.CallFunc("strlen", "x"), dll::ExportMissing);
}

TEST(DllCall, LoadingResetsTheConventionFlagAndReplacesTheLibrary) {
    clsDLL lib;
    lib.IsCDECL(true);
    ASSERT_TRUE(lib.LoadDLL("libm.so.6"));
    // LoadDLL cleared the flag that was set to true before the load.
    EXPECT_FALSE(lib.IsCDECL());
    EXPECT_NE(lib.Export("lround"), nullptr);
    ASSERT_TRUE(lib.LoadDLL("libc.so.6"));
    // Loading libc replaced libm rather than adding to it.
    EXPECT_EQ(lib.Export("lround"), nullptr);  // libm's own export is gone with it
    lib.UnloadDLL();
    EXPECT_FALSE(lib.Loaded());
    lib.UnloadDLL();  // a second unload is harmless
}

TEST(DllCall, MovingPassesTheLibraryOn) {
    clsDLL first = Load("libc.so.6");
    clsDLL second(std::move(first));
    // The moved-from object reports that nothing is loaded.
    EXPECT_FALSE(first.Loaded());  // NOLINT(bugprone-use-after-move): moved-from state is defined
    EXPECT_TRUE(second.Loaded());
    EXPECT_EQ(second.CallFunc("strlen", "abc"), 3);
}

TEST(DllCall, CallsByAddressAndANullAddressCallsNothing) {
    clsDLL libc = Load("libc.so.6");
    std::vector<Arg> args{"seven77"};
    EXPECT_EQ(clsDLL::CallPointer(libc.Export("strlen"), args), 7);
    // A null address returns 0 without making a call.
    EXPECT_EQ(clsDLL::CallPointer(nullptr, args), 0);
}

TEST(DllCall, LongListsOfMixedArgumentsArriveInOrder) {
    std::vector<Arg> args;
    long expected = 0;
    // The arguments are integers -1, -4, …, -28 interleaved with doubles 0.5 … 9.5. The expected
    // value uses WeighTwenty's formula: for i = 0 it is -1 * 1 + 500 * 11 = 5499.
    for (int i = 0; i < 10; ++i) {
        args.emplace_back(long(-3 * i - 1));
        args.emplace_back(0.5 + i);
        expected += long(-3 * i - 1) * (i + 1) + long((0.5 + i) * 1000) * (i + 11);
    }
    EXPECT_EQ(clsDLL::CallPointer(reinterpret_cast<const void*>(&WeighTwenty), args), expected);
}
