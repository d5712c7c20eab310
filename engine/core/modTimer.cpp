#include "engine/core/modTimer.hpp"

#include <mutex>
#include <unordered_map>

#include "engine/core/clsTimer.hpp"
#include "platform/msgloop/MessageLoop.hpp"

namespace engine {

namespace {

struct RunningTimers {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<clsTimer>> timers;
};

RunningTimers& Running() {
    static auto* running = new RunningTimers;  // never destroyed: timers may outlive main()
    return *running;
}

// Nesting is a matter of one thread's stack, so the flag is per thread.
thread_local bool in_tick = false;

std::shared_ptr<clsTimer> Lookup(uintptr_t id) {
    auto& running = Running();
    std::lock_guard lock(running.mutex);
    auto it = running.timers.find(id);
    return it == running.timers.end() ? nullptr : it->second;
}

}  // namespace

uintptr_t StartTimer(const std::shared_ptr<clsTimer>& timer, int32_t ms) {
    if (!timer) return 0;
    const auto period = static_cast<msgloop::UINT>(ms < 0 ? 0 : ms);
    const uintptr_t id = msgloop::SetTimer(0, 0, period, &TimerTickProc);
    if (id == 0) return 0;
    auto& running = Running();
    std::lock_guard lock(running.mutex);
    running.timers[id] = timer;
    return id;
}

void StopTimer(uintptr_t id) {
    if (id == 0) return;
    msgloop::KillTimer(0, id);
    std::shared_ptr<clsTimer> released;  // let go outside the lock: its destructor may stop again
    auto& running = Running();
    std::lock_guard lock(running.mutex);
    auto it = running.timers.find(id);
    if (it == running.timers.end()) return;
    released = std::move(it->second);
    running.timers.erase(it);
}

void TimerTickProc(uintptr_t /*hwnd*/, uint32_t /*msg*/, uintptr_t id, uint32_t /*time*/) {
    if (in_tick) return;  // dropped, not deferred: the next tick comes soon enough
    auto timer = Lookup(id);
    if (!timer) return;  // stopped while its tick was on the way
    in_tick = true;
    try {
        timer->TimerEvent();
    } catch (...) {
        // Errors of a tick are ignored; nothing may unwind into the message loop.
    }
    in_tick = false;
}

size_t RunningTimerCount() {
    auto& running = Running();
    std::lock_guard lock(running.mutex);
    return running.timers.size();
}

}  // namespace engine
