/*
 * Tests a per-thread message loop in which windows are handles bound to a procedure. PostMessage
 * may be called from any thread, and the owning thread's PumpMessages delivers what is due and
 * returns how many messages and timer ticks it delivered. WakeFd becomes readable while work
 * waits, so an outside poll loop knows to pump. Idle handlers run on pumps that delivered nothing,
 * timers either send WM_TIMER or call a procedure, and RunMessageLoop pumps until PostQuitMessage.
 * The main thread's queue and the global ticks outlive each test, so the fixture clears ticks and
 * drains leftovers before every test.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/msgloop/MessageLoop.hpp"

using namespace msgloop;

namespace {

struct Received {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// A window that records what reaches its procedure.
class RecordingWindow {
public:
    RecordingWindow() {
        // The procedure captures this, so deliveries land in this object's got. The destructor
        // destroys the window so that no later pump calls into a dead object.
        hwnd_ = CreateWindow([this](HWND h, UINT m, WPARAM w, LPARAM l) { got.push_back({h, m, w, l}); });
    }
    ~RecordingWindow() { DestroyWindow(hwnd_); }
    HWND hwnd() const { return hwnd_; }
    std::vector<Received> got;

private:
    HWND hwnd_ = 0;
};

bool Readable(int fd, int timeout_ms) {
    // A timeout of 0 only checks; −1 waits with no limit.
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) == 1 && (p.revents & POLLIN);
}

// Waits (without a deadline) until the queue has work.
void WaitForWork() { ASSERT_TRUE(WaitMessage(-1)); }

// Timer procedures are plain function pointers, whose lambdas cannot capture, so ticks they record
// go into this global or into statics.
std::vector<uintptr_t> ticks;
void RecordTick(HWND hwnd, UINT msg, uintptr_t id, uint32_t) {
    // Windowless timers call their procedure with window 0 and WM_TIMER.
    EXPECT_EQ(hwnd, 0u);
    EXPECT_EQ(msg, WM_TIMER);
    ticks.push_back(id);
}

class MessageLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ticks.clear();
        // Pumps until one delivers nothing, so messages or ticks left by an earlier test cannot
        // count in this one.
        while (PumpMessages() > 0) {
        }
    }
};

}  // namespace

TEST_F(MessageLoopTest, PostFromAnotherThreadWakesTheDescriptorAndRunsOnTheOwner) {
    RecordingWindow window;
    const auto owner = std::this_thread::get_id();
    std::thread::id ran_on;
    HWND w = CreateWindow([&](HWND, UINT, WPARAM, LPARAM) { ran_on = std::this_thread::get_id(); });
    // Nothing has been posted yet, so the descriptor starts unreadable.
    EXPECT_FALSE(Readable(WakeFd(), 0));

    std::thread poster([&] {
        EXPECT_TRUE(PostMessage(window.hwnd(), WM_USER + 1, 11, -7));
        EXPECT_TRUE(PostMessage(w, WM_USER, 0, 0));
    });
    poster.join();

    // A post from another thread must wake a poller on the owner; −1 blocks until that happens.
    EXPECT_TRUE(Readable(WakeFd(), -1));
    EXPECT_EQ(PumpMessages(), 2);
    ASSERT_EQ(window.got.size(), 1u);
    EXPECT_EQ(window.got[0].msg, WM_USER + 1);
    EXPECT_EQ(window.got[0].wParam, 11u);
    EXPECT_EQ(window.got[0].lParam, -7);
    // w was created on the main thread, so its procedure runs there even though another thread
    // posted to it.
    EXPECT_EQ(ran_on, owner);
    EXPECT_FALSE(Readable(WakeFd(), 0)) << "a drained queue must not keep the descriptor readable";
    DestroyWindow(w);
}

TEST_F(MessageLoopTest, MessagesArriveInOrderToTheirOwnWindows) {
    RecordingWindow a, b;
    PostMessage(a.hwnd(), WM_USER, 1, 0);
    PostMessage(b.hwnd(), WM_USER, 2, 0);
    PostMessage(a.hwnd(), WM_USER, 3, 0);
    // One pump delivers all three in posting order, each to its own window.
    EXPECT_EQ(PumpMessages(), 3);
    ASSERT_EQ(a.got.size(), 2u);
    EXPECT_EQ(a.got[0].wParam, 1u);
    EXPECT_EQ(a.got[1].wParam, 3u);
    ASSERT_EQ(b.got.size(), 1u);
    EXPECT_EQ(b.got[0].hwnd, b.hwnd());
}

TEST_F(MessageLoopTest, PostToNoWindowOrADeadOneFails) {
    // Window 0 is no window.
    EXPECT_FALSE(PostMessage(0, WM_USER, 0, 0));
    HWND h = CreateWindow(nullptr);
    EXPECT_TRUE(IsWindow(h));
    EXPECT_TRUE(DestroyWindow(h));
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(PostMessage(h, WM_USER, 0, 0));
    EXPECT_FALSE(DestroyWindow(h));
}

TEST_F(MessageLoopTest, DestroyedWindowDropsItsQueuedMessagesAndTimers) {
    RecordingWindow keep;
    int calls = 0;
    HWND doomed = CreateWindow([&](HWND, UINT, WPARAM, LPARAM) { ++calls; });
    PostMessage(doomed, WM_USER, 0, 0);
    PostMessage(keep.hwnd(), WM_USER, 0, 0);
    PostMessage(doomed, WM_USER, 0, 0);
    ASSERT_NE(SetTimer(doomed, 1, 10, nullptr), 0u);
    EXPECT_TRUE(DestroyWindow(doomed));
    EXPECT_EQ(TimerElapse(doomed, 1), 0u);
    // Destroying doomed drops its two queued messages and its timer, so only keep's message
    // remains to be delivered.
    EXPECT_EQ(PumpMessages(), 1);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(keep.got.size(), 1u);
}

TEST_F(MessageLoopTest, WindowMayDestroyItselfInItsProcedure) {
    int calls = 0;
    HWND h = 0;
    h = CreateWindow([&](HWND self, UINT, WPARAM, LPARAM) {
        ++calls;
        EXPECT_TRUE(DestroyWindow(self));
    });
    PostMessage(h, WM_USER, 0, 0);
    PostMessage(h, WM_USER, 0, 0);
    PumpMessages();
    // The first delivery destroys the window, so the second queued message is dropped.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(MessageLoopTest, WindowTimerSendsWmTimerToItsProcedure) {
    RecordingWindow window;
    // For a window timer, the given id is returned unchanged; TimerElapse reports the period.
    EXPECT_EQ(SetTimer(window.hwnd(), 7, 10, nullptr), 7u);
    EXPECT_EQ(TimerElapse(window.hwnd(), 7), 10u);
    while (window.got.empty()) {
        WaitForWork();
        PumpMessages();
    }
    EXPECT_EQ(window.got[0].msg, WM_TIMER);
    EXPECT_EQ(window.got[0].wParam, 7u);
    EXPECT_TRUE(KillTimer(window.hwnd(), 7));
    EXPECT_FALSE(KillTimer(window.hwnd(), 7));
}

TEST_F(MessageLoopTest, WindowTimerWithAProcedureCallsTheProcedure) {
    RecordingWindow window;
    ASSERT_NE(SetTimer(window.hwnd(), 3, 10, [](HWND, UINT, uintptr_t id, uint32_t) { ticks.push_back(id); }),
              0u);
    while (ticks.empty()) {
        WaitForWork();
        PumpMessages();
    }
    EXPECT_EQ(ticks[0], 3u);
    // A timer with a procedure calls that procedure instead of sending WM_TIMER to the window.
    EXPECT_TRUE(window.got.empty());
    KillTimer(window.hwnd(), 3);
}

TEST_F(MessageLoopTest, WindowlessTimersGetFreshIdentifiersAndCallTheirProcedure) {
    // Id 0 asks for a fresh identifier. Two timers get different nonzero ids, and which fires
    // first is not fixed.
    uintptr_t a = SetTimer(0, 0, 10, RecordTick);
    uintptr_t b = SetTimer(0, 0, 10, RecordTick);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    while (ticks.empty()) {
        WaitForWork();
        PumpMessages();
    }
    EXPECT_TRUE(ticks[0] == a || ticks[0] == b);
    EXPECT_TRUE(KillTimer(0, a));
    EXPECT_TRUE(KillTimer(0, b));
    EXPECT_FALSE(KillTimer(0, a));
}

TEST_F(MessageLoopTest, PeriodsAreClampedAndResettingReplaces) {
    uintptr_t id = SetTimer(0, 0, 0, RecordTick);
    // A period of 0 is raised to USER_TIMER_MINIMUM.
    EXPECT_EQ(TimerElapse(0, id), USER_TIMER_MINIMUM);
    EXPECT_EQ(SetTimer(0, id, 500, RecordTick), id) << "a known windowless id is replaced, not renamed";
    EXPECT_EQ(TimerElapse(0, id), 500u);
    uintptr_t fresh = SetTimer(0, id + 1000, 500, RecordTick);
    EXPECT_NE(fresh, id + 1000) << "an unknown id is not taken as given";
    KillTimer(0, id);
    KillTimer(0, fresh);
}

TEST_F(MessageLoopTest, KilledTimerWhoseTickIsDueDeliversNothing) {
    RecordingWindow window;
    uintptr_t id = SetTimer(0, 0, 10, RecordTick);
    SetTimer(window.hwnd(), 1, 10, nullptr);
    // A 30 ms sleep after the first wake is well past the 10 ms period, so both ticks are due
    // before the kills.
    WaitForWork();  // both have expired by the time the first is seen, or soon after
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(KillTimer(0, id));
    EXPECT_TRUE(KillTimer(window.hwnd(), 1));
    // A tick that is due when its timer is killed is not delivered.
    EXPECT_EQ(PumpMessages(), 0);
    EXPECT_TRUE(ticks.empty());
    EXPECT_TRUE(window.got.empty());
}

TEST_F(MessageLoopTest, TimerKilledByAnEarlierHandlerInTheSamePumpDeliversNothing) {
    // Static because the timer procedure cannot capture.
    static uintptr_t first = 0, other = 0;
    static int calls = 0;
    calls = 0;
    auto kill_both = [](HWND, UINT, uintptr_t, uint32_t) {
        ++calls;
        KillTimer(0, first);
        KillTimer(0, other);
    };
    first = SetTimer(0, 0, 10, kill_both);
    other = SetTimer(0, 0, 10, kill_both);
    while (calls == 0) {
        WaitForWork();
        // Both 10 ms timers are due when the pump runs. Whichever handler runs first kills both,
        // so the other's due tick must be skipped.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let both expire
        PumpMessages();
    }
    EXPECT_EQ(calls, 1);
}

TEST_F(MessageLoopTest, LateLoopGetsOneTickNotABurst) {
    uintptr_t id = SetTimer(0, 0, 10, RecordTick);
    WaitForWork();
    // 60 ms spans six 10 ms periods, yet only one tick is delivered, with no catch-up.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));  // several periods pass unserved
    EXPECT_EQ(PumpMessages(), 1);
    EXPECT_EQ(ticks.size(), 1u);
    KillTimer(0, id);
}

TEST_F(MessageLoopTest, HandlerMayPumpInsideItself) {
    std::vector<std::string> order;
    HWND h = 0;
    h = CreateWindow([&](HWND self, UINT m, WPARAM w, LPARAM) {
        if (w == 1) {
            order.push_back("outer begins");
            PostMessage(self, m, 2, 0);
            EXPECT_EQ(PumpMessages(), 2);  // the message queued behind this one, and the new one
            order.push_back("outer ends");
        } else {
            order.push_back("inner " + std::to_string(w));
        }
    });
    PostMessage(h, WM_USER, 1, 0);
    PostMessage(h, WM_USER, 3, 0);
    // Order: the outer message with w = 1 posts 2. The inner pump then runs 3, already queued,
    // followed by 2. Since 3 was consumed inside, the outer pump counts only its own delivery.
    EXPECT_EQ(PumpMessages(), 1) << "the outer pump does not run again what the inner one ran";
    EXPECT_EQ(order, (std::vector<std::string>{"outer begins", "inner 3", "inner 2", "outer ends"}));
    DestroyWindow(h);
}

TEST_F(MessageLoopTest, TickMayPumpInsideItself) {
    static int depth = 0, max_depth = 0, count = 0;
    depth = max_depth = count = 0;
    uintptr_t id = SetTimer(0, 0, 10, [](HWND, UINT, uintptr_t, uint32_t) {
        ++count;
        // The inner wait ends when this same timer expires again. That second tick runs at depth
        // 2, sets count to 2, and lets both levels unwind.
        max_depth = std::max(max_depth, ++depth);
        while (count == 1) {  // until the next expiry of this very timer
            WaitMessage(-1);
            PumpMessages();
        }
        --depth;
    });
    while (count < 2) {
        WaitForWork();
        PumpMessages();
    }
    EXPECT_EQ(max_depth, 2) << "the loop itself does not guard against nesting; the engine does";
    KillTimer(0, id);
}

TEST_F(MessageLoopTest, MessagesPostedByAHandlerWaitForTheNextPump) {
    int calls = 0;
    HWND h = CreateWindow([&](HWND self, UINT m, WPARAM, LPARAM) {
        ++calls;
        PostMessage(self, m, 0, 0);  // endless reposting must not trap one pump
    });
    PostMessage(h, WM_USER, 0, 0);
    // The message reposted during delivery waits for the next pump, and the descriptor stays
    // readable for it.
    EXPECT_EQ(PumpMessages(), 1);
    EXPECT_TRUE(Readable(WakeFd(), 0));
    EXPECT_EQ(PumpMessages(), 1);
    EXPECT_EQ(calls, 2);
    DestroyWindow(h);
}

TEST_F(MessageLoopTest, IdleHandlersRunOnlyWhenNothingWasDue) {
    RecordingWindow window;
    int idle_calls = 0;
    int handle = AddIdleHandler([&] {
        ++idle_calls;
        return false;
    });
    PostMessage(window.hwnd(), WM_USER, 0, 0);
    EXPECT_EQ(PumpMessages(), 1);
    EXPECT_EQ(idle_calls, 0);
    EXPECT_EQ(PumpMessages(), 0);
    // Only a pump that delivered nothing runs idle handlers.
    EXPECT_EQ(idle_calls, 1);
    RemoveIdleHandler(handle);
    PumpMessages();
    EXPECT_EQ(idle_calls, 1);
}

TEST_F(MessageLoopTest, IdleWorkKeepsTheDescriptorReadable) {
    int steps_left = 2;
    // The handler returns true while it has more work: 2 > 0, then 1 > 0, then 0 > 0 is false. So
    // the descriptor stays readable after the first two pumps and not after the third.
    int handle = AddIdleHandler([&] { return steps_left-- > 0; });
    EXPECT_EQ(PumpMessages(), 0);
    EXPECT_TRUE(Readable(WakeFd(), 0)) << "an outside loop must come back for the work";
    PumpMessages();
    EXPECT_TRUE(Readable(WakeFd(), 0));
    PumpMessages();  // the handler has nothing more
    EXPECT_FALSE(Readable(WakeFd(), 0));
    RemoveIdleHandler(handle);
}

TEST_F(MessageLoopTest, IdleHandlerMayRemoveItselfAndOthers) {
    int a_calls = 0, b_calls = 0;
    int b = 0;
    int a = AddIdleHandler([&] {
        ++a_calls;
        // b is captured by reference, so this sees the handle assigned below. Removing b during
        // the same idle round keeps it from running.
        RemoveIdleHandler(b);
        return false;
    });
    b = AddIdleHandler([&] {
        ++b_calls;
        return false;
    });
    PumpMessages();
    EXPECT_EQ(a_calls, 1);
    EXPECT_EQ(b_calls, 0);
    RemoveIdleHandler(a);
}

TEST_F(MessageLoopTest, RunMessageLoopReturnsTheQuitCodeAfterEarlierMessages) {
    std::vector<WPARAM> seen;
    HWND h = CreateWindow([&](HWND, UINT, WPARAM w, LPARAM) {
        seen.push_back(w);
        if (w == 2) PostQuitMessage(42);
    });
    PostMessage(h, WM_USER, 1, 0);
    PostMessage(h, WM_USER, 2, 0);
    // Messages queued before the quit are all delivered: 1, then 2, whose handler posts the quit.
    EXPECT_EQ(RunMessageLoop(), 42);
    EXPECT_EQ(seen, (std::vector<WPARAM>{1, 2}));
    DestroyWindow(h);
}

TEST_F(MessageLoopTest, RunMessageLoopRunsIdleWorkAndTimers) {
    int idle_runs = 0;
    // The handler reports work on its first two calls and none on the third. The loop must keep
    // calling it while waiting for the 10 ms timer.
    int handle = AddIdleHandler([&] { return ++idle_runs < 3; });  // makes work twice
    uintptr_t id = SetTimer(0, 0, 10, [](HWND, UINT, uintptr_t, uint32_t) { PostQuitMessage(7); });
    EXPECT_EQ(RunMessageLoop(), 7);
    EXPECT_GE(idle_runs, 3);
    KillTimer(0, id);
    RemoveIdleHandler(handle);
}

TEST_F(MessageLoopTest, TimersAndWindowsBelongToTheirThread) {
    RecordingWindow window;
    std::atomic<uintptr_t> worker_timer{0};
    std::atomic<HWND> worker_window{0};
    std::thread worker([&] {
        worker_window = CreateWindow(nullptr);
        // A thread may not set a timer on a window another thread owns.
        EXPECT_EQ(SetTimer(window.hwnd(), 1, 10, nullptr), 0u) << "another thread's window";
        worker_timer = SetTimer(0, 0, 10, [](HWND, UINT, uintptr_t, uint32_t) { PostQuitMessage(0); });
        std::thread::id here = std::this_thread::get_id();
        HWND reply = window.hwnd();
        HWND echo = CreateWindow([here, reply](HWND, UINT, WPARAM, LPARAM) {
            EXPECT_EQ(std::this_thread::get_id(), here);
            PostMessage(reply, WM_USER, 5, 0);
        });
        PostMessage(echo, WM_USER, 0, 0);
        // The echo posts 5 back to the main window, and the worker's timer ends this loop with
        // PostQuitMessage.
        RunMessageLoop();
    });
    worker.join();
    EXPECT_FALSE(IsWindow(worker_window)) << "a thread's windows end with it";
    EXPECT_FALSE(KillTimer(0, worker_timer)) << "and so do its timers";
    // The echo's reply was queued on the main thread and waits for its pump.
    EXPECT_EQ(PumpMessages(), 1);
    ASSERT_EQ(window.got.size(), 1u);
    EXPECT_EQ(window.got[0].wParam, 5u);
    EXPECT_TRUE(ticks.empty());
}

namespace {

// A thread-local object made before the thread's queue, so destroyed after it.
std::atomic<int> late_checks{0};
struct LateUser {
    HWND window = 0;
    ~LateUser() {
        // Each of the four calls must fail or do nothing, adding 1 each. The window was already
        // destroyed along with the queue.
        late_checks += !DestroyWindow(window);
        late_checks += CreateWindow(nullptr) == 0;
        late_checks += SetTimer(0, 0, 10, RecordTick) == 0;
        late_checks += PumpMessages() == 0;
    }
};

}  // namespace

TEST_F(MessageLoopTest, CallsDuringThreadTeardownFailQuietly) {
    late_checks = 0;
    std::thread([] {
        // Declared before CreateWindow makes the queue, so the thread-local destructor runs after
        // the queue is gone.
        thread_local LateUser late;
        late.window = CreateWindow(nullptr);
    }).join();
    EXPECT_EQ(late_checks, 4);
}

TEST_F(MessageLoopTest, WindowlessTimerMayBeKilledFromAnotherThread) {
    uintptr_t id = SetTimer(0, 0, 10, RecordTick);
    WaitForWork();
    // A windowless timer may be killed from a thread other than its owner.
    std::thread([id] { EXPECT_TRUE(KillTimer(0, id)); }).join();
    // The tick already due at the wake is not delivered once the timer has been killed.
    EXPECT_EQ(PumpMessages(), 0);
    EXPECT_TRUE(ticks.empty());
}

TEST_F(MessageLoopTest, WaitMessageTimesOutOnAnEmptyQueue) {
    EXPECT_FALSE(WaitMessage(0));
    EXPECT_FALSE(WaitMessage(5));
}

TEST_F(MessageLoopTest, TickCountIsMonotonic) {
    uint32_t a = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Subtracting in uint32_t keeps the difference right even if the count wraps between the two
    // reads.
    EXPECT_GE(uint32_t(GetTickCount() - a), 1u);
}
