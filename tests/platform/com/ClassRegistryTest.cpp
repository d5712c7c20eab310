// Registration in the per-user class registry and CoCreateInstance, against
// a real in-process server module (com_test_server) loaded with dlopen.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Gadget.hpp"
#include "TestServer.hpp"
#include "mellix/com.h"

namespace {

using namespace mellix;
namespace fs = std::filesystem;

// Reads the whole file through the stream buffer, so embedded newlines and a missing final newline
// come back exactly as stored; a file that cannot be opened yields an empty string.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the parent folders first so a test can seed a registry file before the code under test
// has made any folder. The temporary ofstream truncates the file and is flushed and closed at the
// end of the statement, so the text is on disk before the next call reads it.
void WriteFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// A private data folder for the registry, and the test server loaded.
class Registry : public ::testing::Test {
protected:
    // Each test gets a fresh folder, with XDG_DATA_HOME pointed into it, so every registry read
    // and write lands there rather than in the user's real data folder. The server's exports are
    // looked up once here and called through the stored function pointers.
    void SetUp() override {
        // The pattern must be a writable array because mkdtemp replaces the trailing XXXXXX in
        // place; dir_ then holds the real folder name.
        char pattern[] = "/tmp/com-registry-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // had_xdg_ is kept apart from saved_xdg_ so that TearDown can tell a variable that was
        // unset from one that was set to an empty value.
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old) saved_xdg_ = old;
        had_xdg_ = old != nullptr;
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        // RTLD_NOW resolves every symbol at load, so a server with an unresolved reference fails
        // here rather than in the middle of a test; RTLD_LOCAL keeps its symbols out of the global
        // lookup scope.
        server_ = dlopen(COM_TEST_SERVER, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(server_, nullptr) << dlerror();
        reg_ = Fn<PFN_DllRegisterServer>("DllRegisterServer");
        unreg_ = Fn<PFN_DllUnregisterServer>("DllUnregisterServer");
        can_unload_ = Fn<PFN_DllCanUnloadNow>("DllCanUnloadNow");
        // The canonical form is an absolute path with symlinks resolved; Line() and the
        // RegisteredLibrary checks compare against this exact string.
        library_ = fs::canonical(COM_TEST_SERVER).string();
    }
    // Restores XDG_DATA_HOME to its state before SetUp. The error_code overload of remove_all
    // reports failure through ec instead of throwing during teardown.
    void TearDown() override {
        if (had_xdg_)
            setenv("XDG_DATA_HOME", saved_xdg_.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        std::error_code ec;
        fs::remove_all(dir_, ec);
        // The server stays loaded: objects of it may have been created.
    }
    // Looks up an exported name in the loaded server and casts the address to the given function
    // pointer type.
    template <class F>
    F Fn(const char* name) {
        return reinterpret_cast<F>(dlsym(server_, name));
    }
    // Follows the layout set up in SetUp: the registry is the file "classes" in a subfolder of
    // XDG_DATA_HOME.
    fs::path RegistryFile() const { return dir_ / "data/mellix/classes"; }
    // The exact line registration is expected to write: the formatted CLSID, one space, the
    // canonical library path, then a newline.
    std::string Line() const { return detail::FormatGuid(test::CLSID_TestWidget) + " " + library_ + "\n"; }

    // Root of the per-test temporary folder; TearDown deletes it with everything inside.
    fs::path dir_;
    std::string saved_xdg_;
    bool had_xdg_ = false;
    // Handle from dlopen. It is never closed, because objects created from the server may still be
    // alive.
    void* server_ = nullptr;
    PFN_DllRegisterServer reg_ = nullptr;
    PFN_DllUnregisterServer unreg_ = nullptr;
    PFN_DllCanUnloadNow can_unload_ = nullptr;
    std::string library_;
};

// The names a shared object defines in its dynamic symbol table, sorted.
std::vector<std::string> ExportedNames(const std::string& library) {
    // Runs nm through the shell with the path in single quotes and stderr discarded, so a missing
    // nm gives an empty list, which the caller reads as "nm is not available". In POSIX format
    // each line starts with the symbol name followed by a space, and only that first field is
    // kept. Sorting makes the comparison independent of nm's output order.
    std::vector<std::string> names;
    std::string command = "nm -D --defined-only --format=posix '" + library + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return names;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        names.push_back(text.substr(0, text.find(' ')));
    }
    pclose(pipe);
    std::sort(names.begin(), names.end());
    return names;
}

// The dlsym checks run before the sanitizer skip, so even a sanitized build confirms that the four
// entry points are present.
TEST_F(Registry, TheServerExportsExactlyTheFourFunctions) {
    for (const char* name :
         {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"})
        EXPECT_NE(dlsym(server_, name), nullptr) << name;
#ifdef MELLIX_SANITIZED_BUILD
    // GTEST_SKIP returns from the test body, so the exact-list comparison below runs only in plain
    // builds.
    GTEST_SKIP() << "a sanitized build exports its instrumentation's own symbols";
#endif
    // Everything else stays hidden, including the COM layer linked into it.
    std::vector<std::string> names = ExportedNames(COM_TEST_SERVER);
    // A working nm always lists at least the four entry points, so an empty list can only mean the
    // command did not run.
    if (names.empty()) GTEST_SKIP() << "nm is not available";
    // The expected names are in alphabetical order to match the sorted output of ExportedNames.
    EXPECT_EQ(names, (std::vector<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                               "DllUnregisterServer"}));
}

// Formatting gives upper-case hex in braces, and parsing accepts lower case. The bad inputs are an
// empty string, one without braces, one a digit short, one with a wrong separator and one with a
// non-hex digit, and each must be refused.
TEST_F(Registry, GuidsFormatAndParse) {
    EXPECT_EQ(detail::FormatGuid(CLSID_cPlayer), "{73010133-2EB1-472E-A298-5AEA18E25F4E}");
    GUID g{};
    EXPECT_TRUE(detail::ParseGuid("{73010133-2eb1-472e-a298-5aea18e25f4e}", &g));
    EXPECT_EQ(g, CLSID_cPlayer);
    for (const char* bad :
         {"", "73010133-2EB1-472E-A298-5AEA18E25F4E", "{73010133-2EB1-472E-A298-5AEA18E25F4}",
          "{73010133+2EB1-472E-A298-5AEA18E25F4E}", "{7301013G-2EB1-472E-A298-5AEA18E25F4E}"})
        EXPECT_FALSE(detail::ParseGuid(bad, &g)) << bad;
}

// The file is seeded with a line for another class, a stale line for our class at another path,
// and a line that is not a registry entry. Registering keeps the first and third lines in their
// order, drops the stale one and appends ours at the end. A second registration yields the same
// text, so registering is idempotent.
TEST_F(Registry, RegisterWritesOneLinePerClassAndReplacesOlderOnes) {
    const std::string foreign = "{00000000-0000-0000-0000-000000000001} /opt/other/libother.so\n";
    const std::string stale = detail::FormatGuid(test::CLSID_TestWidget) + " /old/place/libmellix.so\n";
    WriteFile(RegistryFile(), foreign + stale + "not a registry line\n");
    ASSERT_EQ(reg_(), S_OK);
    EXPECT_EQ(ReadFile(RegistryFile()), foreign + "not a registry line\n" + Line());
    ASSERT_EQ(reg_(), S_OK);
    EXPECT_EQ(ReadFile(RegistryFile()), foreign + "not a registry line\n" + Line());
    // Unregistering removes only our line and keeps the foreign and unparsable lines as they were.
    ASSERT_EQ(unreg_(), S_OK);
    EXPECT_EQ(ReadFile(RegistryFile()), foreign + "not a registry line\n");
    ASSERT_EQ(unreg_(), S_OK);  // nothing left to remove
    // No temporary file is left behind.
    int files = 0;
    // The lock file is left out of the count because it may remain after registration. A count of
    // 1 means only "classes" itself is left in the folder.
    for (const auto& e : fs::directory_iterator(RegistryFile().parent_path()))
        files += e.path().filename() != "classes.lock";
    EXPECT_EQ(files, 1);
}

// Unregistering succeeds with no file or folder present. Registering then creates the whole folder
// chain, and a CLSID with no line gives an empty library string.
TEST_F(Registry, RegisterCreatesTheFoldersAndUnregisterNeedsNoFile) {
    ASSERT_EQ(unreg_(), S_OK);
    ASSERT_EQ(reg_(), S_OK);
    EXPECT_EQ(ReadFile(RegistryFile()), Line());
    EXPECT_EQ(detail::RegisteredLibrary(test::CLSID_TestWidget), library_);
    EXPECT_EQ(detail::RegisteredLibrary(test::CLSID_NotServed), "");
}

// A relative XDG_DATA_HOME is ignored in favour of HOME/.local/share, and so is an unset one,
// which is the case the registration below runs under. HOME is restored by hand at the end, and
// XDG_DATA_HOME by TearDown.
TEST_F(Registry, WithoutXdgDataHomeTheHomeFolderIsUsed) {
    const char* home = std::getenv("HOME");
    std::string saved_home = home ? home : "";
    setenv("HOME", (dir_ / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", "relative/is/ignored", 1);
    EXPECT_EQ(detail::ClassRegistryFile(), (dir_ / "home/.local/share/mellix/classes").string());
    unsetenv("XDG_DATA_HOME");
    ASSERT_EQ(reg_(), S_OK);
    EXPECT_EQ(ReadFile(dir_ / "home/.local/share/mellix/classes"), Line());
    if (home)
        setenv("HOME", saved_home.c_str(), 1);
    else
        unsetenv("HOME");
}

// Four lines name our class: one with a 100000-character path, one with a relative path, one with
// only blanks after the CLSID, and the valid one last. Finding the last one shows that each
// damaged line is skipped without ending the lookup, and that a very long line does not break
// reading.
TEST_F(Registry, DamagedRegistryLinesArePassedOver) {
    const std::string ours = detail::FormatGuid(test::CLSID_TestWidget);
    WriteFile(RegistryFile(), ours + " " + std::string(100000, 'x') + "\n" + ours +
                                  " relative/libmellix.so\n" + ours + "  \n" + ours + " " + library_ + "\n");
    EXPECT_EQ(detail::RegisteredLibrary(test::CLSID_TestWidget), library_);
}

// 2 << 20 is 2,097,152 bytes. Registration refuses a file that large with SELFREG_E_CLASS, and the
// unchanged size shows it did not rewrite the file.
TEST_F(Registry, AnOversizedRegistryIsLeftAlone) {
    const std::string junk(2 << 20, '#');
    WriteFile(RegistryFile(), junk);
    EXPECT_EQ(reg_(), SELFREG_E_CLASS);
    EXPECT_EQ(ReadFile(RegistryFile()).size(), junk.size());
}

// A regular file sits where the registry's folder has to be created, so the registry cannot be
// written, and the failure comes back as SELFREG_E_CLASS.
TEST_F(Registry, AnUnwritableRegistryFailsRegistration) {
    WriteFile(dir_ / "data/mellix", "a file where the folder should be");
    EXPECT_EQ(reg_(), SELFREG_E_CLASS);
}

// Without a line in the registry the class cannot be created; after registration CoCreateInstance
// loads the library recorded there.
TEST_F(Registry, CoCreateInstanceLoadsTheRegisteredLibrary) {
    IDispatch* object = nullptr;
    EXPECT_EQ(CoCreateInstance(test::CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    ASSERT_EQ(reg_(), S_OK);
    ASSERT_EQ(CoCreateInstance(test::CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    // dlopen of a path that is already loaded gives back the same module, so the new object counts
    // against the server that can_unload_ was taken from, and it answers S_FALSE until the object
    // is released.
    EXPECT_EQ(can_unload_(), S_FALSE);
    // The object is the server's: late binding reaches its table.
    std::u16string name = u"Count";
    char16_t* names[] = {name.data()};
    DISPID id = 0;
    // "Count" resolves to DISPID 1, the same id the server's own member table gives in the
    // dispatch tests.
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 1);
    object->Release();
    EXPECT_EQ(can_unload_(), S_OK);
    // The object is counted in the server's copy of the COM layer, not in the copy linked into
    // this test binary.
    EXPECT_EQ(com::ModuleLock::Objects(), 0);  // the test's own count never moved
}

// Each refusal must leave no object alive, which the final DllCanUnloadNow check confirms. A
// context without the in-process bit is refused like an unregistered class, and a non-null outer
// unknown is refused because the server does not support aggregation.
TEST_F(Registry, CoCreateInstanceRefusals) {
    ASSERT_EQ(reg_(), S_OK);
    // A non-null starting value, so the check below proves that a failed call resets the
    // out-parameter to null.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(test::CLSID_NotServed, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid, &out),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CoCreateInstance(test::CLSID_TestWidget, nullptr, 0x4 /* local server */, IUnknown::iid, &out),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(test::CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid, nullptr),
              E_POINTER);
    auto outer = com::Make<test::Gadget>();
    EXPECT_EQ(
        CoCreateInstance(test::CLSID_TestWidget, outer.get(), CLSCTX_INPROC_SERVER, IUnknown::iid, &out),
        CLASS_E_NOAGGREGATION);
    EXPECT_EQ(
        CoCreateInstance(test::CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IClassFactory::iid, &out),
        E_NOINTERFACE);
    EXPECT_EQ(can_unload_(), S_OK);
}

// A registered path that no longer exists, and one naming a file that is not a loadable library,
// are both reported as an unregistered class rather than as a load error.
TEST_F(Registry, AStaleRegistrationIsPassedOver) {
    WriteFile(RegistryFile(),
              detail::FormatGuid(test::CLSID_TestWidget) + " " + (dir_ / "gone.so").string() + "\n");
    void* out = nullptr;
    EXPECT_EQ(CoCreateInstance(test::CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid, &out),
              REGDB_E_CLASSNOTREG);
    // A library that is no server at all.
    WriteFile(dir_ / "libnotcom.so", "not an ELF file");
    WriteFile(RegistryFile(),
              detail::FormatGuid(test::CLSID_TestWidget) + " " + (dir_ / "libnotcom.so").string() + "\n");
    EXPECT_EQ(CoCreateInstance(test::CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid, &out),
              REGDB_E_CLASSNOTREG);
}

// Runs a copy of the probe program from `bin`; its exit status says what it found.
int RunProbeFrom(const fs::path& bin) {
    // The probe is copied into bin so that its own location is bin, and the fallback search is
    // made relative to that location. overwrite_existing lets the same folder be reused across
    // calls. The child inherits this test's XDG_DATA_HOME, so it reads the same registry.
    fs::create_directories(bin);
    const fs::path probe = bin / "probe";
    fs::copy_file(COM_PROBE, probe, fs::copy_options::overwrite_existing);
    pid_t pid = fork();
    if (pid == 0) {
        // argv[0] is the probe path, and the argument list must end with a null char pointer.
        execl(probe.c_str(), probe.c_str(), static_cast<char*>(nullptr));
        // Reached only if exec fails. _exit skips the atexit handlers and stdio flushes the child
        // copied from the test process, and 127 is the conventional "could not run" status.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A probe killed by a signal gives -1, which no expectation matches. The test treats 1 as "no
    // library found" and 0 as "found".
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// With nothing anywhere the probe reports 1. A copy of the server beside the program is found, and
// so is one in the sibling lib folder. With both copies removed, the registered canonical path of
// the test server is what the probe finds.
TEST_F(Registry, UnregisteredLibraryIsFoundBesideTheProgramOrInItsLibFolder) {
    const fs::path root = dir_ / "install";
    EXPECT_EQ(RunProbeFrom(root / "bin"), 1);
    fs::copy_file(COM_TEST_SERVER, root / "bin/libmellix.so");
    EXPECT_EQ(RunProbeFrom(root / "bin"), 0);
    fs::remove(root / "bin/libmellix.so");
    fs::create_directories(root / "lib");
    fs::copy_file(COM_TEST_SERVER, root / "lib/libmellix.so");
    EXPECT_EQ(RunProbeFrom(root / "bin"), 0);
    fs::remove(root / "lib/libmellix.so");
    // A registration wins over the fallback folders.
    ASSERT_EQ(reg_(), S_OK);
    EXPECT_EQ(RunProbeFrom(root / "bin"), 0);
}

}  // namespace
