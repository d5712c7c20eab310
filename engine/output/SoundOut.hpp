// The output: plays one decoder through a looping two-second device buffer,
// refilling the half that is not playing each time the cursor passes a
// marker, and reports its play state and the end of the data to its owner.
//
// Ownership: the output shares the device with the loader that made it
// (SetDirectSound), owns its converter, its buffer, its mirror of the buffer
// and its two events, and holds counted references to its stream and its
// owner's callback (until the next Initialize or its destruction; the owner
// breaks that cycle by releasing the output, as cPlayer's DeInit does).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/output/PCMPreparator.hpp"
#include "mellix/mellix.h"
#include "platform/com/ComObject.hpp"
#include "platform/dsound/DirectSound.hpp"

namespace engine {

using namespace mellix;

class SoundOut final : public com::Object<SoundOut, _SoundOut, _IDSPCallback, _IDXCallback> {
public:
    SoundOut();
    ~SoundOut() override;

    // The device to create buffers on; the loader calls this right after
    // creating the output. Null leaves the output without a device, so its
    // Initialize fails.
    void SetDirectSound(std::shared_ptr<dsound::DirectSound8> device);

    // _SoundOut
    HRESULT get_channels(int16_t* out) override;
    HRESULT get_samplerate(int32_t* out) override;
    HRESULT get_bitspersample(int16_t* out) override;
    HRESULT CaptureSamples(intptr_t pBuffer, int32_t bytes, VARIANT_BOOL* result) override;
    HRESULT SeekTo(int16_t Value, SEEK_MODE* mode, VARIANT_BOOL* result) override;
    HRESULT get_position(int32_t* out) override;
    HRESULT get_Duration(int32_t* out) override;
    HRESULT get_Force16Bit(VARIANT_BOOL* out) override;
    HRESULT put_Force16Bit(VARIANT_BOOL value) override;
    HRESULT get_StreamInfo(_ISoundInfo** out) override;
    HRESULT get_Status(DS_PlayState* out) override;
    HRESULT put_VolumeUnit(DS_Unit* value) override;
    HRESULT get_VolumeUnit(DS_Unit* out) override;
    HRESULT get_MyID(intptr_t* out) override;
    HRESULT get_Pan(int32_t* out) override;
    HRESULT put_Pan(int32_t value) override;
    HRESULT get_Volume(int32_t* out) override;
    HRESULT put_Volume(int32_t value) override;
    HRESULT Play(VARIANT_BOOL* result) override;
    HRESULT Pause() override;
    HRESULT StopPlay() override;
    HRESULT Initialize(_ISoundStream* stream, _IDSOutCallback** CallBack, VARIANT_BOOL* result) override;

    // _IDSPCallback
    HRESULT Samples(SAFEARRAY** intSamples, int32_t datalength, int16_t channels) override;

    // _IDXCallback
    HRESULT OnEvent(int32_t eventid) override;
    HRESULT get_MyEvents(SAFEARRAY** out) override;

    // Late-bound members of _SoundOut; dispatch ids are the interface's slots.
    static const com::DispatchTable& Dispatch();

    // Inspection.
    int32_t RingSize() const { return ring_size_; }
    int32_t HalfSize() const { return half_size_; }
    int32_t LoopMilliseconds() const { return loop_ms_; }
    int32_t WriteCursor() const { return write_cursor_; }
    int32_t EventA() const { return event_a_; }
    int32_t EventB() const { return event_b_; }
    int32_t EventEnd() const { return event_end_; }
    int32_t StoredVolume() const { return volume_; }  // hundredths of a decibel
    int32_t StoredPan() const { return pan_; }
    const PCMPreparator& Converter() const { return converter_; }

private:
    bool DoInitialize(_ISoundStream* stream, _IDSOutCallback* callback);
    bool DoPlay();
    void DoPause();
    void DoStopPlay();
    void EnterStopped();
    bool DoSeekTo(int16_t value, SEEK_MODE mode);
    int32_t DoPosition();
    // True when the device has gone (its sound server died): nothing more
    // will play and no marker will come.
    bool DeviceLost();
    // Ends the file as if it had played out, so the owner hears of the loss.
    void EndOnLostDevice();
    void Refill();
    void MarkDataEnd(int32_t data_end);
    dsound::HRESULT SetMarkers(dsound::DirectSoundBuffer& buffer, int32_t data_end);
    void FinishAtEnd();
    void SetStatus(DS_PlayState status);
    void ReleaseEvents();
    void ResetPositionTracking();
    dsound::DirectSoundBuffer& Buffer();  // throws when there is none
    int32_t BytesFromMs(int32_t ms) const;
    int32_t MsFromBytes(int64_t bytes) const;
    int32_t PlayCursorMs();

    std::shared_ptr<dsound::DirectSound8> device_;
    std::unique_ptr<dsound::DirectSoundBuffer> buffer_;  // declared after the device: destroyed first
    com::Ptr<_ISoundStream> stream_;
    com::Ptr<_IDSOutCallback> callback_;
    PCMPreparator converter_;
    mmio::WAVEFORMATEX format_{};
    int32_t ring_size_ = 0;
    int32_t half_size_ = 0;
    std::vector<uint8_t> mirror_;
    int32_t event_a_ = 0;
    int32_t event_b_ = 0;
    // Signalled where the last real byte of the data leaves the ring, so the
    // end is heard on time rather than at the next refill marker.
    int32_t event_end_ = 0;
    bool end_known_ = false;
    int32_t end_ms_ = 0;  // the position at which the data ends
    int32_t write_cursor_ = 0;
    int32_t loop_ms_ = 0;
    bool pending_end_ = false;
    // A seek while paused writes nothing; the half that plays first is
    // rewritten from the new position when playing resumes.
    bool refill_on_resume_ = false;
    DS_PlayState status_ = STAT_STOPPED;
    DS_Unit volume_unit_ = UNIT_LINEAR;
    bool force16_ = false;
    int32_t volume_ = 0;
    int32_t pan_ = 0;
    // Position across the wrap: the 1995 ms marker counts a pass a moment
    // before the cursor wraps, and its delivery may come a moment after.
    bool pass_counted_early_ = false;  // marker seen, cursor not yet wrapped
    bool wrapped_early_ = false;       // cursor wrapped, marker not yet seen
    int32_t early_cursor_ms_ = 0;
    int32_t last_cursor_ms_ = 0;
};

}  // namespace engine
