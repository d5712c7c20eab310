/*
 * Moves a virtual buffer's cursor only when its hub asks. The frames it passes are rendered into
 * the hub's capture, and the markers it crosses are collected. The hub calls AdvanceMs or
 * MoveToNextStop with its own lock held. Each works out a frame count under the buffer's mutex,
 * releases it, and hands the count to MoveBy. MoveBy renders, moves the cursor, and posts the
 * marker events only after dropping the mutex.
 */
#include "platform/dsound/VirtualBuffer.hpp"

#include <algorithm>

#include "platform/dsound/VirtualHub.hpp"

namespace dsound {

VirtualBuffer::VirtualBuffer(const DSBUFFERDESC& desc, std::shared_ptr<VirtualHub> hub)
    : RingBuffer(desc), hub_(std::move(hub)) {
    // Registration with the hub lasts until the destructor removes it, so the hub never walks a
    // destroyed buffer.
    hub_->Add(this);
}

VirtualBuffer::~VirtualBuffer() { hub_->Remove(this); }

HRESULT VirtualBuffer::Play(uint32_t flags) {
    std::lock_guard lock(mutex_);
    looping_ = (flags & DSBPLAY_LOOPING) != 0;
    // Restarting a stopped buffer folds the unwrapped cursor back into the ring. A Play on a
    // running buffer changes only the looping flag.
    if (!playing_) position_ %= Frames();
    playing_ = true;
    return DS_OK;
}

HRESULT VirtualBuffer::Stop() {
    std::lock_guard lock(mutex_);
    playing_ = false;
    position_ %= Frames();
    return DS_OK;
}

HRESULT VirtualBuffer::SetCurrentPosition(uint32_t offset) {
    if (offset >= Bytes()) return DSERR_INVALIDPARAM;
    std::lock_guard lock(mutex_);
    // The byte offset is rounded down to a whole frame: offset 10 with 4-byte blocks gives frame
    // 2.
    position_ = offset / Block();
    return DS_OK;
}

HRESULT VirtualBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) {
    std::lock_guard lock(mutex_);
    const auto cursor = static_cast<uint32_t>(position_ % Frames() * Block());
    if (play != nullptr) *play = cursor;
    if (write != nullptr) *write = cursor;
    return DS_OK;
}

bool VirtualBuffer::IsPlaying() {
    std::lock_guard lock(mutex_);
    return playing_;
}

void VirtualBuffer::AdvanceMs(uint32_t ms) {
    uint64_t frames;
    {
        std::lock_guard lock(mutex_);
        if (!playing_) return;
        // Accumulating ms × rate lets fractions of a frame carry over. At 44100 Hz, 1 ms adds
        // 44100, which moves 44 frames and keeps 100 for the next call.
        ms_rest_ += static_cast<uint64_t>(ms) * Format().nSamplesPerSec;
        frames = ms_rest_ / 1000;
        ms_rest_ %= 1000;
    }
    MoveBy(frames);
}

bool VirtualBuffer::MoveToNextStop() {
    uint64_t frames;
    {
        std::lock_guard lock(mutex_);
        if (!playing_) return false;
        // Distance from the wrapped position to the ring's end, used when no marker lies ahead.
        const uint64_t to_wrap = Frames() - position_ % Frames();
        frames = FramesToNextMarkerLocked(position_);
        if (frames == 0) frames = to_wrap;
        // A one-shot buffer moves no further than its end: with 1000 frames and the cursor at 900,
        // at most 100 frames move.
        if (!looping_) frames = std::min(frames, Frames() - position_);
    }
    MoveBy(frames);
    return true;
}

void VirtualBuffer::MoveBy(uint64_t frames) {
    std::vector<int32_t> ids;
    {
        std::lock_guard lock(mutex_);
        if (!playing_ || frames == 0) return;
        uint64_t target = position_ + frames;
        // A one-shot buffer clamps at the ring's end. Markers at the final position still fire,
        // because MarkersPassedLocked includes to_frame.
        if (!looping_) target = std::min(target, Frames());
        MarkersPassedLocked(position_, target, &ids);
        const uint64_t moved = target - position_;
        RenderLocked(position_, moved, hub_->CaptureRoomLocked(Format(), moved * Block()));
        position_ = target;
        // Reaching the end of a one-shot buffer stops it and rewinds it to frame 0.
        if (!looping_ && position_ >= Frames()) {
            playing_ = false;
            position_ = 0;
        }
    }
    Signal(ids);
}

}  // namespace dsound
