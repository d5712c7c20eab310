// One-shot timers for the control, keyed by an identifier. The real host sets
// them on a window of the message loop of the thread that owns the control;
// tests drive a clock of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "platform/msgloop/MessageLoop.hpp"

namespace anigif {

class TimerHost {
public:
    virtual ~TimerHost() = default;
    // Arms (or re-arms) timer `id`; `tick` runs on the owning thread when it is due.
    virtual bool Set(uintptr_t id, uint32_t ms, std::function<void()> tick) = 0;
    virtual void Kill(uintptr_t id) = 0;
};

// Timers of a hidden message-loop window; its procedure hands each WM_TIMER
// to the callback bound for that identifier.
class MsgLoopTimerHost final : public TimerHost {
public:
    MsgLoopTimerHost();
    ~MsgLoopTimerHost() override;
    MsgLoopTimerHost(const MsgLoopTimerHost&) = delete;
    MsgLoopTimerHost& operator=(const MsgLoopTimerHost&) = delete;

    bool Set(uintptr_t id, uint32_t ms, std::function<void()> tick) override;
    void Kill(uintptr_t id) override;
    msgloop::HWND Window() const { return hwnd_; }

private:
    void OnMessage(msgloop::UINT msg, msgloop::WPARAM id);

    msgloop::HWND hwnd_ = 0;
    std::map<uintptr_t, std::function<void()>> ticks_;
};

}  // namespace anigif
