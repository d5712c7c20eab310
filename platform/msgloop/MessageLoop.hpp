// Per-thread message queues with window handles and timers, on eventfd,
// timerfd and epoll. A host's own event loop drives a queue by polling
// WakeFd() and calling PumpMessages().
#pragma once

#include <cstdint>
#include <functional>

namespace msgloop {

using HWND = uintptr_t;      // 0 = no window
using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;

constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_USER = 0x0400;

// Periods are clamped to this range, as the system timers of the design do.
constexpr UINT USER_TIMER_MINIMUM = 10;
constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

using WindowProc = std::function<void(HWND, UINT, WPARAM, LPARAM)>;
using TIMERPROC = void (*)(HWND, UINT msg, uintptr_t idEvent, uint32_t time);

// A window belongs to the thread that creates it; its procedure runs there.
HWND CreateWindow(WindowProc proc);
// Only the owning thread may destroy a window; its queued messages and its
// timers go with it.
bool DestroyWindow(HWND hwnd);
bool IsWindow(HWND hwnd);

// Callable from any thread; false when the window does not exist.
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);       // to the calling thread's queue

// With a window (owned by the calling thread): ticks arrive as WM_TIMER to its
// procedure (wParam = nIDEvent), or call `proc` when one is given; setting an
// existing (window, id) again replaces it. Without one (hwnd 0): a new
// identifier, unique in the process, is chosen and returned, unless nIDEvent
// names a windowless timer of this thread, which is then replaced. Ticks run on
// the thread that set the timer, only while its loop runs; ticks that pile up
// while the loop is busy arrive as one; a tick already due when the timer is
// killed delivers nothing. Returns 0 on failure.
uintptr_t SetTimer(HWND hwnd, uintptr_t nIDEvent, UINT elapseMs, TIMERPROC proc);
// Windowless timers may be killed from any thread; window timers through
// their window from any thread.
bool KillTimer(HWND hwnd, uintptr_t uIDEvent);
// The period of a live timer in milliseconds, 0 when there is no such timer.
UINT TimerElapse(HWND hwnd, uintptr_t uIDEvent);

// Dispatches what is due on the calling thread's queue without blocking:
// the messages posted before the call, then one tick of each expired timer.
// Returns how many messages and ticks were dispatched. When nothing was due
// the idle handlers run once. Procedures may call it again (nested pumping).
int PumpMessages();
// Blocks and dispatches until WM_QUIT; returns its exit code.
int RunMessageLoop();
// Blocks until the queue has work or timeoutMs passes (-1 = forever); true
// when there is work.
bool WaitMessage(int timeoutMs);
// One descriptor per thread (an epoll set of the queue's eventfd and every
// timerfd), readable whenever the calling thread's queue has work.
int WakeFd();

// Called when a pump finds the queue idle; returns true when it made new work,
// which leaves WakeFd() readable so that the next pump runs it.
using IdleHandler = std::function<bool()>;
int AddIdleHandler(IdleHandler handler);  // for the calling thread; returns a handle
void RemoveIdleHandler(int handle);

uint32_t GetTickCount();                  // milliseconds of the monotonic clock

}  // namespace msgloop
