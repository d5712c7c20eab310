// Animation timing on a driven clock: frame delays with the minimum delay,
// loop counts, pause and resume, the staged build that shows frame 1 first,
// and the message-loop timers the real control uses.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/msgloop/MessageLoop.hpp"
#include "tests/player/anigif/GifTestSupport.hpp"
#include "tests/player/anigif/GifWriter.hpp"

namespace anigif::test {
namespace {

// Frames use indices 1 to 3 of this table.
const std::vector<uint32_t> kColors = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};

// One frame per delay (in hundredths), frame i painted in colour i % 3 + 1.
std::vector<uint8_t> Animation(const std::vector<int>& delays_cs, int loops = -1) {
    // A 4x2 screen; loops of -1 writes no loop extension at all.
    GifWriter w(4, 2, kColors);
    if (loops >= 0) w.Loops(loops);
    for (size_t i = 0; i < delays_cs.size(); ++i) {
        TestFrame f;
        f.width = 4;
        f.height = 2;
        // Frame i fills all 8 pixels with index i % 3 + 1, so indices 1, 2, 3 repeat.
        f.pixels.assign(8, static_cast<uint8_t>(i % 3 + 1));
        f.delay_cs = delays_cs[i];
        w.Frame(f);
    }
    return w.Finish();
}

// timers is declared before gif, so it is constructed first and destroyed last, outliving the
// control that holds its address.
struct Rig {
    DrivenTimers timers;
    AniGif gif;
    std::vector<int> shown;  // the current frame at every repaint
    int loops_ended = 0;
    explicit Rig(int delay_animation = 0) {
        // The third field records the current frame on each repaint, the fourth counts loop ends.
        gif.SetHost(
            {true, &timers, [this] { shown.push_back(gif.CurrentFrame()); }, [this] { ++loops_ended; }});
        gif.SetDelayAnimation(delay_animation);
        gif.SetStretch(4);
        // Only repaints after construction are compared.
        shown.clear();
    }
};

TEST(GifTiming, EachFrameStaysForItsDelayButNeverLessThanTheMinimum) {
    struct Case {
        int32_t min_delay;
        std::vector<uint32_t> periods;
    };
    // Delays 0, 5 and 30 hundredths are 0, 50 and 300 ms, each expected to be raised to the
    // minimum when below it: at 100 both 0 and 50 become 100, at 10 only 0 does.
    for (const Case& c : {Case{50, {50, 50, 300}}, Case{100, {100, 100, 300}}, Case{10, {10, 50, 300}}}) {
        Rig rig;
        rig.gif.SetMinFrameDelay(c.min_delay);
        ASSERT_EQ(rig.gif.LoadFromBytes(Animation({0, 5, 30})), 3);
        std::vector<uint32_t> periods;
        for (int i = 0; i < 3; ++i) {
            // Read before firing, so it is the delay of the frame being shown.
            periods.push_back(rig.timers.Period());
            rig.timers.FireNext();
        }
        EXPECT_EQ(periods, c.periods) << c.min_delay;
    }
}

TEST(GifTiming, MinimumDelayIsClamped) {
    AniGif gif;
    // Expected range 10 to 32700: 5 rises to 10, 40000 falls to 32700, 75 is kept.
    for (auto [set, want] : {std::pair{5, 10}, {40000, 32700}, {75, 75}}) {
        gif.SetMinFrameDelay(set);
        EXPECT_EQ(gif.MinFrameDelay(), want);
    }
}

TEST(GifTiming, LoopCountsEndOnFrameOneAndEndlessNeverEnds) {
    for (int loops : {1, 3}) {
        Rig rig;
        ASSERT_EQ(rig.gif.LoadFromBytes(Animation({2, 2, 2}, loops)), 3);
        while (rig.timers.FireNext()) {
        }
        std::vector<int> want;
        // Each pass repaints frames 2, 3 and 1, so 1 loop gives three repaints and 3 loops nine,
        // ending on frame 1 with the control stopped.
        for (int pass = 0; pass < loops; ++pass) want.insert(want.end(), {2, 3, 1});
        EXPECT_EQ(rig.shown, want) << loops;
        EXPECT_EQ(rig.loops_ended, 1);
        EXPECT_EQ(rig.gif.Action(), 0);
        EXPECT_EQ(rig.gif.LoopsRemaining(), loops);
        EXPECT_EQ(rig.gif.CurrentFrame(), 1);
    }
    Rig endless;
    // A loop count of 0 is endless: after 1000 ticks a timer is still armed and no end has been
    // reported.
    ASSERT_EQ(endless.gif.LoadFromBytes(Animation({2, 2, 2}, 0)), 3);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(endless.timers.FireNext());
    EXPECT_EQ(endless.loops_ended, 0);
    EXPECT_EQ(endless.gif.Action(), 1);
    EXPECT_EQ(endless.gif.LoopsRemaining(), 0);
}

TEST(GifTiming, PassesBeyondSixteenBitsAreCountedToTheEnd) {
    Rig rig;
    ASSERT_EQ(rig.gif.LoadFromBytes(Animation({1, 1}, 0)), 2);
    // 40000 passes exceed 32767, the largest signed 16-bit value; two frames make each pass two
    // ticks, 80000 in all, and neither counter may go negative on the way.
    rig.gif.SetLoops(40000);
    int ticks = 0;
    while (rig.timers.FireNext()) {
        ++ticks;
        ASSERT_GE(rig.gif.LoopsDone(), 0);
        ASSERT_GE(rig.gif.LoopsRemaining(), 1);
    }
    EXPECT_EQ(ticks, 80000);
    EXPECT_EQ(rig.loops_ended, 1);
}

TEST(GifTiming, PauseKeepsTheFrameAndResumeUsesItsDelay) {
    Rig rig;
    ASSERT_EQ(rig.gif.LoadFromBytes(Animation({10, 20, 30})), 3);
    rig.timers.FireNext();
    ASSERT_EQ(rig.gif.CurrentFrame(), 2);
    // Pausing disarms the timer, so 10 s of clock change nothing.
    rig.gif.SetAction(2);
    EXPECT_EQ(rig.gif.Action(), 2);
    EXPECT_FALSE(rig.timers.Armed());
    rig.timers.Advance(10000);
    EXPECT_EQ(rig.gif.CurrentFrame(), 2);
    rig.gif.SetAction(1);
    EXPECT_EQ(rig.gif.Action(), 1);
    // Resuming arms frame 2's own 200 ms delay.
    EXPECT_EQ(rig.timers.Period(), 200u);
    // Starting again while running changes nothing.
    rig.timers.Advance(150);
    rig.gif.SetAction(1);
    rig.timers.Advance(50);
    // 150 + 50 ms reach the 200 ms due time only if the second start left the timer alone; a
    // restart would have moved it to 350.
    EXPECT_EQ(rig.gif.CurrentFrame(), 3);
}

TEST(GifTiming, ActionsStepStopAndRestart) {
    Rig rig;
    ASSERT_EQ(rig.gif.LoadFromBytes(Animation({10, 10, 10}, 2)), 3);
    rig.timers.FireNext();
    rig.timers.FireNext();
    ASSERT_EQ(rig.gif.CurrentFrame(), 3);
    rig.gif.SetAction(3);  // next frame, from the last: frame 1, paused
    EXPECT_EQ(rig.gif.CurrentFrame(), 1);
    EXPECT_EQ(rig.gif.Action(), 2);
    rig.gif.SetAction(3);
    EXPECT_EQ(rig.gif.CurrentFrame(), 2);
    // Action 0 stops, disarms and returns to frame 1.
    rig.gif.SetAction(0);
    EXPECT_EQ(rig.gif.CurrentFrame(), 1);
    EXPECT_EQ(rig.gif.Action(), 0);
    EXPECT_FALSE(rig.timers.Armed());
    // Action 4 starts over, running with no loops done.
    rig.gif.SetAction(4);
    EXPECT_EQ(rig.gif.Action(), 1);
    EXPECT_EQ(rig.gif.LoopsDone(), 0);
    // Hide pauses and Show resumes.
    rig.gif.Hide();
    EXPECT_EQ(rig.gif.Action(), 2);
    rig.gif.Show();
    EXPECT_EQ(rig.gif.Action(), 1);
}

TEST(GifTiming, StagedBuildShowsFrameOneBeforeTheOthersAreBuilt) {
    for (int mode : {1, 2, 3}) {
        Rig rig(mode);
        ASSERT_EQ(rig.gif.LoadFromBytes(Animation({10, 10, 10})), 3);
        EXPECT_EQ(rig.gif.CurrentFrame(), 1);
        // The first timer is 20 ms rather than frame 1's 100 ms delay.
        EXPECT_EQ(rig.timers.Period(), 20u);
        // Frame 1 is in the strip; frame 2's columns are not built yet.
        EXPECT_EQ(rig.gif.Strip()->PixelValue(0, 0), 1u);
        EXPECT_EQ(rig.gif.Strip()->PixelValue(4, 0), 0u);
        Target target(4, 2);
        rig.gif.Paint(target.dc);
        // The painted pixel is expected to read as kColors[1], frame 1's index.
        EXPECT_EQ(target.At(0, 0), 0xFF0000u);
        rig.timers.FireNext();
        EXPECT_EQ(rig.gif.Strip()->PixelValue(4, 0), 2u);
        // Mode 1 goes on animating at the 100 ms frame delay once frame 2 is built; modes 2 and 3
        // stop with no timer.
        if (mode == 1) {
            EXPECT_EQ(rig.gif.Action(), 1);
            EXPECT_EQ(rig.timers.Period(), 100u);
        } else {
            EXPECT_EQ(rig.gif.Action(), 0);
            EXPECT_FALSE(rig.timers.Armed());
        }
    }
}

TEST(GifTiming, HidingDuringTheStagedBuildStillBuildsEveryFrame) {
    Rig rig(1);
    ASSERT_EQ(rig.gif.LoadFromBytes(Animation({10, 10})), 2);
    // Hide is expected to finish the build at once: frame 2's columns hold index 2 right after it.
    rig.gif.Hide();
    EXPECT_EQ(rig.gif.Strip()->PixelValue(4, 0), 2u);
    rig.gif.Show();
    EXPECT_EQ(rig.gif.Action(), 1);
}

TEST(GifTiming, ASingleFrameGetsNoTimer) {
    Rig rig;
    ASSERT_EQ(rig.gif.LoadFromBytes(Animation({10})), 1);
    EXPECT_FALSE(rig.timers.Armed());
    EXPECT_EQ(rig.shown, std::vector<int>{1});  // shown at once by the load
    rig.gif.Show();
    EXPECT_FALSE(rig.timers.Armed());
}

TEST(GifTiming, MessageLoopTimersAnimateOnTheOwningThread) {
    MsgLoopTimerHost timers;
    AniGif gif;
    std::vector<int> shown;
    gif.SetHost({true, &timers, [&] { shown.push_back(gif.CurrentFrame()); }, nullptr});
    // A 10 ms minimum leaves the 10 ms frame delays unchanged.
    gif.SetMinFrameDelay(10);
    ASSERT_EQ(gif.LoadFromBytes(Animation({1, 1, 1})), 3);
    // A deadline, so a timer that never fires fails the test instead of hanging it.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (shown.size() < 4 && std::chrono::steady_clock::now() < give_up) {
        msgloop::WaitMessage(100);
        msgloop::PumpMessages();
    }
    // Frame 1 was built first, then frames 2, 3, 1, 2 in turn.
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(std::vector<int>(shown.begin(), shown.begin() + 4), (std::vector<int>{2, 3, 1, 2}));
}

}  // namespace
}  // namespace anigif::test
