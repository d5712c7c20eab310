/*
 * Binds timer callbacks to identifiers on one hidden message-loop window. Set arms the window's
 * timer and stores the callback, and Kill disarms the timer and forgets the callback. The window
 * procedure routes each WM_TIMER to OnMessage, which runs the callback stored for that identifier.
 */
#include "player/anigif/TimerHost.hpp"

namespace anigif {

MsgLoopTimerHost::MsgLoopTimerHost() {
    hwnd_ = msgloop::CreateWindow(
        [this](msgloop::HWND, msgloop::UINT msg, msgloop::WPARAM w, msgloop::LPARAM) { OnMessage(msg, w); });
}

MsgLoopTimerHost::~MsgLoopTimerHost() {
    if (hwnd_) msgloop::DestroyWindow(hwnd_);
}

bool MsgLoopTimerHost::Set(uintptr_t id, uint32_t ms, std::function<void()> tick) {
    if (!hwnd_ || !msgloop::SetTimer(hwnd_, id, ms, nullptr)) return false;
    // Stored only after the window accepted the timer, so a failed Set leaves any earlier callback
    // for that id in place.
    ticks_[id] = std::move(tick);
    return true;
}

void MsgLoopTimerHost::Kill(uintptr_t id) {
    if (hwnd_) msgloop::KillTimer(hwnd_, id);
    ticks_.erase(id);
}

void MsgLoopTimerHost::OnMessage(msgloop::UINT msg, msgloop::WPARAM id) {
    if (msg != msgloop::WM_TIMER) return;
    auto it = ticks_.find(id);
    if (it == ticks_.end()) return;
    // The tick may re-arm or kill its own timer, so it runs from a copy.
    std::function<void()> tick = it->second;
    tick();
}

}  // namespace anigif
