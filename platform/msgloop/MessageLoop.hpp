// Per-thread message queues with window handles and timers, on eventfd,
// timerfd and poll. A host's own event loop drives a queue by polling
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

using WindowProc = std::function<void(HWND, UINT, WPARAM, LPARAM)>;
using TIMERPROC = void (*)(HWND, UINT msg, uintptr_t idEvent, uint32_t time);

// A window belongs to the thread that creates it; its procedure runs there.
HWND CreateWindow(WindowProc proc);
bool DestroyWindow(HWND hwnd);            // queued messages for it are dropped
bool IsWindow(HWND hwnd);

// Callable from any thread; false when the window does not exist.
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);       // to the calling thread's queue

// With a window: ticks arrive as WM_TIMER to its procedure (id = nIDEvent).
// Without one (hwnd 0): a new identifier is chosen and returned, and ticks call
// `proc`. Ticks run on the thread that set the timer, only while its loop runs;
// a tick already queued when the timer is killed delivers nothing. Returns 0 on failure.
uintptr_t SetTimer(HWND hwnd, uintptr_t nIDEvent, UINT elapseMs, TIMERPROC proc);
bool KillTimer(HWND hwnd, uintptr_t uIDEvent);

// Dispatches what is due on the calling thread's queue without blocking;
// returns how many messages and ticks were dispatched. When nothing was due
// the idle handlers run once.
int PumpMessages();
// Blocks and dispatches until WM_QUIT; returns its exit code.
int RunMessageLoop();
// Blocks until the queue has work or timeoutMs passes (-1 = forever).
bool WaitMessage(int timeoutMs);
// Readable whenever the calling thread's queue has work.
int WakeFd();

// Called when a pump finds the queue idle; returns true when it made new work.
using IdleHandler = std::function<bool()>;
int AddIdleHandler(IdleHandler handler);  // for the calling thread; returns a handle
void RemoveIdleHandler(int handle);

uint32_t GetTickCount();                  // milliseconds of the monotonic clock

}  // namespace msgloop
