// The null device: no sound card, buffers that keep time with the monotonic clock.
#include <memory>

#include "platform/dsound/NullBuffer.hpp"
#include "platform/dsound/SoundDevice.hpp"

namespace dsound {

namespace {

class NullDevice final : public SoundDevice {
protected:
    HRESULT CreateSecondary(const DSBUFFERDESC& desc, std::unique_ptr<DirectSoundBuffer>* buffer) override {
        // The clock thread starts with the first buffer and ends with the last one.
        if (!clock_) clock_ = std::make_shared<NullClock>();
        *buffer = std::make_unique<NullBuffer>(desc, clock_);
        return DS_OK;
    }

private:
    std::shared_ptr<NullClock> clock_;
};

}  // namespace

std::unique_ptr<DirectSound8> CreateNullDevice() { return std::make_unique<NullDevice>(); }

}  // namespace dsound
