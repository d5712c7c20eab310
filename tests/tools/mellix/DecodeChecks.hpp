// Checks shared by the tests that decode files through `mellix decode` and
// compare the result with a reference decoder's samples.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/tools/mellix/MellixRun.hpp"

namespace clitest {

// The output holds the reference from sample `from` on, then only silence.
inline void ExpectReferenceThenSilence(const std::vector<int16_t>& reference, size_t from,
                                       const std::vector<int16_t>& output) {
    ASSERT_LE(from, reference.size());
    const size_t n = reference.size() - from;
    ASSERT_GE(output.size(), n) << "the output is shorter than the reference";
    size_t first = 0;
    while (first < n && output[first] == reference[from + first]) ++first;
    EXPECT_EQ(first, n) << "first differing sample of " << n;
    size_t loud = 0;
    for (size_t i = n; i < output.size(); ++i) loud += output[i] != 0;
    EXPECT_EQ(loud, 0u) << "samples after the reference that are not silence";
}

// `mellix decode FILE -o WAV [extra]`, and what it wrote; *err gets what it printed on stderr.
inline WavFile DecodeToWav(const std::string& file, const std::string& wav,
                           std::vector<std::string> extra = {}, std::string* err = nullptr) {
    std::vector<std::string> args = {"decode", file, "-o", wav};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome outcome = RunMellix(args, std::chrono::milliseconds(60000));
    EXPECT_EQ(outcome.status, 0) << outcome.Describe();
    if (err) *err = outcome.err;
    auto decoded = ReadWav(wav);
    EXPECT_TRUE(decoded.has_value()) << "no WAV written";
    return decoded.value_or(WavFile{});
}

}  // namespace clitest
