/*
 * Maps event identifiers to a receiver and the hidden window of the thread that created the event.
 * Signal looks up the window under the lock and posts kEventMessage with the identifier. That
 * thread's window procedure then calls Deliver, which looks the identifier up again, so an event
 * destroyed in between is skipped.
 */
#include "platform/dsound/EventRouter.hpp"

#include <limits>

namespace dsound {

namespace {

// The calling thread's hidden window; the message loop withdraws it when the thread ends.
thread_local msgloop::HWND t_window = 0;

}  // namespace

EventRouter& EventRouter::Instance() {
    static EventRouter* router = new EventRouter();
    return *router;
}

msgloop::HWND EventRouter::ThreadWindow() {
    // A window that IsWindow no longer recognises is replaced, so a stale handle kept in t_window
    // is never returned.
    if (t_window == 0 || !msgloop::IsWindow(t_window)) {
        t_window = msgloop::CreateWindow(
            [](msgloop::HWND, msgloop::UINT msg, msgloop::WPARAM wparam, msgloop::LPARAM) {
                // The identifier travels in wparam; any other message to this window is ignored.
                if (msg == kEventMessage) Instance().Deliver(static_cast<int32_t>(wparam));
            });
    }
    return t_window;
}

int32_t EventRouter::Create(DirectXEventReceiver* receiver) {
    const msgloop::HWND window = ThreadWindow();
    if (window == 0) return 0;
    std::lock_guard lock(mutex_);
    // At the largest int32_t, creation fails with 0 rather than wrapping, which keeps every
    // identifier positive and unique.
    if (next_id_ == std::numeric_limits<int32_t>::max()) return 0;
    const int32_t id = next_id_++;
    events_.emplace(id, Entry{receiver, window});
    return id;
}

void EventRouter::Destroy(int32_t id) {
    std::lock_guard lock(mutex_);
    events_.erase(id);
}

bool EventRouter::Signal(int32_t id) {
    msgloop::HWND window;
    {
        std::lock_guard lock(mutex_);
        const auto it = events_.find(id);
        if (it == events_.end()) return false;
        window = it->second.window;
    }
    // Posted after mutex_ is released, so the posting thread never holds the lock that Deliver
    // takes.
    return msgloop::PostMessage(window, kEventMessage, static_cast<msgloop::WPARAM>(id), 0);
}

size_t EventRouter::Count() {
    std::lock_guard lock(mutex_);
    return events_.size();
}

void EventRouter::Deliver(int32_t id) {
    DirectXEventReceiver* receiver;
    {
        std::lock_guard lock(mutex_);
        const auto it = events_.find(id);
        if (it == events_.end()) return;  // destroyed while the delivery was queued
        receiver = it->second.receiver;
    }
    // The receiver is called without mutex_, so it may create, destroy or signal events itself.
    if (receiver != nullptr) receiver->DXCallback(id);
}

}  // namespace dsound
