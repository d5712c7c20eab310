/*
 * Holds a secondary buffer's sample bytes, its gains and its markers for the device buffers that
 * derive from it. Writes, volume, pan and markers are guarded by mutex_. The Locked helpers expect
 * the caller to hold that lock; they render samples through the current gains and find which
 * markers a cursor move passed or how far away the next one lies. Signal is meant to run after the
 * lock is released, and it posts each collected identifier through the EventRouter.
 */
#include "platform/dsound/RingBuffer.hpp"

#include <algorithm>
#include <cstring>

#include "platform/dsound/EventRouter.hpp"

namespace dsound {

namespace {

// A cursor moved across hours of audio in one step would otherwise queue
// millions of deliveries; no receiver needs more than this many at once.
constexpr size_t kMaxEventsPerMove = 1u << 16;

}  // namespace

RingBuffer::RingBuffer(const DSBUFFERDESC& desc)
    : format_(desc.format),
      flags_(desc.dwFlags),
      block_(desc.format.nBlockAlign),
      ring_(desc.dwBufferBytes, desc.format.wBitsPerSample == 8 ? uint8_t{128} : uint8_t{0}),
      frames_(desc.dwBufferBytes / desc.format.nBlockAlign) {}

HRESULT RingBuffer::WriteBuffer(uint32_t offset, const void* data, uint32_t bytes) {
    // bytes may equal the ring size but not exceed it, so a single write never overlaps itself.
    if (offset >= ring_.size() || bytes > ring_.size() || (data == nullptr && bytes != 0))
        return DSERR_INVALIDPARAM;
    const auto* src = static_cast<const uint8_t*>(data);
    std::lock_guard lock(mutex_);
    const uint32_t first = std::min<uint32_t>(bytes, static_cast<uint32_t>(ring_.size()) - offset);
    std::memcpy(ring_.data() + offset, src, first);
    // A write crossing the end is split: 6 bytes at offset 8 of a 10-byte ring copy 2 bytes to
    // 8..9 and 4 bytes to 0..3. When nothing wraps, this second copy moves zero bytes.
    std::memcpy(ring_.data(), src + first, bytes - first);
    return DS_OK;
}

HRESULT RingBuffer::SetVolume(int32_t hundredthsDb) {
    if (!Has(DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (hundredthsDb < DSBVOLUME_MIN || hundredthsDb > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard lock(mutex_);
    volume_ = hundredthsDb;
    // Both current values are passed on each change, so gains_ always reflects the latest volume
    // and pan together.
    gains_.Set(volume_, pan_);
    return DS_OK;
}

HRESULT RingBuffer::GetVolume(int32_t* hundredthsDb) {
    if (hundredthsDb == nullptr) return DSERR_INVALIDPARAM;
    if (!Has(DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard lock(mutex_);
    *hundredthsDb = volume_;
    return DS_OK;
}

HRESULT RingBuffer::SetPan(int32_t pan) {
    if (!Has(DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
    std::lock_guard lock(mutex_);
    pan_ = pan;
    gains_.Set(volume_, pan_);
    return DS_OK;
}

HRESULT RingBuffer::GetPan(int32_t* pan) {
    if (pan == nullptr) return DSERR_INVALIDPARAM;
    if (!Has(DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard lock(mutex_);
    *pan = pan_;
    return DS_OK;
}

HRESULT RingBuffer::SetNotificationPositions(uint32_t count, const DSBPOSITIONNOTIFY* positions) {
    if (!Has(DSBCAPS_CTRLPOSITIONNOTIFY)) return DSERR_CONTROLUNAVAIL;
    if (count > 0 && positions == nullptr) return DSERR_INVALIDPARAM;
    // The list is copied and checked before the lock is taken, so a rejected list leaves the old
    // markers in place.
    std::vector<DSBPOSITIONNOTIFY> markers(positions, positions + count);
    for (const DSBPOSITIONNOTIFY& marker : markers)
        if (marker.dwOffset >= ring_.size()) return DSERR_INVALIDPARAM;
    // The sort is stable, so markers at the same offset keep the caller's order;
    // FramesToNextMarkerLocked relies on ascending offsets.
    std::stable_sort(markers.begin(), markers.end(),
                     [](const auto& a, const auto& b) { return a.dwOffset < b.dwOffset; });
    std::lock_guard lock(mutex_);
    markers_ = std::move(markers);
    return DS_OK;
}

HRESULT RingBuffer::GetFormat(WAVEFORMATEX* format) {
    if (format == nullptr) return DSERR_INVALIDPARAM;
    *format = format_;
    return DS_OK;
}

void RingBuffer::RenderLocked(uint64_t from_frame, uint64_t frames, uint8_t* dst) const {
    // The start frame may be unwrapped. Each run goes up to the ring's end and the next starts at
    // frame 0: from frame 6 of an 8-frame ring, 5 frames render as runs of 2 and 3.
    uint64_t at = from_frame % frames_;
    while (frames > 0) {
        const uint64_t run = std::min(frames, frames_ - at);
        gains_.Apply(format_, ring_.data() + at * block_, dst, run * block_);
        dst += run * block_;
        frames -= run;
        at = 0;
    }
}

void RingBuffer::MarkersPassedLocked(uint64_t from_frame, uint64_t to_frame,
                                     std::vector<int32_t>* ids) const {
    if (markers_.empty() || to_frame <= from_frame) return;
    const uint64_t ring_bytes = ring_.size();
    const uint64_t from = from_frame * block_;
    const uint64_t to = to_frame * block_;
    size_t added = 0;
    // Passes are trips around the ring in unwrapped bytes, and a marker fires when its position
    // lies in (from, to]. With a 100-byte ring, from 90 to 130 and a marker at 20, pass 0 (at 20)
    // is skipped and pass 1 (at 120) fires.
    for (uint64_t pass = from / ring_bytes; pass <= to / ring_bytes; ++pass) {
        for (const DSBPOSITIONNOTIFY& marker : markers_) {
            const uint64_t at = pass * ring_bytes + marker.dwOffset;
            if (at <= from || at > to) continue;
            if (added++ == kMaxEventsPerMove) return;
            ids->push_back(marker.eventId);
        }
    }
}

uint64_t RingBuffer::FramesToNextMarkerLocked(uint64_t at_frame) const {
    if (markers_.empty()) return 0;
    const uint64_t ring_bytes = ring_.size();
    const uint64_t at = (at_frame % frames_) * block_;
    // The first marker after the cursor, or the first one of the next pass.
    uint64_t target = ring_bytes + markers_.front().dwOffset;
    for (const DSBPOSITIONNOTIFY& marker : markers_) {
        if (marker.dwOffset > at) {
            target = marker.dwOffset;
            break;
        }
    }
    // Rounded up to whole frames, so the wake-up never comes before the marker: 5 bytes ahead with
    // 4-byte frames is 2 frames. It is never 0 while markers exist, since target is always past
    // at.
    return (target - at + block_ - 1) / block_;
}

void RingBuffer::Signal(const std::vector<int32_t>& ids) {
    EventRouter& router = EventRouter::Instance();
    // An identifier destroyed since it was collected is unknown to the router, which skips it and
    // returns false.
    for (const int32_t id : ids) router.Signal(id);
}

}  // namespace dsound
