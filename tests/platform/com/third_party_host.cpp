// A host written against nothing but the public headers (mellix/*.h): it
// finds libmellix.so at run time, creates cPlayer, listens to its events
// with mellix::PlayerEvents and calls it through its function table and by
// name through IDispatch.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mellix/com.h"
#include "mellix/events.h"
#include "mellix/mellix.h"

namespace {

using namespace mellix;
namespace fs = std::filesystem;

// Keeps errors and counts stops; every other handler stays as PlayerEvents defines it.
struct Recorder : PlayerEvents {
    struct Error {
        int32_t num;
        std::string text;
    };
    void OnError(int32_t num, const char* text) override { errors.push_back({num, text}); }
    void OnStoped() override { ++stops; }
    std::vector<Error> errors;
    int stops = 0;
};

// Returns an added reference, or nullptr if the query fails; the caller releases it.
template <class I>
I* Query(IUnknown* object) {
    I* p = nullptr;
    return SUCCEEDED(object->QueryInterface(I::iid, reinterpret_cast<void**>(&p))) ? p : nullptr;
}

// What every host does with a fresh player; `can_unload` is the library's.
void DrivePlayer(_cPlayer* player, PFN_DllCanUnloadNow can_unload) {
    IDispatch* dispatch = Query<IDispatch>(player);
    ASSERT_NE(dispatch, nullptr);
    IConnectionPointContainer* container = Query<IConnectionPointContainer>(player);
    ASSERT_NE(container, nullptr);
    // The container only has to exist; Advise below looks it up on its own.
    container->Release();

    Recorder events;
    ASSERT_EQ(events.Advise(player), S_OK);
    // _cPlayerHost is optional; when it is present, the device is set to "null" before Init.
    if (_cPlayerHost* host = Query<_cPlayerHost>(player)) {
        BSTR null_device = BstrFromUtf8("null");
        EXPECT_EQ(host->SetDevice(null_device), S_OK);
        SysFreeString(null_device);
        host->Release();
    }
    int32_t result = -1;
    ASSERT_EQ(player->Init(&result), S_OK);
    // While the player is alive, the library must refuse to unload.
    EXPECT_EQ(can_unload(), S_FALSE);

    // Through the function table.
    BSTR name = BstrFromUtf8("x.flac");
    result = -1;
    ASSERT_EQ(player->OpenFile(name, &result), S_OK);
    // The 4 returned here matches the error event recorded below.
    EXPECT_EQ(result, 4);
    ASSERT_EQ(events.errors.size(), 1u);
    EXPECT_EQ(events.errors[0].num, 4);
    EXPECT_EQ(events.errors[0].text, "Format not support.");

    // By name through IDispatch.
    std::u16string member = u"openfile";
    char16_t* names[] = {member.data()};
    DISPID id = DISPID_UNKNOWN;
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BSTR;
    // arg borrows name without copying it, so arg is never passed to VariantClear; name is freed
    // once, after Invoke.
    arg.bstrVal = name;
    DISPPARAMS params{&arg, nullptr, 1, 0};
    VARIANT ret;
    VariantInit(&ret);
    EXCEPINFO excep{};
    uint32_t arg_err = 0;
    ASSERT_EQ(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &ret, &excep, &arg_err), S_OK);
    EXPECT_EQ(ret.vt, VT_I4);
    EXPECT_EQ(ret.lVal, 4);
    VariantClear(&ret);
    SysFreeString(name);
    ASSERT_EQ(events.errors.size(), 2u);
    EXPECT_EQ(events.errors[1].text, "Format not support.");

    result = -1;
    EXPECT_EQ(player->DeInit(&result), S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(events.Unadvise(), S_OK);
    dispatch->Release();
    player->Release();
    // Once every reference is released, the library reports it can unload.
    EXPECT_EQ(can_unload(), S_OK);
}

TEST(ThirdPartyLibrary, ExportsOnlyTheFourServerFunctions) {
#ifdef MELLIX_SANITIZED_BUILD
    GTEST_SKIP() << "a sanitized build exports its instrumentation's own symbols";
#endif
    std::vector<std::string> names;
    FILE* pipe = popen("nm -D --defined-only --format=posix '" MELLIX_LIBRARY "' 2>/dev/null", "r");
    ASSERT_NE(pipe, nullptr);
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        // In POSIX format the symbol name is the first space-separated field of each line.
        names.push_back(text.substr(0, text.find(' ')));
    }
    pclose(pipe);
    // No output at all is treated as nm being missing, not as an empty export list.
    if (names.empty()) GTEST_SKIP() << "nm is not available";
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                               "DllUnregisterServer"}));
}

class ThirdPartyHost : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/com-host-XXXXXX";
        // mkdtemp replaces the XXXXXX in pattern in place, so pattern then holds the real
        // directory name.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Only the parent points XDG_DATA_HOME at the temporary data directory; a child keeps the
        // empty directory its parent set for it.
        if (!std::getenv("MELLIX_HOST_CHILD")) setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

TEST_F(ThirdPartyHost, CreatesThePlayerFromTheRegisteredLibrary) {
    if (std::getenv("MELLIX_HOST_CHILD")) GTEST_SKIP() << "run by the parent test";
    void* library = dlopen(MELLIX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto reg = reinterpret_cast<PFN_DllRegisterServer>(dlsym(library, "DllRegisterServer"));
    auto unreg = reinterpret_cast<PFN_DllUnregisterServer>(dlsym(library, "DllUnregisterServer"));
    auto can_unload = reinterpret_cast<PFN_DllCanUnloadNow>(dlsym(library, "DllCanUnloadNow"));
    ASSERT_TRUE(reg && unreg && can_unload && dlsym(library, "DllGetClassObject"));
    // Registration has to happen before CoCreateInstance can find CLSID_cPlayer.
    ASSERT_EQ(reg(), S_OK);

    _cPlayer* player = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_cPlayer, nullptr, CLSCTX_INPROC_SERVER, _cPlayer::iid,
                               reinterpret_cast<void**>(&player)),
              S_OK);
    DrivePlayer(player, can_unload);

    // The empty stream class is creatable too.
    IDispatch* stream = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ISoundStream, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid,
                               reinterpret_cast<void**>(&stream)),
              S_OK);
    stream->Release();
    EXPECT_EQ(can_unload(), S_OK);
    EXPECT_EQ(unreg(), S_OK);
}

// The parent copies this program to <tmp>/bin with libmellix.so in <tmp>/lib
// and runs this test there with an empty registry.
// Runs only as the child of FindsTheLibraryWithoutRegistration.
TEST_F(ThirdPartyHost, DISABLED_ChildFindsTheLibraryInItsLibFolder) {
    _cPlayer* player = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_cPlayer, nullptr, CLSCTX_INPROC_SERVER, _cPlayer::iid,
                               reinterpret_cast<void**>(&player)),
              S_OK);
    // RTLD_NOLOAD only succeeds if CoCreateInstance has already loaded the library, and then
    // returns a handle to that copy.
    void* library = dlopen("libmellix.so.1", RTLD_NOW | RTLD_NOLOAD);  // by its soname
    ASSERT_NE(library, nullptr);
    DrivePlayer(player, reinterpret_cast<PFN_DllCanUnloadNow>(dlsym(library, "DllCanUnloadNow")));
}

TEST_F(ThirdPartyHost, FindsTheLibraryWithoutRegistration) {
    if (std::getenv("MELLIX_HOST_CHILD")) GTEST_SKIP() << "run by the parent test";
    char self[4096];
    // readlink does not null-terminate its result, so one byte is kept free for the terminator.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "lib");
    fs::copy_file(self, dir_ / "bin/host");
    // The symlink gives the child a library in <tmp>/lib, next to its copy in <tmp>/bin, with
    // nothing registered.
    fs::create_symlink(MELLIX_LIBRARY, dir_ / "lib/libmellix.so");
    const std::string program = (dir_ / "bin/host").string();
    pid_t pid = fork();
    if (pid == 0) {
        setenv("MELLIX_HOST_CHILD", "1", 1);
        setenv("XDG_DATA_HOME", (dir_ / "empty").c_str(), 1);
        execl(program.c_str(), program.c_str(), "--gtest_also_run_disabled_tests",
              "--gtest_filter=ThirdPartyHost.DISABLED_ChildFindsTheLibraryInItsLibFolder",
              static_cast<char*>(nullptr));
        // Reached only if execl fails; the exit status 127 then fails the check below.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // The child's gtest run exits with 0 only if the disabled child test passed.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
