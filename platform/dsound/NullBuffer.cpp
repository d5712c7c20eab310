/*
 * Keeps a null-device buffer's play cursor as a frame count computed from the monotonic clock.
 * Each call first runs CatchUpLocked, which moves position_ to start_frame_ plus the frames
 * elapsed since start_time_ and collects the markers passed. Marker identifiers are gathered under
 * mutex_ and signalled only after it is released. Each call that changes the schedule kicks the
 * clock thread, and Tick tells that thread when the next marker, or the end of a single pass,
 * falls due.
 */
#include "platform/dsound/NullBuffer.hpp"

#include <algorithm>

namespace dsound {

namespace {

constexpr uint64_t kNsPerSecond = 1000000000;

// Frames played in elapsed time at rate, without overflow for any length of playback.
uint64_t FramesIn(std::chrono::nanoseconds elapsed, uint32_t rate) {
    if (elapsed.count() <= 0) return 0;
    const uint64_t ns = static_cast<uint64_t>(elapsed.count());
    // Seconds and the remainder are scaled separately, so ns * rate is never formed: 1.5 s at
    // 44100 Hz gives 1*44100 + 500000000*44100/1000000000 = 44100 + 22050 = 66150 frames.
    return ns / kNsPerSecond * rate + ns % kNsPerSecond * rate / kNsPerSecond;
}

}  // namespace

NullBuffer::NullBuffer(const DSBUFFERDESC& desc, std::shared_ptr<NullClock> clock)
    : RingBuffer(desc), clock_(std::move(clock)) {
    clock_->Add(this);
}

NullBuffer::~NullBuffer() { clock_->Remove(this); }

void NullBuffer::CatchUpLocked(SteadyTime now, std::vector<int32_t>* ids) {
    if (!playing_) return;
    uint64_t target = start_frame_ + FramesIn(now - start_time_, Format().nSamplesPerSec);
    // A single pass stops at the ring's end; a marker at offset 0 counts as reached there, since
    // that is its position at the start of the next pass.
    if (!looping_) target = std::min(target, Frames());
    if (target <= position_) return;
    MarkersPassedLocked(position_, target, ids);
    position_ = target;
    if (!looping_ && position_ >= Frames()) {
        // A single pass ends at the end of the ring, and the cursor returns to its start.
        playing_ = false;
        position_ = 0;
    }
}

SteadyTime NullBuffer::TimeOfFrameLocked(uint64_t frame) const {
    // While playing, position_ never falls below start_frame_, so this difference does not wrap.
    const uint64_t frames = frame - start_frame_;
    const uint32_t rate = Format().nSamplesPerSec;
    // Rounded up, so that at this time the clock has reached the frame.
    const uint64_t ns = frames / rate * kNsPerSecond + (frames % rate * kNsPerSecond + rate - 1) / rate;
    return start_time_ + std::chrono::nanoseconds(ns);
}

SteadyTime NullBuffer::Tick(SteadyTime now) {
    std::vector<int32_t> ids;
    SteadyTime next = SteadyTime::max();
    {
        std::lock_guard lock(mutex_);
        CatchUpLocked(now, &ids);
        if (playing_) {
            uint64_t due = FramesToNextMarkerLocked(position_);
            // For a single pass, the end of the ring is also a wake-up (due 0 meant no markers),
            // so playback stops on time even without markers.
            if (!looping_) {
                const uint64_t to_end = Frames() - position_;
                due = due == 0 ? to_end : std::min(due, to_end);
            }
            // next stays SteadyTime::max() when nothing is due, which lets the clock thread sleep
            // until it is kicked.
            if (due != 0) next = TimeOfFrameLocked(position_ + due);
        }
    }
    Signal(ids);
    return next;
}

HRESULT NullBuffer::Play(uint32_t flags) {
    std::vector<int32_t> ids;
    {
        std::lock_guard lock(mutex_);
        const SteadyTime now = std::chrono::steady_clock::now();
        CatchUpLocked(now, &ids);
        // The looping flag changes even on a buffer that is already playing; the cursor and its
        // time origin are reset only from a stop.
        looping_ = (flags & DSBPLAY_LOOPING) != 0;
        if (!playing_) {
            playing_ = true;
            // Folded into the ring so counting restarts within the first pass: position_ 100 in a
            // 64-frame ring resumes at frame 36.
            position_ %= Frames();
            start_frame_ = position_;
            start_time_ = now;
        }
    }
    Signal(ids);
    clock_->Kick();
    return DS_OK;
}

HRESULT NullBuffer::Stop() {
    std::vector<int32_t> ids;
    {
        std::lock_guard lock(mutex_);
        CatchUpLocked(std::chrono::steady_clock::now(), &ids);
        playing_ = false;
        // The cursor is kept but folded into the ring, so a later Play resumes from the same
        // offset.
        position_ %= Frames();
    }
    Signal(ids);
    clock_->Kick();
    return DS_OK;
}

HRESULT NullBuffer::SetCurrentPosition(uint32_t offset) {
    if (offset >= Bytes()) return DSERR_INVALIDPARAM;
    std::vector<int32_t> ids;
    {
        std::lock_guard lock(mutex_);
        const SteadyTime now = std::chrono::steady_clock::now();
        CatchUpLocked(now, &ids);
        // A byte offset inside a frame rounds down: offset 10 with 4-byte frames is frame 2. The
        // clock then counts from this frame and this moment.
        position_ = offset / Block();
        start_frame_ = position_;
        start_time_ = now;
    }
    Signal(ids);
    clock_->Kick();
    return DS_OK;
}

HRESULT NullBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) {
    std::vector<int32_t> ids;
    uint32_t cursor;
    {
        std::lock_guard lock(mutex_);
        CatchUpLocked(std::chrono::steady_clock::now(), &ids);
        // The play and write cursors are the same, because nothing is buffered ahead of the
        // listener.
        cursor = static_cast<uint32_t>(position_ % Frames() * Block());
    }
    Signal(ids);
    if (play != nullptr) *play = cursor;
    if (write != nullptr) *write = cursor;
    return DS_OK;
}

HRESULT NullBuffer::SetNotificationPositions(uint32_t count, const DSBPOSITIONNOTIFY* positions) {
    const HRESULT result = RingBuffer::SetNotificationPositions(count, positions);
    // The clock is kicked even when the markers were refused; that only makes it recompute its
    // wake time.
    clock_->Kick();
    return result;
}

bool NullBuffer::IsPlaying() {
    std::vector<int32_t> ids;
    bool playing;
    {
        std::lock_guard lock(mutex_);
        // Catching up first lets a single pass that has reached its end report false without
        // waiting for the clock thread.
        CatchUpLocked(std::chrono::steady_clock::now(), &ids);
        playing = playing_;
    }
    Signal(ids);
    return playing;
}

}  // namespace dsound
