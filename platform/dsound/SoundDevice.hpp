// What the three devices share: the cooperative level, checking buffer
// descriptions, and the primary buffer. Each backend makes its own
// secondary buffers. Also the factories of the backends.
#pragma once

#include <memory>
#include <string>

#include "platform/dsound/DirectSound.hpp"

namespace dsound {

class SoundDevice : public DirectSound8 {
public:
    HRESULT SetCooperativeLevel(msgloop::HWND hwnd, int32_t level) override;
    HRESULT CreateSoundBuffer(const DSBUFFERDESC& desc, std::unique_ptr<DirectSoundBuffer>* buffer) final;

protected:
    // desc has passed CheckDescription and is not a primary buffer.
    virtual HRESULT CreateSecondary(const DSBUFFERDESC& desc, std::unique_ptr<DirectSoundBuffer>* buffer) = 0;

private:
    WAVEFORMATEX primary_format_{};
    bool has_primary_format_ = false;
};

std::unique_ptr<DirectSound8> CreateNullDevice();
std::unique_ptr<DirectSound8> CreateVirtualDevice();
// Opens nothing yet: each buffer opens its own stream when it plays. The
// caller has checked that the PCM opens (see AlsaPcm.hpp).
std::unique_ptr<DirectSound8> CreateAlsaDevice(const std::string& pcm_name);

}  // namespace dsound
