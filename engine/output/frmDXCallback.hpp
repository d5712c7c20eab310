// The hidden event window: creates DirectX events on behalf of the outputs
// and hands each signalled event to the receiver that owns it. One per
// process; its window exists while any loader does (its handle is the
// cooperative window given to the device).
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
    msgloop::HWND window_ = 0;
    int loaders_ = 0;
};

}  // namespace engine
