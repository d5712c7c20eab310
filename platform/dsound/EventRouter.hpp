// DirectX events: an identifier names a receiver and the thread that created
// it. Signalling (from any thread: an ALSA feeder, the null clock, the host)
// posts a message to a hidden window of that thread, whose procedure calls
// the receiver, so receivers run only on their own thread and never race it.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/dsound/DirectSound.hpp"
#include "platform/msgloop/MessageLoop.hpp"

namespace dsound {

class EventRouter {
public:
    // One per process, like the DirectX runtime; never destroyed, so late
    // signals from device threads always find it.
    static EventRouter& Instance();

    // Binds a new identifier to receiver and the calling thread's hidden
    // window (made on first use). 0 when no window could be made.
    int32_t Create(DirectXEventReceiver* receiver);
    // Deliveries of id still queued become no-ops. Identifiers are never reused.
    void Destroy(int32_t id);
    // Queues a delivery of id on its thread; false when id is unknown.
    bool Signal(int32_t id);
    size_t Count();

    static constexpr msgloop::UINT kEventMessage = msgloop::WM_USER + 0x0DE5;

private:
    struct Entry {
        DirectXEventReceiver* receiver;
        msgloop::HWND window;
    };

    EventRouter() = default;
    void Deliver(int32_t id);
    static msgloop::HWND ThreadWindow();

    std::mutex mutex_;
    std::unordered_map<int32_t, Entry> events_;
    int32_t next_id_ = 1;
};

}  // namespace dsound
