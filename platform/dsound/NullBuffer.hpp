// A secondary buffer of the null device: its cursor is computed from the
// monotonic clock while it plays, and the shared clock thread posts its
// markers when they fall due.
#pragma once

#include <memory>

#include "platform/dsound/NullClock.hpp"
#include "platform/dsound/RingBuffer.hpp"

namespace dsound {

class NullBuffer final : public RingBuffer, private NullClockClient {
public:
    NullBuffer(const DSBUFFERDESC& desc, std::shared_ptr<NullClock> clock);
    ~NullBuffer() override;

    HRESULT Play(uint32_t flags) override;
    HRESULT Stop() override;
    HRESULT SetCurrentPosition(uint32_t offset) override;
    HRESULT GetCurrentPosition(uint32_t* play, uint32_t* write) override;
    HRESULT SetNotificationPositions(uint32_t count, const DSBPOSITIONNOTIFY* positions) override;
    bool IsPlaying() override;

private:
    SteadyTime Tick(SteadyTime now) override;
    // Moves the cursor to where the clock says it is, collecting markers.
    void CatchUpLocked(SteadyTime now, std::vector<int32_t>* ids);
    SteadyTime TimeOfFrameLocked(uint64_t frame) const;

    std::shared_ptr<NullClock> clock_;
    bool playing_ = false;
    bool looping_ = false;
    uint64_t position_ = 0;     // frames, unwrapped since the last start
    uint64_t start_frame_ = 0;  // position_ when the clock started counting
    SteadyTime start_time_{};
};

}  // namespace dsound
