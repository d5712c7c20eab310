// mellix play on the null device (the clock plays, nothing is heard) with
// standard output not a terminal: one "time=<s> position=<ms>" line per tick.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "tests/tools/mellix/MellixRun.hpp"

namespace {

using namespace std::chrono_literals;
using clitest::RunMellix;
using testmedia::Quote;
using testmedia::TempDir;

struct Tick {
    int time = 0, position = 0;
};

// The tick lines; every line must be one.
std::vector<Tick> Ticks(const std::string& out) {
    std::vector<Tick> ticks;
    for (const std::string& line : clitest::Lines(out)) {
        Tick t;
        char rest = 0;
        const bool ok =
            std::sscanf(line.c_str(), "time=%d position=%d%c", &t.time, &t.position, &rest) == 2 &&
            line == "time=" + std::to_string(t.time) + " position=" + std::to_string(t.position);
        EXPECT_TRUE(ok) << "not a tick line: \"" << line << "\"";
        ticks.push_back(t);
    }
    return ticks;
}

// Positions only grow while nothing seeks.
void ExpectGrowing(const std::vector<Tick>& ticks) {
    for (size_t i = 1; i < ticks.size(); ++i)
        EXPECT_GE(ticks[i].position, ticks[i - 1].position) << "the position went back at line " << i;
}

class PlayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        for (const char* length : {"1.5", "2.3"})
            ASSERT_EQ(testmedia::Run("sox -n -r 44100 -c 2 -b 16 " + Quote(Tone(length)) + " synth " +
                                     length + " sine 1000 gain -6"),
                      0);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string Tone(const std::string& seconds) { return dir_->File("tone" + seconds + ".wav"); }

    static TempDir* dir_;
};

TempDir* PlayTest::dir_ = nullptr;

// A 1.5 s file: the output plays its 1.5 s, then silence up to the marker
// after the empty refill, and stops 2.5 s after the start.
TEST_F(PlayTest, PlaysToTheEndWithOneLinePerTick) {
    const clitest::Outcome r = RunMellix({"play", Tone("1.5"), "--device", "null"});
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(r.err, "");
    const std::vector<Tick> ticks = Ticks(r.out);
    ASSERT_GE(ticks.size(), 3u) << r.out;
    ExpectGrowing(ticks);
    EXPECT_LT(ticks.front().position, 1000) << "did not start at the beginning:\n" << r.out;
    // Ticks come each second; the end comes with the sound's end, not after it.
    EXPECT_GE(ticks.back().position, 1000) << "ended before the sound did:\n" << r.out;
    EXPECT_LE(ticks.back().position, 1750) << "played on past the end:\n" << r.out;
}

TEST_F(PlayTest, StopAfterEndsEarlyWithSuccess) {
    const clitest::Outcome r = RunMellix({"play", Tone("1.5"), "--device", "null", "--stop-after-ms", "700"});
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(r.err, "");
    const std::vector<Tick> ticks = Ticks(r.out);
    ExpectGrowing(ticks);
    ASSERT_FALSE(ticks.empty());
    EXPECT_LT(ticks.back().position, 1500) << "it played to the end:\n" << r.out;
}

TEST_F(PlayTest, InterruptStopsCleanlyWithStatus130) {
    clitest::Child child({clitest::kMellix, "play", Tone("2.3"), "--device", "null"});
    ASSERT_TRUE(child.Started());
    // The first tick shows playback is under way (and the handler installed).
    ASSERT_TRUE(child.WaitForOutput(10s)) << child.Wait(1s).Describe();
    child.Signal(SIGINT);
    const clitest::Outcome r = child.Wait(10s);
    EXPECT_EQ(r.signal, 0) << r.Describe();
    EXPECT_EQ(r.status, 130) << r.Describe();
    EXPECT_EQ(r.err, "");
    const std::vector<Tick> ticks = Ticks(r.out);
    ASSERT_FALSE(ticks.empty());
    EXPECT_LT(ticks.back().position, 2300) << "it played to the end:\n" << r.out;
}

// The seek goes to whole seconds (the milliseconds rounded, halves to even);
// the positions then count on from there.
struct StartCase {
    int start_ms;
    int landing_ms;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << "--start-ms " << c.start_ms; }

class PlayStartTest : public PlayTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(PlayStartTest, PositionsStartWhereTheSeekLanded) {
    const StartCase& c = GetParam();
    const clitest::Outcome r = RunMellix({"play", Tone("2.3"), "--device", "null", "--start-ms",
                                          std::to_string(c.start_ms), "--stop-after-ms", "800"});
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(r.err, "");
    const std::vector<Tick> ticks = Ticks(r.out);
    ASSERT_FALSE(ticks.empty());
    ExpectGrowing(ticks);
    EXPECT_GE(ticks.front().position, c.landing_ms) << r.out;
    EXPECT_LT(ticks.front().position, c.landing_ms + 900) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Seeks, PlayStartTest,
                         ::testing::Values(StartCase{1000, 1000}, StartCase{1700, 2000}, StartCase{500, 0},
                                           StartCase{1500, 2000}),
                         [](const auto& info) { return "start_" + std::to_string(info.param.start_ms); });

// A start the file cannot reach is the player's error 3, and the command
// fails without playing or writing anything.
TEST_F(PlayTest, AStartPastTheEndFailsTheCommand) {
    TempDir dir;
    const clitest::Outcome play =
        RunMellix({"play", Tone("1.5"), "--device", "null", "--start-ms", "5000", "--stop-after-ms", "500"});
    EXPECT_EQ(play.status, 1) << play.Describe();
    EXPECT_EQ(play.err, "error 3: Could not seek.\n");
    EXPECT_TRUE(Ticks(play.out).empty()) << play.out;

    const std::string out = dir.File("out.wav");
    const clitest::Outcome decode = RunMellix({"decode", Tone("1.5"), "-o", out, "--start-ms", "5000"});
    EXPECT_EQ(decode.status, 1) << decode.Describe();
    EXPECT_EQ(decode.err, "error 3: Could not seek.\n");
    EXPECT_FALSE(std::filesystem::exists(out));
}

// A line pairs a tick's time with the same tick's position: the time is that
// reading in whole seconds (halves to even), taken just before the position
// is read again. After a seek the first line already shows where it landed.
TEST_F(PlayTest, EachLinePairsATicksTimeWithThatTicksPosition) {
    const clitest::Outcome r =
        RunMellix({"play", Tone("2.3"), "--device", "null", "--start-ms", "1000", "--stop-after-ms", "900"});
    ASSERT_EQ(r.status, 0) << r.Describe();
    const std::vector<Tick> ticks = Ticks(r.out);
    ASSERT_FALSE(ticks.empty());
    for (size_t i = 0; i < ticks.size(); ++i) {
        const int64_t seconds = clitest::RoundHalfEven(ticks[i].position / 1000.0);
        EXPECT_TRUE(ticks[i].time == seconds || ticks[i].time == seconds - 1)
            << "line " << i << " \"time=" << ticks[i].time << " position=" << ticks[i].position
            << "\" pairs the time with another tick's position:\n"
            << r.out;
    }
}

// Volume and balance at their limits are taken and the file plays.
struct OptionCase {
    const char* name;
    std::vector<std::string> options;
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class PlayOptionTest : public PlayTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(PlayOptionTest, AcceptsTheOption) {
    std::vector<std::string> args = {"play", Tone("1.5"), "--device", "null", "--stop-after-ms", "300"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    const clitest::Outcome r = RunMellix(args);
    EXPECT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(r.err, "");
    Ticks(r.out);
}

INSTANTIATE_TEST_SUITE_P(Options, PlayOptionTest,
                         ::testing::Values(OptionCase{"silent_left", {"--volume", "0", "--pan", "-10000"}},
                                           OptionCase{"full_right", {"--volume", "100", "--pan", "10000"}},
                                           OptionCase{"half", {"--volume", "50", "--pan", "0"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
