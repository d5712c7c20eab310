// The engine's timer object and the collection of running timers, driven by
// this thread's message loop.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "engine/core/clsTimer.hpp"
#include "engine/core/modTimer.hpp"
#include "platform/msgloop/MessageLoop.hpp"

using namespace engine;

namespace {

// Pumps this thread's loop until `done` holds (no deadline: ctest's timeout
// catches a hang).
template <class Pred>
void PumpUntil(Pred done) {
    // WaitMessage(-1) blocks until a message arrives. PumpMessages then dispatches everything
    // pending, so timer handlers run on this thread inside the pump.
    while (!done()) {
        msgloop::WaitMessage(-1);
        msgloop::PumpMessages();
    }
}

// Timers left running by earlier tests in the same process would skew the counts, so each test
// measures against a baseline.
class TimerTest : public ::testing::Test {
protected:
    // The baseline is taken once, before the test creates any timer.
    void SetUp() override { base_ = RunningTimerCount(); }
    size_t Running() const { return RunningTimerCount() - base_; }
    size_t base_ = 0;
};

}  // namespace

// A new timer has no interval, is disabled and owns no system timer; an id of 0 means none.
TEST_F(TimerTest, StartsDisabledWithNoInterval) {
    auto t = std::make_shared<clsTimer>();
    EXPECT_EQ(t->Interval(), 0);
    EXPECT_FALSE(t->Enabled());
    EXPECT_EQ(t->TimerId(), 0u);
}

// A second enable keeps the same system timer and a second disable is harmless. TimerElapse
// reports the system timer's interval, 50 here, and 0 once that timer is destroyed.
TEST_F(TimerTest, EnablingTwiceStartsOneSystemTimer) {
    auto t = std::make_shared<clsTimer>();
    t->SetInterval(50);
    t->SetEnabled(true);
    const uintptr_t id = t->TimerId();
    ASSERT_NE(id, 0u);
    t->SetEnabled(true);
    EXPECT_EQ(t->TimerId(), id);
    EXPECT_EQ(Running(), 1u);
    EXPECT_EQ(msgloop::TimerElapse(0, id), 50u);
    t->SetEnabled(false);
    t->SetEnabled(false);
    EXPECT_EQ(Running(), 0u);
    EXPECT_EQ(msgloop::TimerElapse(0, id), 0u) << "the system timer is gone";
    EXPECT_EQ(t->TimerId(), 0u);
}

// Changing the interval while the timer is running destroys the old system timer and creates one
// with a new id. The running count stays at 1.
TEST_F(TimerTest, IntervalChangeWhileEnabledReplacesTheSystemTimer) {
    auto t = std::make_shared<clsTimer>();
    t->SetInterval(50);
    t->SetEnabled(true);
    const uintptr_t old_id = t->TimerId();
    t->SetInterval(120);
    const uintptr_t new_id = t->TimerId();
    ASSERT_NE(new_id, 0u);
    EXPECT_NE(new_id, old_id);
    EXPECT_EQ(msgloop::TimerElapse(0, old_id), 0u);
    EXPECT_EQ(msgloop::TimerElapse(0, new_id), 120u);
    EXPECT_EQ(Running(), 1u);
    t->SetEnabled(false);
}

// While the timer is disabled, the interval is only stored. Enabling it then creates the system
// timer with the stored 70 ms.
TEST_F(TimerTest, IntervalChangeWhileDisabledOnlyStores) {
    auto t = std::make_shared<clsTimer>();
    t->SetInterval(70);
    EXPECT_EQ(t->Interval(), 70);
    EXPECT_EQ(t->TimerId(), 0u);
    EXPECT_EQ(Running(), 0u);
    t->SetEnabled(true);
    EXPECT_EQ(msgloop::TimerElapse(0, t->TimerId()), 70u);
    t->SetEnabled(false);
}

// The handler must run on the thread that pumps messages; the test waits for two ticks.
TEST_F(TimerTest, TicksRaiseTheTimerEventOnThisThread) {
    auto t = std::make_shared<clsTimer>();
    int ticks = 0;
    const auto here = std::this_thread::get_id();
    t->SetHandler([&] {
        EXPECT_EQ(std::this_thread::get_id(), here);
        ++ticks;
    });
    t->SetInterval(10);
    t->SetEnabled(true);
    PumpUntil([&] { return ticks >= 2; });
    t->SetEnabled(false);
}

// The running collection holds a shared reference, so the timer survives the end of the scope and
// keeps ticking.
TEST_F(TimerTest, RunningTimerStaysAliveUntilSwitchedOff) {
    std::weak_ptr<clsTimer> weak;
    int ticks = 0;
    {
        auto t = std::make_shared<clsTimer>();
        t->SetHandler([&] { ++ticks; });
        t->SetInterval(10);
        t->SetEnabled(true);
        weak = t;
    }
    ASSERT_FALSE(weak.expired());
    PumpUntil([&] { return ticks >= 1; });
    // lock() yields a temporary owner that keeps the object alive through SetEnabled. After that
    // statement the collection's reference was the last one, so the object is gone.
    weak.lock()->SetEnabled(false);
    EXPECT_TRUE(weak.expired()) << "switching off lets the last reference go";
    EXPECT_EQ(Running(), 0u);
}

TEST_F(TimerTest, HandlerMaySwitchItsTimerOff) {
    std::weak_ptr<clsTimer> weak;
    int ticks = 0;
    {
        auto t = std::make_shared<clsTimer>();
        // A raw pointer is captured because a shared_ptr in the handler would make the timer own
        // itself and never expire.
        clsTimer* raw = t.get();
        t->SetHandler([&ticks, raw] {
            ++ticks;
            raw->SetEnabled(false);  // drops the collection's reference mid-tick
        });
        t->SetInterval(10);
        t->SetEnabled(true);
        weak = t;
    }
    PumpUntil([&] { return ticks >= 1; });
    EXPECT_TRUE(weak.expired());
    // Sleeping past two intervals and pumping again shows that no tick arrives after the handler
    // switched its timer off.
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    msgloop::PumpMessages();
    EXPECT_EQ(ticks, 1);
}

// Timer a's handler sleeps long enough for both timers to come due, then pumps messages itself.
// The engine must drop ticks delivered during a handler rather than run them nested.
TEST_F(TimerTest, NestedTicksAreDroppedNotRunInsideTheFirst) {
    auto a = std::make_shared<clsTimer>();
    auto b = std::make_shared<clsTimer>();
    int a_ticks = 0, b_ticks = 0, b_during_a = -1, nested_dispatched = 0;
    a->SetHandler([&] {
        // Later ticks of `a` return at once, so only the first tick pumps nested messages.
        if (++a_ticks > 1) return;
        // The host lets pending messages be processed inside its handler.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // b and a expire again
        nested_dispatched = msgloop::PumpMessages();
        b_during_a = b_ticks;
    });
    b->SetHandler([&] { ++b_ticks; });
    a->SetInterval(10);
    b->SetInterval(10);
    a->SetEnabled(true);
    b->SetEnabled(true);
    // b_during_a starts at -1, so this waits until a's first handler has finished its nested pump.
    PumpUntil([&] { return a_ticks >= 1 && b_during_a >= 0; });
    EXPECT_GE(nested_dispatched, 1) << "the loop did deliver ticks inside the handler";
    EXPECT_EQ(b_during_a, 0) << "and the engine dropped them";
    EXPECT_EQ(a_ticks, 1);
    // Once the handler returns, b's ticks are dispatched normally.
    PumpUntil([&] { return b_ticks >= 1; });  // afterwards ticks flow again
    a->SetEnabled(false);
    b->SetEnabled(false);
}

// WaitMessage returns once the tick is queued. Disabling the timer before the pump runs turns that
// tick stale, and handing a stale id or an unknown id to TimerTickProc must not reach the handler.
TEST_F(TimerTest, StaleTicksDoNothing) {
    auto t = std::make_shared<clsTimer>();
    int ticks = 0;
    t->SetHandler([&] { ++ticks; });
    t->SetInterval(10);
    t->SetEnabled(true);
    const uintptr_t id = t->TimerId();
    msgloop::WaitMessage(-1);  // its tick is due
    t->SetEnabled(false);      // and is stopped before the loop gets to it
    msgloop::PumpMessages();
    TimerTickProc(0, msgloop::WM_TIMER, id, 0);      // a tick that was already on its way
    TimerTickProc(0, msgloop::WM_TIMER, 0x5EED, 0);  // an identifier never used
    EXPECT_EQ(ticks, 0);
    // Stopping an id that is already stopped, or id 0, must be harmless.
    StopTimer(id);
    StopTimer(0);
}

// Without shared ownership, the enabled flag is recorded, but no system timer is created and
// nothing joins the running collection.
TEST_F(TimerTest, TimerNotOwnedBySharedPointerNeverStarts) {
    clsTimer t;
    t.SetInterval(10);
    t.SetEnabled(true);
    EXPECT_TRUE(t.Enabled());
    EXPECT_EQ(t.TimerId(), 0u);
    EXPECT_EQ(Running(), 0u);
}

// The first tick throws. The pump must survive the exception, and the timer must keep delivering
// ticks until a second one arrives.
TEST_F(TimerTest, ThrowingHandlerDoesNotStopLaterTicks) {
    auto t = std::make_shared<clsTimer>();
    int ticks = 0;
    t->SetHandler([&] {
        if (++ticks == 1) throw std::runtime_error("handler failed");
    });
    t->SetInterval(10);
    t->SetEnabled(true);
    PumpUntil([&] { return ticks >= 2; });
    t->SetEnabled(false);
}
