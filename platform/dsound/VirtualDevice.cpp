// The virtual device and its driver functions.
#include "platform/dsound/VirtualDevice.hpp"

#include "platform/dsound/SoundDevice.hpp"
#include "platform/dsound/VirtualBuffer.hpp"
#include "platform/dsound/VirtualHub.hpp"

namespace dsound {

namespace {

class VirtualSound final : public SoundDevice {
public:
    // Gives the host this device's own hub, so it can drive this device without moving other
    // virtual devices.
    std::shared_ptr<VirtualHub> VirtualDriver() override { return hub_; }

protected:
    HRESULT CreateSecondary(const DSBUFFERDESC& desc, std::unique_ptr<DirectSoundBuffer>* buffer) override {
        *buffer = std::make_unique<VirtualBuffer>(desc, hub_);
        return DS_OK;
    }

private:
    // The hub is created with the device and enters the live list at that moment.
    std::shared_ptr<VirtualHub> hub_ = VirtualHub::Create();
};

// The newest live driver: the one a program with a single virtual device drives.
std::shared_ptr<VirtualHub> Newest() {
    auto live = VirtualHub::Live();
    // Live lists the hubs oldest first, so back() is the most recently created hub still alive;
    // null when none is.
    return live.empty() ? nullptr : live.back();
}

}  // namespace

std::unique_ptr<DirectSound8> CreateVirtualDevice() { return std::make_unique<VirtualSound>(); }

namespace virtualdev {

void Advance(uint32_t ms) {
    // Moving, free-run and clearing act on every live hub; the capture readers below use only the
    // newest.
    for (const auto& hub : VirtualHub::Live()) hub->Advance(ms);
}
void SetFreeRun(bool on) {
    for (const auto& hub : VirtualHub::Live()) hub->SetFreeRun(on);
}
bool CaptureFormat(mmio::WAVEFORMATEX* format) {
    const auto hub = Newest();
    // False when no virtual device is alive, as well as when the hub has no capture format.
    return hub && hub->CaptureFormat(format);
}
size_t CapturedBytes() {
    const auto hub = Newest();
    return hub ? hub->CapturedBytes() : 0;
}
size_t TakeCaptured(void* dst, size_t max) {
    const auto hub = Newest();
    return hub ? hub->TakeCaptured(dst, max) : 0;
}
void ClearCapture() {
    for (const auto& hub : VirtualHub::Live()) hub->ClearCapture();
}

}  // namespace virtualdev

}  // namespace dsound
