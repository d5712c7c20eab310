/*
 * Checks the cooperative level and builds sound buffers for every backend. A primary buffer is
 * made here, in the format last given for one or else the device's default, and any other
 * description goes to the backend's CreateSecondary. Allocation failures on either path become
 * DSERR_OUTOFMEMORY, and any other exception becomes DSERR_GENERIC.
 */
#include "platform/dsound/SoundDevice.hpp"

#include <new>

#include "platform/dsound/BufferFormat.hpp"
#include "platform/dsound/PrimaryBuffer.hpp"

namespace dsound {

namespace {

constexpr int32_t kNormal = 1;
constexpr int32_t kWritePrimary = 4;

}  // namespace

// Levels 1 to 4 succeed and all others fail; the window is ignored.
HRESULT SoundDevice::SetCooperativeLevel(msgloop::HWND, int32_t level) {
    // Every level behaves the same here: buffers are mixed by ALSA or not at all.
    return level >= kNormal && level <= kWritePrimary ? DS_OK : DSERR_INVALIDPARAM;
}

HRESULT SoundDevice::CreateSoundBuffer(const DSBUFFERDESC& desc, std::unique_ptr<DirectSoundBuffer>* buffer) {
    if (buffer == nullptr) return DSERR_INVALIDPARAM;
    // Cleared before any check, so a failed call never leaves an older buffer in the caller's
    // pointer.
    buffer->reset();
    const HRESULT check = CheckDescription(desc);
    if (check != DS_OK) return check;
    try {
        if (desc.dwFlags & DSBCAPS_PRIMARYBUFFER) {
            // A zero format tag keeps the format remembered from an earlier primary description,
            // or the default when none was given.
            if (desc.format.wFormatTag != 0) {
                primary_format_ = desc.format;
                has_primary_format_ = true;
            }
            *buffer = std::make_unique<PrimaryBuffer>(
                has_primary_format_ ? primary_format_ : DefaultDeviceFormat(), desc.dwFlags);
            return DS_OK;
        }
        return CreateSecondary(desc, buffer);
    } catch (const std::bad_alloc&) {
        return DSERR_OUTOFMEMORY;
    } catch (...) {
        return DSERR_GENERIC;
    }
}

}  // namespace dsound
