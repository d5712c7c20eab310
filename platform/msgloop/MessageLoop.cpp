/*
 * Routes the public calls to the calling thread's ThreadQueue and the process-wide WindowRegistry.
 * The registry maps each window to its owner queue and procedure, and each windowless timer id to
 * the queue that set it. Calls from other threads (posting, killing timers, querying periods)
 * reach the right queue through it. RunMessageLoop repeats pump, quit check and blocking wait.
 */
#include "platform/msgloop/MessageLoop.hpp"

#include <time.h>

#include "platform/msgloop/ThreadQueue.hpp"
#include "platform/msgloop/WindowRegistry.hpp"

namespace msgloop {

using detail::ThreadQueue;
using detail::WindowEntry;
using detail::WindowRegistry;

HWND CreateWindow(WindowProc proc) {
    // Once the thread's queue holder is destroyed, CurrentShared would hand back the shared orphan
    // queue, so creation is refused instead.
    if (!ThreadQueue::CurrentAlive()) return 0;
    auto queue = ThreadQueue::CurrentShared();
    // Ok is false when the queue's eventfd or epoll set could not be made.
    if (!queue->Ok()) return 0;
    return WindowRegistry::Instance().AddWindow(queue, std::move(proc));
}

bool DestroyWindow(HWND hwnd) {
    auto& queue = ThreadQueue::Current();
    if (!WindowRegistry::Instance().RemoveWindow(hwnd, &queue)) return false;
    // Pending messages and timers are cleared only after the registry has accepted the removal.
    queue.DropWindow(hwnd);
    return true;
}

bool IsWindow(HWND hwnd) { return hwnd && WindowRegistry::Instance().FindWindow(hwnd, nullptr); }

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WindowEntry window;
    // An entry without an owner queue has nowhere to deliver, so the post fails.
    if (!hwnd || !WindowRegistry::Instance().FindWindow(hwnd, &window) || !window.owner) return false;
    window.owner->Post({hwnd, msg, wParam, lParam});
    return true;
}

void PostQuitMessage(int exitCode) { ThreadQueue::Current().PostQuit(exitCode); }

uintptr_t SetTimer(HWND hwnd, uintptr_t nIDEvent, UINT elapseMs, TIMERPROC proc) {
    if (!ThreadQueue::CurrentAlive()) return 0;
    auto queue = ThreadQueue::CurrentShared();
    if (!queue->Ok()) return 0;
    auto& registry = WindowRegistry::Instance();
    if (hwnd) {
        WindowEntry window;
        if (!registry.FindWindow(hwnd, &window) || window.owner != queue) return 0;
        if (!queue->SetTimer(hwnd, nIDEvent, elapseMs, proc)) return 0;
        // A window timer set with id 0 reports 1, so success is never the failure value 0.
        return nIDEvent ? nIDEvent : 1;
    }
    if (nIDEvent && queue->HasTimer(0, nIDEvent))
        return queue->SetTimer(0, nIDEvent, elapseMs, proc) ? nIDEvent : 0;
    // A fresh id is linked to this queue; if the timer cannot be made, the id is released again.
    uintptr_t id = registry.NewTimerId(queue);
    if (queue->SetTimer(0, id, elapseMs, proc)) return id;
    registry.ForgetTimerId(id);
    return 0;
}

bool KillTimer(HWND hwnd, uintptr_t uIDEvent) {
    auto& registry = WindowRegistry::Instance();
    if (hwnd) {
        WindowEntry window;
        return registry.FindWindow(hwnd, &window) && window.owner && window.owner->KillTimer(hwnd, uIDEvent);
    }
    auto owner = registry.TimerOwner(uIDEvent);
    if (!owner) return false;
    bool killed = owner->KillTimer(0, uIDEvent);
    // The id is released even when the queue no longer had the timer.
    registry.ForgetTimerId(uIDEvent);
    return killed;
}

UINT TimerElapse(HWND hwnd, uintptr_t uIDEvent) {
    auto& registry = WindowRegistry::Instance();
    if (hwnd) {
        WindowEntry window;
        if (!registry.FindWindow(hwnd, &window) || !window.owner) return 0;
        return window.owner->TimerElapse(hwnd, uIDEvent);
    }
    auto owner = registry.TimerOwner(uIDEvent);
    return owner ? owner->TimerElapse(0, uIDEvent) : 0;
}

int PumpMessages() { return ThreadQueue::Current().Pump(nullptr); }

int RunMessageLoop() {
    auto& queue = ThreadQueue::Current();
    for (;;) {
        bool idle_work = false;
        int dispatched = queue.Pump(&idle_work);
        int code = 0;
        if (queue.TakeQuit(&code)) return code;
        // The loop blocks only when a pump did nothing and no idle handler made work; otherwise it
        // pumps again at once.
        if (dispatched == 0 && !idle_work) queue.Wait(-1);
    }
}

bool WaitMessage(int timeoutMs) { return ThreadQueue::Current().Wait(timeoutMs); }

int WakeFd() { return ThreadQueue::Current().WakeFd(); }

int AddIdleHandler(IdleHandler handler) { return ThreadQueue::Current().AddIdle(std::move(handler)); }

void RemoveIdleHandler(int handle) { ThreadQueue::Current().RemoveIdle(handle); }

uint32_t GetTickCount() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // The value wraps every 2^32 ms, about 49.7 days.
    return static_cast<uint32_t>(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

}  // namespace msgloop
