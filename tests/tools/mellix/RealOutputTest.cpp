// mellix play out of a real sound server: a private PulseAudio server with a
// null sink, ALSA's default PCM pointed at it (the program inherits the
// private ALSA configuration), the sink's monitor recorded while a 3 s tone
// plays. What a listener would have heard: the tone, at its pitch, for 3 s.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/PulseServer.hpp"
#include "tests/tools/mellix/MellixRun.hpp"

namespace {

using namespace std::chrono_literals;
using testmedia::Quote;
using testmedia::TempDir;

struct ToneSpan {
    double length_ms = 0, frequency = 0;
    double gap_at_ms = -1;  // first 10 ms inside the tone without it; -1 for none
};

// Where the tone is in a mono recording at 44100 Hz: from its first to its
// last loud sample, its pitch from the upward zero crossings, and whether
// every 10 ms in between carries it.
ToneSpan FindTone(const std::vector<int16_t>& samples, int amplitude) {
    ToneSpan span;
    const int loud = amplitude / 2;
    size_t first = samples.size(), last = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) <= loud) continue;
        first = std::min(first, i);
        last = i;
    }
    if (first >= last) return span;
    constexpr double kPerMs = test::Recorder::kRate / 1000.0;
    span.length_ms = double(last - first) / kPerMs;
    size_t rises = 0;
    for (size_t i = first + 1; i <= last; ++i) rises += samples[i - 1] < 0 && samples[i] >= 0;
    span.frequency = double(rises) / (span.length_ms / 1000.0);
    constexpr size_t kWindow = 441;
    for (size_t at = first; at + kWindow <= last; at += kWindow) {
        double energy = 0;
        for (size_t i = at; i < at + kWindow; ++i) energy += double(samples[i]) * samples[i];
        if (std::sqrt(energy / kWindow) < 0.5 * amplitude) {  // a whole sine's is amplitude / sqrt(2)
            span.gap_at_ms = double(at - first) / kPerMs;
            break;
        }
    }
    return span;
}

TEST(RealOutputTest, AThreeSecondToneComesOutOfTheSoundServer) {
    if (!testmedia::HaveTool("parec")) GTEST_SKIP() << "parec is not installed";
    test::PulseServer server;
    if (!server.Start()) GTEST_SKIP() << "no private PulseAudio server: " << server.Why();
    TempDir dir;
    const std::string tone = dir.File("tone.wav");
    // Half of full scale: 16384 at 1 kHz, the same on both channels.
    ASSERT_EQ(
        testmedia::Run("sox -D -n -r 44100 -c 2 -b 16 " + Quote(tone) + " synth 3 sine 1000 gain -6.0206"),
        0);

    test::Recorder recorder(server);
    ASSERT_TRUE(recorder.Started()) << "parec did not start: " << server.Log();
    // "" is ALSA's default, which now reaches the private server.
    const clitest::Outcome r = clitest::RunMellix({"play", tone, "--device", ""}, 30s);
    std::this_thread::sleep_for(300ms);  // the server's latency
    const std::vector<int16_t> recorded = recorder.Stop();
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(r.err, "");

    const ToneSpan span = FindTone(recorded, 16384);
    ASSERT_GT(span.length_ms, 0) << "nothing was heard (did the player fall back to the null device?)";
    EXPECT_NEAR(span.length_ms, 3000.0, 50.0);
    EXPECT_NEAR(span.frequency, 1000.0, 5.0);
    EXPECT_EQ(span.gap_at_ms, -1) << "the tone has a gap";
}

}  // namespace
