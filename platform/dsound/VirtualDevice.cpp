// The virtual device and its driver functions.
#include "platform/dsound/VirtualDevice.hpp"

#include "platform/dsound/SoundDevice.hpp"
#include "platform/dsound/VirtualBuffer.hpp"
#include "platform/dsound/VirtualHub.hpp"

namespace dsound {

namespace {

class VirtualSound final : public SoundDevice {
protected:
    HRESULT CreateSecondary(const DSBUFFERDESC& desc, std::unique_ptr<DirectSoundBuffer>* buffer) override {
        *buffer = std::make_unique<VirtualBuffer>(desc, VirtualHub::Instance());
        return DS_OK;
    }
};

}  // namespace

std::unique_ptr<DirectSound8> CreateVirtualDevice() { return std::make_unique<VirtualSound>(); }

namespace virtualdev {

void Advance(uint32_t ms) { VirtualHub::Instance().Advance(ms); }
void SetFreeRun(bool on) { VirtualHub::Instance().SetFreeRun(on); }
bool CaptureFormat(mmio::WAVEFORMATEX* format) { return VirtualHub::Instance().CaptureFormat(format); }
size_t CapturedBytes() { return VirtualHub::Instance().CapturedBytes(); }
size_t TakeCaptured(void* dst, size_t max) { return VirtualHub::Instance().TakeCaptured(dst, max); }
void ClearCapture() { VirtualHub::Instance().ClearCapture(); }

}  // namespace virtualdev

}  // namespace dsound
