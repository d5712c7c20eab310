#include "engine/core/clsTimer.hpp"

#include "engine/core/modTimer.hpp"

namespace engine {

clsTimer::~clsTimer() { Stop(); }

void clsTimer::SetInterval(int32_t ms) {
    interval_ = ms;
    if (enabled_) Start();
}

void clsTimer::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (enabled_)
        Start();
    else
        Stop();
}

void clsTimer::TimerEvent() {
    // A copy: the handler may replace itself or switch the timer off.
    auto handler = on_timer_;
    if (handler) handler();
}

void clsTimer::Start() {
    Stop();
    auto self = weak_from_this().lock();
    if (!self) return;  // not owned by a shared_ptr: nothing could keep it alive
    timer_id_ = StartTimer(self, interval_);
    running_ = timer_id_ != 0;
}

void clsTimer::Stop() {
    if (!running_) return;
    // StopTimer may drop the collection's reference; keep this object alive
    // until the members are written (absent while destroying).
    auto self = weak_from_this().lock();
    running_ = false;
    const uintptr_t id = timer_id_;
    timer_id_ = 0;
    StopTimer(id);
}

}  // namespace engine
