// What every secondary buffer shares whatever plays it: the looping ring of
// PCM, volume and pan, and the notification markers. Backends add the play
// cursor and what moves it. The mutex guards everything here because device
// threads (ALSA feeders, the null clock) read the ring and the markers.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/dsound/DirectSound.hpp"
#include "platform/dsound/VolumePan.hpp"

namespace dsound {

class RingBuffer : public DirectSoundBuffer {
public:
    // desc must have passed CheckDescription; the ring is allocated here
    // (std::bad_alloc escapes to the device, which turns it into a result).
    explicit RingBuffer(const DSBUFFERDESC& desc);

    HRESULT WriteBuffer(uint32_t offset, const void* data, uint32_t bytes) override;
    HRESULT SetVolume(int32_t hundredthsDb) override;
    HRESULT GetVolume(int32_t* hundredthsDb) override;
    HRESULT SetPan(int32_t pan) override;
    HRESULT GetPan(int32_t* pan) override;
    HRESULT SetNotificationPositions(uint32_t count, const DSBPOSITIONNOTIFY* positions) override;
    HRESULT GetFormat(WAVEFORMATEX* format) override;

protected:
    // Positions below are in frames counted from the ring's start without
    // wrapping (frame f is at ring offset (f % frames_) * block_), so a
    // cursor that goes round several times still orders its markers.

    // Fills dst with frames frames from from_frame on, wrapping, with volume and pan applied.
    void RenderLocked(uint64_t from_frame, uint64_t frames, uint8_t* dst) const;
    // Appends the events of the markers the cursor reaches moving from
    // from_frame to to_frame: byte position p with from < p <= to, in order.
    void MarkersPassedLocked(uint64_t from_frame, uint64_t to_frame, std::vector<int32_t>* ids) const;
    // Frames from at_frame until the cursor reaches the next marker; 0 without markers.
    uint64_t FramesToNextMarkerLocked(uint64_t at_frame) const;
    // Posts the events (never under the mutex: posting takes the router's lock).
    static void Signal(const std::vector<int32_t>& ids);

    uint64_t Frames() const { return frames_; }
    uint32_t Block() const { return block_; }
    uint32_t Bytes() const { return static_cast<uint32_t>(ring_.size()); }
    const WAVEFORMATEX& Format() const { return format_; }
    bool Has(uint32_t caps) const { return (flags_ & caps) != 0; }

    mutable std::mutex mutex_;

private:
    const WAVEFORMATEX format_;
    const uint32_t flags_;
    const uint32_t block_;
    std::vector<uint8_t> ring_;
    const uint64_t frames_;
    int32_t volume_ = 0;
    int32_t pan_ = 0;
    VolumePan gains_;
    std::vector<DSBPOSITIONNOTIFY> markers_;  // sorted by offset
};

}  // namespace dsound
