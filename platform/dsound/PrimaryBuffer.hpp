// The primary buffer only carries the device format: nothing is mixed into
// it and it plays nothing. Calls a primary buffer refuses in DirectSound
// (writing, moving the cursor, notifications) are refused here too.
#pragma once

#include <mutex>

#include "platform/dsound/DirectSound.hpp"

namespace dsound {

class PrimaryBuffer final : public DirectSoundBuffer {
public:
    PrimaryBuffer(const WAVEFORMATEX& format, uint32_t flags) : format_(format), flags_(flags) {}

    HRESULT WriteBuffer(uint32_t, const void*, uint32_t) override { return DSERR_INVALIDCALL; }
    HRESULT Play(uint32_t) override { return DS_OK; }
    HRESULT Stop() override { return DS_OK; }
    HRESULT SetCurrentPosition(uint32_t) override { return DSERR_INVALIDCALL; }
    HRESULT GetCurrentPosition(uint32_t* play, uint32_t* write) override;
    HRESULT SetVolume(int32_t hundredthsDb) override;
    HRESULT GetVolume(int32_t* hundredthsDb) override;
    HRESULT SetPan(int32_t pan) override;
    HRESULT GetPan(int32_t* pan) override;
    HRESULT SetNotificationPositions(uint32_t, const DSBPOSITIONNOTIFY*) override {
        return DSERR_CONTROLUNAVAIL;
    }
    HRESULT GetFormat(WAVEFORMATEX* format) override;
    bool IsPlaying() override { return false; }

private:
    const WAVEFORMATEX format_;
    const uint32_t flags_;
    std::mutex mutex_;
    int32_t volume_ = 0;
    int32_t pan_ = 0;
};

}  // namespace dsound
