#include "engine/output/frmDXCallback.hpp"

#include "engine/core/modEventManager.hpp"
#include "engine/output/modPrimaryBuffer.hpp"
#include "platform/com/ComPtr.hpp"

namespace engine {

frmDXCallback& frmDXCallback::Default() {
    // Never destroyed: the DirectX runtime may hold events that name it until
    // the process ends.
    static auto* form = new frmDXCallback();
    return *form;
}

msgloop::HWND frmDXCallback::hWnd() {
    if (!window_ || !msgloop::IsWindow(window_))
        window_ =
            msgloop::CreateWindow([](msgloop::HWND, msgloop::UINT, msgloop::WPARAM, msgloop::LPARAM) {});
    return window_;
}

int32_t frmDXCallback::CreateEvent() {
    hWnd();
    dsound::DirectX8* root = modPrimaryBuffer::DirectX();
    return root ? root->CreateEvent(this) : 0;
}

void frmDXCallback::DestroyEvent(int32_t eventId) {
    dsound::DirectX8* root = modPrimaryBuffer::DirectX();
    if (root && eventId != 0) root->DestroyEvent(eventId);
}

void frmDXCallback::DXCallback(int32_t eventId) {
    // Held for the call: the owner's handlers may release the receiver.
    com::Ptr<mellix::_IDXCallback> receiver(FindCallback(eventId));
    if (receiver) receiver->OnEvent(eventId);
}

void frmDXCallback::Unload() {
    if (window_) msgloop::DestroyWindow(window_);
    window_ = 0;
}

void frmDXCallback::AddLoader() { ++loaders_; }

void frmDXCallback::ReleaseLoader() {
    if (loaders_ > 0 && --loaders_ == 0) Unload();
}

}  // namespace engine
