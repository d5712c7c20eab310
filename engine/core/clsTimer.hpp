// A timer with an interval and an on/off switch whose ticks come from the
// message loop of the thread that enabled it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace engine {

// Create it with std::make_shared: while it runs, the running-timer
// collection holds a reference, so it lives until it is switched off. An
// owner that goes away first switches it off (or clears its handler).
class clsTimer : public std::enable_shared_from_this<clsTimer> {
public:
    clsTimer() = default;
    clsTimer(const clsTimer&) = delete;
    clsTimer& operator=(const clsTimer&) = delete;
    ~clsTimer();

    int32_t Interval() const { return interval_; }
    // Takes effect at once when enabled (the system timer is replaced).
    void SetInterval(int32_t ms);
    bool Enabled() const { return enabled_; }
    // Setting the current value again does nothing.
    void SetEnabled(bool enabled);

    // The Timer event: what runs on each tick.
    void SetHandler(std::function<void()> handler) { on_timer_ = std::move(handler); }
    // Called by modTimer on each tick; raises Timer.
    void TimerEvent();

    // The system timer's identifier while running, else 0.
    uintptr_t TimerId() const { return timer_id_; }

private:
    void Start();
    void Stop();

    int32_t interval_ = 0;
    bool enabled_ = false;
    uintptr_t timer_id_ = 0;
    bool running_ = false;
    std::function<void()> on_timer_;
};

}  // namespace engine
