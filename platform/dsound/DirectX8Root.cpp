/*
 * Implements the root object: it builds the device list, maps an identifier to the null device,
 * the virtual device or an ALSA device, and records each event it creates successfully so its
 * destructor can destroy the ones the caller left behind. Event creation and destruction go
 * through the process-wide EventRouter, and events_ (guarded by mutex_) only tracks which
 * identifiers belong to this object. A named ALSA PCM is probed with a time limit before a device
 * is made for it, so a sound server that stops answering fails creation instead of blocking it.
 */
#include "platform/dsound/DirectX8Root.hpp"

#include <chrono>
#include <new>

#include "platform/dsound/AlsaPcm.hpp"
#include "platform/dsound/DeviceEnum.hpp"
#include "platform/dsound/EventRouter.hpp"
#include "platform/dsound/SoundDevice.hpp"

namespace dsound {

namespace {

constexpr const char* kAlsaDefault = "default";
// Opening answers in milliseconds; a sound server that takes longer has stopped answering.
constexpr std::chrono::milliseconds kProbeTimeout{3000};

}  // namespace

DirectX8Root::DirectX8Root() { alsa::QuietErrors(); }

DirectX8Root::~DirectX8Root() {
    EventRouter& router = EventRouter::Instance();
    // Only identifiers still recorded are destroyed, because DestroyEvent erases its identifier
    // from events_ first; none is destroyed twice.
    for (const int32_t id : events_) router.Destroy(id);
}

HRESULT DirectX8Root::GetDSEnum(std::unique_ptr<DirectSoundEnum8>* out) {
    if (out == nullptr) return DSERR_INVALIDPARAM;
    try {
        *out = std::make_unique<DeviceEnum>(ListDevices());
        return DS_OK;
    } catch (const std::bad_alloc&) {
        return DSERR_OUTOFMEMORY;
    }
}

HRESULT DirectX8Root::DirectSoundCreate(const std::string& identifier, std::unique_ptr<DirectSound8>* out) {
    if (out == nullptr) return DSERR_INVALIDPARAM;
    // Cleared first, so every failure path, including an exception, leaves *out empty.
    out->reset();
    try {
        if (identifier == "null") {
            *out = CreateNullDevice();
        } else if (identifier == "virtual") {
            *out = CreateVirtualDevice();
        } else if (identifier.empty()) {
            // The default device is ALSA's default PCM when it opens, else no sound card.
            *out = alsa::ProbeWithin(kProbeTimeout, kAlsaDefault) == 0 ? CreateAlsaDevice(kAlsaDefault)
                                                                       : CreateNullDevice();
        } else {
            // Unlike the empty identifier, a named PCM that fails the probe gets no null-device
            // fallback: the negative ALSA error becomes the HRESULT and *out stays empty.
            const int err = alsa::ProbeWithin(kProbeTimeout, identifier);
            if (err < 0) return alsa::OpenResult(err);
            *out = CreateAlsaDevice(identifier);
        }
        return DS_OK;
    } catch (const std::bad_alloc&) {
        return DSERR_OUTOFMEMORY;
    } catch (...) {
        // Any other exception from device creation becomes DSERR_GENERIC, so nothing is thrown
        // across this interface.
        return DSERR_GENERIC;
    }
}

int32_t DirectX8Root::CreateEvent(DirectXEventReceiver* receiver) {
    const int32_t id = EventRouter::Instance().Create(receiver);
    // 0 means the router made no window for this thread or ran out of identifiers; such an
    // identifier is not recorded.
    if (id != 0) {
        std::lock_guard lock(mutex_);
        events_.insert(id);
    }
    return id;
}

void DirectX8Root::DestroyEvent(int32_t eventId) {
    {
        std::lock_guard lock(mutex_);
        // Erasing under the lock before calling the router keeps the router call outside mutex_
        // and makes a second DestroyEvent of the same identifier a no-op.
        if (events_.erase(eventId) == 0) return;  // not one of ours
    }
    EventRouter::Instance().Destroy(eventId);
}

std::unique_ptr<DirectX8> CreateDirectX8() { return std::make_unique<DirectX8Root>(); }

}  // namespace dsound
