/*
 * Opens a DirectSound device for the loader and hands it to outputs. The constructor makes or
 * reuses the process's DirectX root, registers with the calling thread's hidden event window and
 * fetches the device enumerator. Initialize creates the device, sets priority cooperation on that
 * window and makes a primary buffer, keeping them only when every step succeeds. CreateSoundOut
 * gives each new output a share of the device. The destructor drops the device and enumerator
 * before giving up its hold on the window.
 */
#include "engine/output/ZazovavLoader.hpp"

#include <exception>

#include "engine/core/modEventManager.hpp"
#include "engine/decoders/modMultimediaAPI.hpp"
#include "engine/output/SoundOut.hpp"
#include "engine/output/frmDXCallback.hpp"
#include "engine/output/modPrimaryBuffer.hpp"
#include "platform/com/ComObject.hpp"

namespace engine {

namespace {
constexpr uint32_t kPrimaryFlags = dsound::DSBCAPS_PRIMARYBUFFER | dsound::DSBCAPS_CTRLVOLUME;  // 0x81
}  // namespace

ZazovavLoader::ZazovavLoader() {
    // The root is made once per process, so if that first attempt produced nothing, every later
    // loader also sees false here and Initialize refuses to run.
    directx_ready_ = modPrimaryBuffer::CreateDirectX();
    InitCallbacks();
    // Counts this loader as a keeper of the calling thread's hidden window; ReleaseLoader in the
    // destructor balances it, and the last keeper destroys the window.
    frmDXCallback::Default().AddLoader();
    // A failed enumeration leaves enumerator_ empty, so the device queries report 0 and empty
    // text.
    if (directx_ready_ && modPrimaryBuffer::DirectX()->GetDSEnum(&enumerator_) != dsound::DS_OK)
        enumerator_.reset();
}

ZazovavLoader::~ZazovavLoader() {
    ReleaseDevice();
    enumerator_.reset();
    frmDXCallback::Default().ReleaseLoader();
}

void ZazovavLoader::ReleaseDevice() {
    // The primary buffer was made on the device, so it is reset before the loader's share of the
    // device is dropped.
    primary_.reset();
    device_.reset();
}

int32_t ZazovavLoader::DeviceCount() { return enumerator_ ? enumerator_->GetCount() : 0; }

std::string ZazovavLoader::DeviceGUID(int32_t index) {
    return enumerator_ ? enumerator_->GetGuid(index) : "";
}

std::string ZazovavLoader::DeviceName(int32_t index) {
    return enumerator_ ? enumerator_->GetName(index) : "";
}

std::string ZazovavLoader::DeviceDescription(int32_t index) {
    return enumerator_ ? enumerator_->GetDescription(index) : "";
}

bool ZazovavLoader::Initialize(int32_t samplesPerSec, int32_t channels, int32_t bitsPerSample,
                               const std::string& identifier) {
    if (!directx_ready_) return false;
    try {
        // The earlier device is dropped first, so any failure below leaves the loader with no
        // device rather than the old one.
        ReleaseDevice();
        std::unique_ptr<dsound::DirectSound8> created;
        if (modPrimaryBuffer::DirectX()->DirectSoundCreate(identifier, &created) != dsound::DS_OK || !created)
            return false;
        // Moved into a shared pointer so that outputs made later can hold the device too.
        std::shared_ptr<dsound::DirectSound8> device(std::move(created));
        // Priority mode needs a window; hWnd creates the calling thread's hidden window when it
        // has none.
        if (device->SetCooperativeLevel(frmDXCallback::Default().hWnd(), dsound::DSSCL_PRIORITY) !=
            dsound::DS_OK)
            return false;

        dsound::DSBUFFERDESC desc{};
        desc.dwFlags = kPrimaryFlags;
        // A primary buffer is given no size; the device decides it.
        desc.dwBufferBytes = 0;
        desc.format =
            MakePCMFormat(samplesPerSec, static_cast<int16_t>(channels), static_cast<int16_t>(bitsPerSample));
        desc.format.cbSize = 0;  // PCM has no extra format bytes
        std::unique_ptr<dsound::DirectSoundBuffer> primary;
        if (device->CreateSoundBuffer(desc, &primary) != dsound::DS_OK || !primary) return false;

        // Kept only when every step worked, so a failed call leaves no device
        // for CreateSoundOut to hand on.
        device_ = std::move(device);
        primary_ = std::move(primary);
        return true;
    } catch (const std::exception&) {
        ReleaseDevice();
        return false;
    }
}

com::Ptr<SoundOut> ZazovavLoader::CreateSoundOut() {
    auto output = com::Make<SoundOut>();
    // Each output holds its own share, so a later Initialize of this loader leaves existing
    // outputs on the old device.
    output->SetDirectSound(device_);
    return output;
}

}  // namespace engine
