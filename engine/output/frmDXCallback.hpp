// The hidden event window: creates DirectX events on behalf of the outputs
// and hands each signalled event to the receiver that owns it. One object per
// process, with one window per thread that has loaders: it exists while a
// loader of that thread does (its handle is the cooperative window given to
// the device), so players on different threads never share it.
#pragma once

#include <cstdint>

#include "platform/dsound/DirectSound.hpp"
#include "platform/msgloop/MessageLoop.hpp"

namespace engine {

class frmDXCallback final : public dsound::DirectXEventReceiver {
public:
    static frmDXCallback& Default();

    // The window handle, creating the hidden window on first use.
    msgloop::HWND hWnd();
    // A new event that signals this receiver; 0 when DirectX is not ready.
    int32_t CreateEvent();
    // Releases an event; deliveries of it still queued come to nothing.
    void DestroyEvent(int32_t eventId);
    // Routes a signalled event to its owner; events nobody owns are ignored.
    void DXCallback(int32_t eventId) override;
    // Closes and destroys the hidden window.
    void Unload();

    // Loaders keep the window: the last one to go destroys it.
    void AddLoader();
    void ReleaseLoader();

private:
    frmDXCallback() = default;
};

}  // namespace engine
