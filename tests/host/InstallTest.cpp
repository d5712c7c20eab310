// The library as a new user meets it: the README's example compiled with the
// README's own command, and the library installed into a prefix and used
// from there alone (pkg-config, the CMake package, the installed programs).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/TestMedia.hpp"

namespace {

namespace fs = std::filesystem;
using testmedia::Capture;
using testmedia::Quote;

// Absolute source and build folders, fixed when the test is compiled; the README, the built
// programs and the install step are all reached through them, whatever the working folder.
const std::string kSource = MELLIX_SOURCE_DIR;
const std::string kBuild = MELLIX_BINARY_DIR;

// The first C++ block after the README heading of the host example.
std::string ReadmeHost() {
    // Reads the whole README into one string, so every search below runs over the full text rather
    // than line by line.
    std::ifstream in(kSource + "/README.md");
    std::stringstream text;
    text << in.rdbuf();
    const std::string readme = text.str();
    // The search starts at the heading, so a C++ block earlier in the README is never taken; with
    // no heading the result is empty, which SetUp turns into a failed assertion.
    const size_t heading = readme.find("## A C++ host");
    if (heading == std::string::npos) return {};
    const size_t open = readme.find("```cpp\n", heading);
    // The 7 skips the opening fence and its newline. The closing fence is looked for only after
    // that, so the opening fence cannot also count as the closing one.
    const size_t close = readme.find("\n```", open + 7);
    if (open == std::string::npos || close == std::string::npos) return {};
    // The length keeps the newline just before the closing fence. For example, with open at 100
    // and close at 150, the code runs from 107 for 44 bytes and ends on index 150, that newline.
    return readme.substr(open + 7, close - open - 7 + 1);
}

// The README's build command, as the README words it.
std::string ReadmeCommand(const std::string& pattern) {
    std::ifstream in(kSource + "/README.md");
    std::stringstream text;
    text << in.rdbuf();
    std::smatch m;
    const std::string readme = text.str();
    // Gives the pattern's first capture group from its first match, or an empty string when
    // nothing matches, so the caller's exact comparison fails with the README text visible.
    return std::regex_search(readme, m, std::regex(pattern)) ? m[1].str() : std::string();
}

struct Result {
    int status;
    std::string output;
};

// Puts env in front of the command, so each variable applies only to that one run, and merges
// stderr into the captured text. With an empty env string the command keeps the test's own
// environment.
Result RunIn(const std::string& env, const std::string& command) {
    int status = -1;
    std::string out = Capture("env " + env + " " + command + " 2>&1", &status);
    return {status, out};
}

class Install : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef MELLIX_SANITIZED_BUILD
        GTEST_SKIP() << "a sanitized library needs its sanitizer's run time in the host, which a third "
                        "party's has not";
#endif
        // The host is compiled with g++ and the input sound is made with sox, so without either
        // the test is skipped instead of failing.
        if (!testmedia::HaveTool("g++") || !testmedia::HaveTool("sox")) GTEST_SKIP() << "needs g++ and sox";
        wav_ = dir_.File("short.wav");
        // Makes a 0.4 s, 44100 Hz, stereo, 16-bit sine file. Later tests check byte counts and
        // durations that follow from exactly these numbers.
        ASSERT_EQ(testmedia::Run("sox -n -r 44100 -c 2 -b 16 " + wav_ + " synth 0.4 sine 440"), 0);
        ASSERT_FALSE(ReadmeHost().empty());
        // The README's example is saved once here and compiled in different ways by each test:
        // with the README command, with pkg-config, with the CMake package.
        std::ofstream(dir_.File("host.cpp")) << ReadmeHost();
        fs::create_directories(dir_.File("data"));
        // Programs are built into this folder, away from the library, so they can only find it
        // through registration, the loader path or their own link settings.
        fs::create_directories(dir_.File("elsewhere"));
    }
    // A private class registry, and no sound card needed.
    std::string Env() const { return "XDG_DATA_HOME=" + dir_.File("data") + " MELLIX_UNUSED=1"; }

    testmedia::TempDir dir_;
    std::string wav_;
};

TEST_F(Install, TheReadmeExampleBuildsWithItsOwnCommandAndEndsByItself) {
    const std::string command = ReadmeCommand("Build it with `([^`]+)`");
    // The command is pinned word for word, so a change to the README's wording fails here before
    // anything is built.
    ASSERT_EQ(command, "g++ -std=c++20 -Iinclude host.cpp -ldl");
    // Compiled from the source folder, where -Iinclude points.
    const std::string host = dir_.File("elsewhere/host");
    std::string build = command;
    // Replaces the 8 characters of "host.cpp" with the quoted full path plus an output name. The
    // rest of the README command, including -Iinclude and -ldl, stays as written.
    build.replace(build.find("host.cpp"), 8, Quote(dir_.File("host.cpp")) + " -o " + Quote(host));
    // Runs from the source folder because that is where the README command's -Iinclude resolves.
    ASSERT_EQ(testmedia::Run("cd " + Quote(kSource) + " && " + build), 0);

    // Nothing registered and no library beside it: it says why and ends.
    Result unregistered = RunIn(Env(), host + " " + wav_);
    EXPECT_EQ(unregistered.status, 1);
    EXPECT_NE(unregistered.output.find("class not registered: run mellix register or install the library"),
              std::string::npos)
        << unregistered.output;

    // Registers the library from the build tree. Because Env sets XDG_DATA_HOME, the record goes
    // into this test's private data folder.
    Result registered = RunIn(Env(), kBuild + "/bin/mellix register");
    ASSERT_EQ(registered.status, 0) << registered.output;

    // The timeout turns a host that never finishes into a failed status, not a stuck test run.
    Result played = RunIn(Env(), "timeout 20 " + host + " " + wav_);
    EXPECT_EQ(played.status, 0) << played.output;
    EXPECT_NE(played.output.find("0 s"), std::string::npos) << played.output;

    Result missing = RunIn(Env(), "timeout 20 " + host + " " + dir_.File("missing.wav"));
    EXPECT_EQ(missing.status, 1) << missing.output;
    EXPECT_NE(missing.output.find("error 5: Can't open source file."), std::string::npos) << missing.output;

    // Only the exit status is checked for this input, not the wording of the error.
    Result unknown = RunIn(Env(), "timeout 20 " + host + " " + dir_.File("notes.txt"));
    EXPECT_EQ(unknown.status, 1) << unknown.output;

    EXPECT_EQ(RunIn(Env(), kBuild + "/bin/mellix unregister").status, 0);
    // After unregistering, the same command that just played fails again. This shows the host
    // depends on the registration and not on something left behind by the earlier run.
    EXPECT_EQ(RunIn(Env(), "timeout 20 " + host + " " + wav_).status, 1);
}

TEST_F(Install, APrefixHoldsEverythingAHostNeeds) {
    const std::string prefix = dir_.File("prefix");
    // Installs the finished build tree into a fresh prefix inside the temporary folder, so nothing
    // outside the test is touched.
    ASSERT_EQ(testmedia::Run("cmake --install " + Quote(kBuild) + " --prefix " + Quote(prefix)), 0);
    for (const char* path :
         {"lib/libmellix.so.1", "lib/libmellix.so", "include/mellix/com.h", "include/mellix/com_impl.h",
          "include/mellix/mellix.h", "include/mellix/events.h", "lib/pkgconfig/mellix.pc",
          "lib/cmake/Mellix/MellixConfig.cmake", "lib/cmake/Mellix/MellixConfigVersion.cmake", "bin/mellix",
          "bin/lyrabox", "share/applications/lyrabox.desktop", "share/icons/hicolor/48x48/apps/lyrabox.png"})
        EXPECT_TRUE(fs::exists(prefix + "/" + path)) << path;
    // grep -o prints one line for each match in the dynamic section, so the text must appear
    // exactly once.
    EXPECT_EQ(Capture("readelf -d " + Quote(prefix + "/lib/libmellix.so.1") + " | grep -o 'libmellix.so.1'"),
              "libmellix.so.1\n");

    // pkg-config alone, as the README says; run from a folder without the library.
    const std::string pkg = "PKG_CONFIG_PATH=" + prefix + "/lib/pkgconfig";
    const std::string flags = Capture("env " + pkg + " pkg-config --cflags --libs mellix");
    ASSERT_NE(flags.find("-lmellix"), std::string::npos) << flags;
    const std::string host = dir_.File("elsewhere/pc-host");
    // Built with only what pkg-config supplies, without the README's -ldl.
    ASSERT_EQ(
        testmedia::Run("g++ -std=c++20 " + Quote(dir_.File("host.cpp")) + " -o " + Quote(host) + " " + flags),
        0);
    // The program sits in another folder and the prefix is not a system path, so the loader is
    // pointed at the prefix's lib folder.
    const std::string loader = "LD_LIBRARY_PATH=" + prefix + "/lib";
    Result played = RunIn(Env() + " " + loader, "timeout 20 " + host + " " + wav_);
    EXPECT_EQ(played.status, 0) << played.output;

    // The installed command finds its library in ../lib and registers it.
    Result info = RunIn(Env(), prefix + "/bin/mellix info " + wav_);
    EXPECT_EQ(info.status, 0) << info.output;
    Result reg = RunIn(Env(), prefix + "/bin/mellix register");
    EXPECT_EQ(reg.status, 0) << reg.output;
    // The registry is a file under the private XDG_DATA_HOME; only its first line is read.
    std::ifstream classes(dir_.File("data/mellix/classes"));
    std::string line;
    std::getline(classes, line);
    // canonical resolves any links in the temporary folder's path, because the registered path is
    // compared as text.
    EXPECT_NE(line.find(fs::canonical(prefix).string() + "/lib/libmellix.so.1"), std::string::npos) << line;
}

TEST_F(Install, TheCMakePackageGivesAnImportedTarget) {
    if (!testmedia::HaveTool("cmake")) GTEST_SKIP() << "needs cmake";
    const std::string prefix = dir_.File("prefix");
    ASSERT_EQ(testmedia::Run("cmake --install " + Quote(kBuild) + " --prefix " + Quote(prefix)), 0);
    const std::string project = dir_.File("consumer");
    fs::create_directories(project);
    fs::copy_file(dir_.File("host.cpp"), project + "/host.cpp");
    // A minimal consumer project: it asks for major version 1 of the package and links only
    // through the imported target.
    std::ofstream(project + "/CMakeLists.txt") << "cmake_minimum_required(VERSION 3.16)\n"
                                                  "project(consumer CXX)\n"
                                                  "set(CMAKE_CXX_STANDARD 20)\n"
                                                  "find_package(Mellix 1 REQUIRED)\n"
                                                  "add_executable(host host.cpp)\n"
                                                  "target_link_libraries(host PRIVATE Mellix::mellix)\n";
    ASSERT_EQ(testmedia::Run("cmake -S " + Quote(project) + " -B " + Quote(project + "/build") +
                             " -DCMAKE_PREFIX_PATH=" + Quote(prefix) + " && cmake --build " +
                             Quote(project + "/build")),
              0);
    // No LD_LIBRARY_PATH is set, so the consumer built by CMake must find the library without help
    // from the environment.
    Result played = RunIn(Env(), "timeout 20 " + project + "/build/host " + wav_);
    EXPECT_EQ(played.status, 0) << played.output;
}

TEST_F(Install, ACHostBuildsAgainstTheInstalledHeadersAndPlays) {
    if (!testmedia::HaveTool("gcc")) GTEST_SKIP() << "needs gcc";
    const std::string prefix = dir_.File("prefix");
    ASSERT_EQ(testmedia::Run("cmake --install " + Quote(kBuild) + " --prefix " + Quote(prefix)), 0);
    const std::string host = dir_.File("elsewhere/c-host");
    const std::string flags =
        Capture("env PKG_CONFIG_PATH=" + prefix + "/lib/pkgconfig pkg-config --cflags --libs mellix");
    // -Werror together with -Wpedantic under C11 makes any warning from the installed headers fail
    // the build.
    Result built =
        RunIn("", "gcc -std=c11 -Wall -Wextra -Wpedantic -Werror " + Quote(kSource + "/tests/host/c_host.c") +
                      " -o " + Quote(host) + " " + flags);
    ASSERT_EQ(built.status, 0) << built.output;
    // Every public header compiles as C on its own, too.
    for (const char* header : {"com.h", "mellix.h", "events.h"}) {
        const std::string unit = dir_.File(std::string("only-") + header + ".c");
        std::ofstream(unit) << "#include \"mellix/" << header << "\"\nint main(void) { return 0; }\n";
        // Cuts the pkg-config output at " -L" so only the compile flags remain for this
        // compile-only run. If " -L" is missing, find returns npos and the whole string is kept.
        Result one = RunIn("", "gcc -std=c11 -Wall -Wextra -Wpedantic -Werror -c " + Quote(unit) +
                                   " -o /dev/null " + flags.substr(0, flags.find(" -L")));
        EXPECT_EQ(one.status, 0) << header << ": " << one.output;
    }
    Result played = RunIn(Env() + " LD_LIBRARY_PATH=" + prefix + "/lib", "timeout 60 " + host + " " + wav_);
    EXPECT_EQ(played.status, 0) << played.output;
    // 0.4 s of 44.1 kHz stereo 16-bit, and nothing after it.
    EXPECT_NE(played.output.find("result=0 duration=400 stopped=1 captured=70560"), std::string::npos)
        << played.output;

    // A name in UTF-8 beyond the basic plane and one with a byte that is not UTF-8.
    for (const std::string name : {"\xd0\x9f\xf0\x9f\x8e\xb5.wav", "latin-\xe9t\xe9.wav"}) {
        const std::string odd = dir_.File(name);
        // Copies the same sound under each name, so only the file name differs from the earlier
        // run. Quote keeps the shell from splitting or changing the name.
        fs::copy_file(wav_, odd);
        Result again =
            RunIn(Env() + " LD_LIBRARY_PATH=" + prefix + "/lib", "timeout 60 " + host + " " + Quote(odd));
        EXPECT_EQ(again.status, 0) << again.output;
    }
}

}  // namespace
