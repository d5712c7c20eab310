// Replays every input a fuzz target ever failed on (kept under
// tests/fixtures/regress/<target>/) through the target's own entry point: each
// must come back, without a crash, a hang or a sanitizer report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::filesystem::path> Inputs() {
    std::vector<std::filesystem::path> inputs;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(MELLIX_REGRESS_DIR, error))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

// One suite per target (wavRegressions, id3Regressions, ...), so each program's case has a name of its own.
#define MELLIX_REGRESS_TEST(suite) TEST(suite, EveryKeptInputIsHandled)
MELLIX_REGRESS_TEST(MELLIX_REGRESS_SUITE) {
    const auto inputs = Inputs();
    if (inputs.empty()) GTEST_SKIP() << "no kept inputs in " << MELLIX_REGRESS_DIR;
    for (const auto& path : inputs) {
        SCOPED_TRACE(path.filename().string());
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    }
}

}  // namespace
