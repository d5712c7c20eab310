// A secondary buffer played through ALSA. While it plays, a feeder thread of
// its own copies the ring (with volume and pan) into a playback stream opened
// in the buffer's format, a little ahead of what the listener hears, and
// moves the play cursor to what the device reports as played (frames written
// minus the device delay), posting the markers it passes.
//
// Underruns and suspends are recovered by the feeder. Any other stream error
// means the device is gone: the feeder ends, the buffer stops, and Play and
// GetCurrentPosition return DSERR_BUFFERLOST until a Play opens the device
// again.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dsound/AlsaPcm.hpp"
#include "platform/dsound/RingBuffer.hpp"

namespace dsound {

class AlsaBuffer final : public RingBuffer {
public:
    AlsaBuffer(const DSBUFFERDESC& desc, std::string pcm_name);
    ~AlsaBuffer() override;

    HRESULT Play(uint32_t flags) override;
    HRESULT Stop() override;
    HRESULT SetCurrentPosition(uint32_t offset) override;
    HRESULT GetCurrentPosition(uint32_t* play, uint32_t* write) override;
    bool IsPlaying() override;

private:
    enum class FeedEnd { kRunning, kStopped, kFinished, kLost };

    // control_ held.
    HRESULT StartFeeder();
    void StopFeeder();

    void Feed();
    // Moves the cursor from heard_from to heard_to (unwrapped frames), posts
    // the markers passed, records the feeder's write position and works out
    // where a single pass ends (end stays at its maximum while looping).
    // Returns true when a single pass has been heard to its end.
    bool Heard(uint64_t heard_from, uint64_t heard_to, uint64_t written_to, uint64_t* end);
    bool Recover(snd_pcm_t* pcm, int err);
    // Until the device has room (or a stop); with idle_ms >= 0, until that
    // many milliseconds pass (or a stop) whatever the device says.
    void WaitForRoom(snd_pcm_t* pcm, int idle_ms);

    const std::string pcm_name_;
    std::mutex control_;  // serialises Play, Stop, SetCurrentPosition and destruction
    alsa::PcmPtr pcm_;
    std::thread feeder_;
    int wake_fd_ = -1;  // eventfd that interrupts the feeder's wait
    std::atomic<bool> quit_{false};

    // Under mutex_.
    bool playing_ = false;
    bool looping_ = false;
    bool lost_ = false;
    uint64_t cursor_ = 0;  // ring frame the listener hears
    uint64_t write_ = 0;   // ring frame the feeder copies next
};

}  // namespace dsound
