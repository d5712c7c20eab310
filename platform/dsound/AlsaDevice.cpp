// The ALSA device: each secondary buffer gets its own playback stream on the
// PCM, so ALSA (its plug layer, dmix or a sound server) mixes and converts.
#include <memory>
#include <string>

#include "platform/dsound/AlsaBuffer.hpp"
#include "platform/dsound/SoundDevice.hpp"

namespace dsound {

namespace {

class AlsaDevice final : public SoundDevice {
public:
    explicit AlsaDevice(std::string pcm_name) : pcm_name_(std::move(pcm_name)) {}

protected:
    HRESULT CreateSecondary(const DSBUFFERDESC& desc, std::unique_ptr<DirectSoundBuffer>* buffer) override {
        *buffer = std::make_unique<AlsaBufferHandle>(std::make_shared<AlsaBuffer>(desc, pcm_name_));
        return DS_OK;
    }

private:
    const std::string pcm_name_;
};

}  // namespace

std::unique_ptr<DirectSound8> CreateAlsaDevice(const std::string& pcm_name) {
    return std::make_unique<AlsaDevice>(pcm_name);
}

}  // namespace dsound
