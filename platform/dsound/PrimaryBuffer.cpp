/*
 * Gives the primary buffer the calls DirectSound accepts on it. Volume and pan are range-checked
 * and stored under mutex_, but they are never applied to any sound. The cursors read as zero, and
 * the format is the one the buffer was built with.
 */
#include "platform/dsound/PrimaryBuffer.hpp"

namespace dsound {

HRESULT PrimaryBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) {
    // Both cursors are 0 because nothing ever plays through this buffer.
    if (play != nullptr) *play = 0;
    if (write != nullptr) *write = 0;
    return DS_OK;
}

HRESULT PrimaryBuffer::SetVolume(int32_t hundredthsDb) {
    // The capability is checked before the range, so a buffer without DSBCAPS_CTRLVOLUME answers
    // DSERR_CONTROLUNAVAIL even for an out-of-range value.
    if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (hundredthsDb < DSBVOLUME_MIN || hundredthsDb > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard lock(mutex_);
    volume_ = hundredthsDb;
    return DS_OK;
}

HRESULT PrimaryBuffer::GetVolume(int32_t* hundredthsDb) {
    if (hundredthsDb == nullptr) return DSERR_INVALIDPARAM;
    if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard lock(mutex_);
    *hundredthsDb = volume_;
    return DS_OK;
}

HRESULT PrimaryBuffer::SetPan(int32_t pan) {
    if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
    std::lock_guard lock(mutex_);
    pan_ = pan;
    return DS_OK;
}

HRESULT PrimaryBuffer::GetPan(int32_t* pan) {
    if (pan == nullptr) return DSERR_INVALIDPARAM;
    if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard lock(mutex_);
    *pan = pan_;
    return DS_OK;
}

HRESULT PrimaryBuffer::GetFormat(WAVEFORMATEX* format) {
    if (format == nullptr) return DSERR_INVALIDPARAM;
    *format = format_;
    return DS_OK;
}

}  // namespace dsound
