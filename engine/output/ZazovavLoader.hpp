// The device loader: opens a sound device with its primary buffer, lists the
// devices, and hands the device to new outputs.
//
// Ownership: the loader and every output it created share the device, so an
// output keeps working (and is destroyed safely) after its loader is gone; a
// second Initialize drops only the loader's own share of the old device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/ComPtr.hpp"
#include "platform/dsound/DirectSound.hpp"

namespace engine {

class SoundOut;

class ZazovavLoader {
public:
    ZazovavLoader();
    ~ZazovavLoader();
    ZazovavLoader(const ZazovavLoader&) = delete;
    ZazovavLoader& operator=(const ZazovavLoader&) = delete;

    // Devices as the enumerator numbers them (from 1); 0 / "" without DirectX.
    int32_t DeviceCount();
    std::string DeviceGUID(int32_t index);
    std::string DeviceName(int32_t index);
    std::string DeviceDescription(int32_t index);

    // Opens the device named by identifier ("" = default) in priority mode
    // with a primary buffer of the given PCM format. Releases what an earlier
    // call opened first.
    bool Initialize(int32_t samplesPerSec, int32_t channels, int32_t bitsPerSample,
                    const std::string& identifier);
    // A new output sharing this loader's device (none after a failed Initialize).
    com::Ptr<SoundOut> CreateSoundOut();

    bool DirectXReady() const { return directx_ready_; }
    bool HasDevice() const { return device_ != nullptr; }
    const std::shared_ptr<dsound::DirectSound8>& Device() const { return device_; }

private:
    void ReleaseDevice();

    bool directx_ready_ = false;
    std::unique_ptr<dsound::DirectSoundEnum8> enumerator_;
    std::shared_ptr<dsound::DirectSound8> device_;
    std::unique_ptr<dsound::DirectSoundBuffer> primary_;
};

}  // namespace engine
