#include "engine/output/frmDXCallback.hpp"

#include "engine/core/modEventManager.hpp"
#include "engine/output/modPrimaryBuffer.hpp"
#include "platform/com/ComPtr.hpp"

namespace engine {

namespace {

// The calling thread's window and how many of its loaders keep it.
thread_local msgloop::HWND t_window = 0;
thread_local int t_loaders = 0;

}  // namespace

frmDXCallback& frmDXCallback::Default() {
    // Never destroyed: the DirectX runtime may hold events that name it until
    // the process ends.
    static auto* form = new frmDXCallback();
    return *form;
}

msgloop::HWND frmDXCallback::hWnd() {
    if (!t_window || !msgloop::IsWindow(t_window))
        t_window =
            msgloop::CreateWindow([](msgloop::HWND, msgloop::UINT, msgloop::WPARAM, msgloop::LPARAM) {});
    return t_window;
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
    if (t_window) msgloop::DestroyWindow(t_window);
    t_window = 0;
}

void frmDXCallback::AddLoader() { ++t_loaders; }

void frmDXCallback::ReleaseLoader() {
    if (t_loaders > 0 && --t_loaders == 0) Unload();
}

}  // namespace engine
