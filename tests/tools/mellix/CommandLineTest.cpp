// The command line itself: usage errors and the device list.
#include <gtest/gtest.h>

#include "tests/tools/mellix/MellixRun.hpp"

namespace {

using clitest::RunMellix;

// name becomes the test's name; args go to mellix unchanged.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
};

// Each case is a malformed command line: a missing or extra operand, an unknown option, or a value
// out of range or not a whole number.
const UsageCase kUsageCases[] = {
    {"no_command", {}},
    {"unknown_command", {"frobnicate"}},
    {"info_without_file", {"info"}},
    {"info_two_files", {"info", "a.wav", "b.wav"}},
    {"info_unknown_option", {"info", "a.wav", "--xml"}},
    {"play_without_file", {"play"}},
    {"play_volume_above_100", {"play", "a.wav", "--volume", "101"}},
    {"play_volume_not_a_number", {"play", "a.wav", "--volume", "loud"}},
    {"play_pan_beyond_right", {"play", "a.wav", "--pan", "10001"}},
    {"play_pan_beyond_left", {"play", "a.wav", "--pan", "-10001"}},
    {"play_negative_start", {"play", "a.wav", "--start-ms", "-1"}},
    {"play_start_too_big", {"play", "a.wav", "--start-ms", "99999999999"}},
    {"play_stop_after_trailing_text", {"play", "a.wav", "--stop-after-ms", "7x"}},
    {"play_device_without_value", {"play", "a.wav", "--device"}},
    {"play_unknown_option", {"play", "a.wav", "--loop"}},
    {"decode_without_output", {"decode", "a.wav"}},
    {"decode_without_file", {"decode", "-o", "out.wav"}},
    {"decode_output_without_name", {"decode", "a.wav", "-o"}},
    {"decode_bad_start", {"decode", "a.wav", "-o", "out.wav", "--start-ms", ""}},
    {"devices_with_argument", {"devices", "all"}},
};

// gtest then prints the case's name instead of the struct's raw bytes.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class UsageTest : public ::testing::TestWithParam<UsageCase> {};

// A usage error must end normally with a nonzero status and print only the usage, on stderr.
TEST_P(UsageTest, PrintsTheUsageAndFails) {
    const clitest::Outcome r = RunMellix(GetParam().args);
    EXPECT_EQ(r.signal, 0) << r.Describe();
    EXPECT_NE(r.status, 0) << r.Describe();
    // rfind from position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(r.err.rfind("usage: mellix", 0), 0u) << r.Describe();
    EXPECT_EQ(r.out, "");
}

// gtest requires instance names to be unique and made only of letters, digits and underscores. The
// case names above keep to that.
INSTANTIATE_TEST_SUITE_P(Arguments, UsageTest, ::testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One line per device: index, identifier, name, description, tab-separated,
// indexes counting from 0; the null and virtual devices are always there.
TEST(DevicesTest, ListsEveryDeviceWithIndexIdentifierNameAndDescription) {
    const clitest::Outcome r = RunMellix({"devices"});
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(r.err, "");
    const auto lines = clitest::Lines(r.out);
    bool have_null = false, have_virtual = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::vector<std::string> fields;
        std::istringstream in(lines[i]);
        for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
        ASSERT_EQ(fields.size(), 4u) << lines[i];
        // Each index must equal the line's position, so indexes count from 0 with no gaps.
        EXPECT_EQ(fields[0], std::to_string(i)) << lines[i];
        EXPECT_FALSE(fields[1].empty()) << lines[i];
        EXPECT_FALSE(fields[2].empty()) << lines[i];
        EXPECT_FALSE(fields[3].empty()) << lines[i];
        // Only the identifier field decides whether the null and virtual devices were found.
        have_null = have_null || fields[1] == "null";
        have_virtual = have_virtual || fields[1] == "virtual";
    }
    EXPECT_TRUE(have_null) << r.out;
    EXPECT_TRUE(have_virtual) << r.out;
}

}  // namespace
