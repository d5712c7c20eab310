// A secondary buffer of the virtual device: its cursor moves only when the
// hub moves it, and what the cursor passes goes to the hub's capture.
#pragma once

#include <memory>

#include "platform/dsound/RingBuffer.hpp"

namespace dsound {

class VirtualHub;

class VirtualBuffer final : public RingBuffer {
public:
    VirtualBuffer(const DSBUFFERDESC& desc, std::shared_ptr<VirtualHub> hub);
    ~VirtualBuffer() override;

    HRESULT Play(uint32_t flags) override;
    HRESULT Stop() override;
    HRESULT SetCurrentPosition(uint32_t offset) override;
    HRESULT GetCurrentPosition(uint32_t* play, uint32_t* write) override;
    bool IsPlaying() override;

    // Called by the hub under its lock.
    void AdvanceMs(uint32_t ms);
    // To the next marker (or the end of the ring without one); false when not playing.
    bool MoveToNextStop();

private:
    void MoveBy(uint64_t frames);

    std::shared_ptr<VirtualHub> hub_;
    bool playing_ = false;
    bool looping_ = false;
    uint64_t position_ = 0;  // frames, unwrapped since the last start
    uint64_t ms_rest_ = 0;   // milliseconds x rate not yet a whole frame
};

}  // namespace dsound
