// A secondary buffer played through ALSA. While it plays, a feeder thread of
// its own copies the ring (with volume and pan) into a playback stream opened
// in the buffer's format, a little ahead of what the listener hears, and
// moves the play cursor to what the device reports as played (frames written
// minus the device delay), posting the markers it passes.
//
// Underruns and suspends are recovered by the feeder. Any other stream error
// means the device is gone: the feeder ends, the buffer stops, and Play and
// GetCurrentPosition return DSERR_BUFFERLOST until a Play opens the device
// again. A device that stops answering altogether is treated the same way:
// opening and stopping wait a bounded time, and a feeder stuck in the device
// is left to finish alone (it shares this object, so nothing it touches goes
// away under it). Hence the object lives in a shared_ptr: see
// AlsaBufferHandle.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dsound/AlsaPcm.hpp"
#include "platform/dsound/RingBuffer.hpp"

namespace dsound {

class AlsaBuffer final : public RingBuffer, public std::enable_shared_from_this<AlsaBuffer> {
public:
    AlsaBuffer(const DSBUFFERDESC& desc, std::string pcm_name);
    ~AlsaBuffer() override;

    HRESULT Play(uint32_t flags) override;
    HRESULT Stop() override;
    HRESULT SetCurrentPosition(uint32_t offset) override;
    HRESULT GetCurrentPosition(uint32_t* play, uint32_t* write) override;
    bool IsPlaying() override;

    // Ends playback for good; called when the owner lets go.
    void Shutdown();

private:
    // One run of the feeder, from a Play to the Stop or the end: what the
    // feeder thread owns and what tells it to stop.
    struct FeedRun {
        FeedRun();
        ~FeedRun();
        void Wake() const;
        bool WaitDone(std::chrono::milliseconds timeout);
        void MarkDone();

        alsa::PcmPtr pcm;
        int wake_fd = -1;  // eventfd that cuts the feeder's waits short
        std::atomic<bool> quit{false};
        bool abandoned = false;  // under the buffer's mutex_: the buffer no longer listens
        std::mutex done_mutex;
        std::condition_variable done_cv;
        bool done = false;
    };
    enum class FeedEnd { kRunning, kStopped, kFinished, kLost };

    // control_ held.
    HRESULT StartFeeder();
    void StopFeeder();

    void Feed(FeedRun& run);
    // Moves the cursor from heard_from to heard_to (unwrapped frames), posts
    // the markers passed, records the feeder's write position and works out
    // where a single pass ends (end stays at its maximum while looping).
    // Returns true when a single pass has been heard to its end.
    bool Heard(const FeedRun& run, uint64_t heard_from, uint64_t heard_to, uint64_t written_to,
               uint64_t* end);
    bool Recover(const FeedRun& run, int err);
    // Until the device has room (or a stop); with idle_ms >= 0, until that
    // many milliseconds pass (or a stop) whatever the device says.
    void WaitForRoom(const FeedRun& run, int idle_ms);

    const std::string pcm_name_;
    std::mutex control_;  // serialises Play, Stop, SetCurrentPosition and Shutdown
    alsa::PcmPtr pcm_;    // the open stream between runs
    std::shared_ptr<FeedRun> run_;
    std::thread feeder_;

    // Under mutex_.
    bool playing_ = false;
    bool looping_ = false;
    bool lost_ = false;
    uint64_t cursor_ = 0;  // ring frame the listener hears
    uint64_t write_ = 0;   // ring frame the feeder copies next
};

// What the device hands out: owns the shared buffer and shuts it down when destroyed.
class AlsaBufferHandle final : public DirectSoundBuffer {
public:
    explicit AlsaBufferHandle(std::shared_ptr<AlsaBuffer> buffer) : buffer_(std::move(buffer)) {}
    ~AlsaBufferHandle() override { buffer_->Shutdown(); }

    HRESULT WriteBuffer(uint32_t offset, const void* data, uint32_t bytes) override {
        return buffer_->WriteBuffer(offset, data, bytes);
    }
    HRESULT Play(uint32_t flags) override { return buffer_->Play(flags); }
    HRESULT Stop() override { return buffer_->Stop(); }
    HRESULT SetCurrentPosition(uint32_t offset) override { return buffer_->SetCurrentPosition(offset); }
    HRESULT GetCurrentPosition(uint32_t* play, uint32_t* write) override {
        return buffer_->GetCurrentPosition(play, write);
    }
    HRESULT SetVolume(int32_t hundredthsDb) override { return buffer_->SetVolume(hundredthsDb); }
    HRESULT GetVolume(int32_t* hundredthsDb) override { return buffer_->GetVolume(hundredthsDb); }
    HRESULT SetPan(int32_t pan) override { return buffer_->SetPan(pan); }
    HRESULT GetPan(int32_t* pan) override { return buffer_->GetPan(pan); }
    HRESULT SetNotificationPositions(uint32_t count, const DSBPOSITIONNOTIFY* positions) override {
        return buffer_->SetNotificationPositions(count, positions);
    }
    HRESULT GetFormat(WAVEFORMATEX* format) override { return buffer_->GetFormat(format); }
    bool IsPlaying() override { return buffer_->IsPlaying(); }

private:
    const std::shared_ptr<AlsaBuffer> buffer_;
};

}  // namespace dsound
