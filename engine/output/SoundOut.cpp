#include "engine/output/SoundOut.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "engine/core/modEventManager.hpp"
#include "engine/decoders/modFunctions.hpp"
#include "engine/decoders/modMultimediaAPI.hpp"
#include "engine/output/frmDXCallback.hpp"

namespace engine {

namespace {

// Pan and volume control, position notification, global focus, accurate play cursor.
constexpr uint32_t kBufferFlags = dsound::DSBCAPS_CTRLPAN | dsound::DSBCAPS_CTRLVOLUME |
                                  dsound::DSBCAPS_CTRLPOSITIONNOTIFY | dsound::DSBCAPS_GLOBALFOCUS |
                                  dsound::DSBCAPS_GETCURRENTPOSITION2;  // 0x181C0
constexpr int32_t kRingMs = 2000;
constexpr int32_t kHalfMs = 1000;
constexpr int32_t kFirstMarkerMs = 500;
constexpr int32_t kSecondMarkerMs = 1500;
constexpr int32_t kEndMarkerMs = 1995;
// An end marker delivered this much before the end it was set for is taken
// as one left over from before a seek or a stop.
constexpr int32_t kEndSlackMs = 100;

// What a failed device call or a missing object is to the caller: the
// run-time error "Object variable not set" or the call's own result.
struct DeviceError : std::runtime_error {
    explicit DeviceError(HRESULT hr) : std::runtime_error("device call failed"), result(hr) {}
    HRESULT result;
};

void Check(dsound::HRESULT hr) {
    if (hr != dsound::DS_OK) throw DeviceError(hr);
}

constexpr HRESULT kObjectNotSet = MakeControlError(91);

HRESULT Guarded(auto&& body) {
    try {
        body();
        return S_OK;
    } catch (const DeviceError& e) {
        return FAILED(e.result) ? e.result : E_FAIL;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception&) {
        return E_FAIL;
    }
}

int32_t Clamp(int64_t value, int32_t low, int32_t high) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, low, high));
}

}  // namespace

SoundOut::SoundOut() {
    InitCallbacks();
    RegisterCallback(static_cast<_IDXCallback*>(this));
}

SoundOut::~SoundOut() {
    ReleaseEvents();
    UnregisterReceiver(static_cast<_IDXCallback*>(this));
    buffer_.reset();
    converter_.CloseConverter();
}

void SoundOut::SetDirectSound(std::shared_ptr<dsound::DirectSound8> device) { device_ = std::move(device); }

dsound::DirectSoundBuffer& SoundOut::Buffer() {
    if (!buffer_) throw DeviceError(kObjectNotSet);
    return *buffer_;
}

int32_t SoundOut::BytesFromMs(int32_t ms) const {
    return static_cast<int32_t>(RoundHalfEven(ms / 1000.0 * format_.nAvgBytesPerSec));
}

int32_t SoundOut::MsFromBytes(int64_t bytes) const {
    if (format_.nAvgBytesPerSec == 0) return 0;
    return static_cast<int32_t>(RoundHalfEven(static_cast<double>(bytes) / format_.nAvgBytesPerSec * 1000.0));
}

int32_t SoundOut::PlayCursorMs() {
    uint32_t play = 0, write = 0;
    Check(Buffer().GetCurrentPosition(&play, &write));
    return MsFromBytes(play);
}

// ---- events ----------------------------------------------------------------------

// Every Initialize makes two events; the ones of the stream before are given
// back, or each opened file would leave two behind in the runtime.
void SoundOut::ReleaseEvents() {
    auto& form = frmDXCallback::Default();
    form.DestroyEvent(event_a_);
    form.DestroyEvent(event_b_);
    form.DestroyEvent(event_end_);
    event_a_ = event_b_ = event_end_ = 0;
}

void SoundOut::ResetPositionTracking() {
    pass_counted_early_ = false;
    wrapped_early_ = false;
    last_cursor_ms_ = 0;
    early_cursor_ms_ = 0;
}

HRESULT SoundOut::OnEvent(int32_t eventid) {
    com::Ptr<SoundOut> keep(this);
    return Guarded([&] {
        if (status_ == STAT_STOPPED || eventid == 0) return;
        if (eventid == event_end_) {
            if (end_known_ && DoPosition() + kEndSlackMs >= end_ms_) FinishAtEnd();
            return;
        }
        if (eventid == event_b_) {
            // A pass ends here only if the cursor went through its second
            // half since the last restart: the end marker of a pass before a
            // seek or a stop may be delivered after it.
            if (!wrapped_early_ && last_cursor_ms_ < kSecondMarkerMs - 1) return;
            loop_ms_ += kRingMs;
            const int32_t cursor = buffer_ ? PlayCursorMs() : 0;
            if (wrapped_early_) {
                wrapped_early_ = false;  // a reading already counted this wrap
            } else if (cursor >= kHalfMs) {
                // Delivered before the cursor wrapped: readings until the
                // wrap must not count the pass twice.
                pass_counted_early_ = true;
                early_cursor_ms_ = cursor;
            }
            last_cursor_ms_ = cursor;  // this wrap is counted now
        } else if (eventid == event_a_) {
            uint32_t play = 0, write = 0;
            Check(Buffer().GetCurrentPosition(&play, &write));
            // A marker passed before a seek or a stop may be delivered after
            // it; refilling the half under the cursor would overwrite what is
            // playing, so such a late event is dropped.
            if (play >= static_cast<uint32_t>(write_cursor_) &&
                play < static_cast<uint32_t>(write_cursor_ + half_size_))
                return;
            // Where the cursor was lets a reading tell a wrap whose own
            // marker has not been delivered yet.
            last_cursor_ms_ = MsFromBytes(play);
            Refill();
        }
    });
}

HRESULT SoundOut::get_MyEvents(SAFEARRAY** out) {
    if (!out) return E_POINTER;
    *out = SafeArrayCreateVector(VT_I4, 0, 3);
    if (!*out) return E_OUTOFMEMORY;
    auto* ids = static_cast<int32_t*>((*out)->pvData);
    ids[0] = event_a_;
    ids[1] = event_b_;
    ids[2] = event_end_;
    return S_OK;
}

HRESULT SoundOut::Samples(SAFEARRAY** intSamples, int32_t datalength, int16_t channels) {
    if (!callback_) return S_OK;
    _SoundOut* self = this;
    return callback_->Samples(&self, intSamples, datalength, channels);
}

// ---- stream set-up -----------------------------------------------------------------

HRESULT SoundOut::Initialize(_ISoundStream* stream, _IDSOutCallback** CallBack, VARIANT_BOOL* result) {
    bool ok = false;
    try {
        ok = DoInitialize(stream, CallBack ? *CallBack : nullptr);
    } catch (const std::exception&) {
        ok = false;
    }
    if (result) *result = ok ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

bool SoundOut::DoInitialize(_ISoundStream* stream, _IDSOutCallback* callback) {
    if (stream_) converter_.CloseConverter();
    stream_ = com::Ptr<_ISoundStream>(stream);
    // What the previous stream had is of no use to this one, whatever follows.
    ReleaseEvents();
    buffer_.reset();
    refill_on_resume_ = false;

    if (!stream || !converter_.InitConversion(stream, this, force16_)) return false;
    format_ = MakePCMFormat(converter_.OutputSamplerate(), converter_.OutputChannels(),
                            converter_.OutputBitsPerSample());
    ring_size_ = BytesFromMs(kRingMs);
    if (!device_ || ring_size_ <= 0) return false;

    dsound::DSBUFFERDESC desc{};
    desc.dwFlags = kBufferFlags;
    desc.dwBufferBytes = static_cast<uint32_t>(ring_size_);
    desc.format = format_;
    desc.format.cbSize = 0;  // PCM has no extra format bytes
    std::unique_ptr<dsound::DirectSoundBuffer> buffer;
    if (device_->CreateSoundBuffer(desc, &buffer) != dsound::DS_OK || !buffer) return false;
    half_size_ = static_cast<int32_t>(RoundHalfEven(ring_size_ / 2.0));
    mirror_.assign(static_cast<size_t>(ring_size_), format_.wBitsPerSample == 8 ? 128 : 0);

    auto& form = frmDXCallback::Default();
    event_a_ = form.CreateEvent();
    event_b_ = form.CreateEvent();
    event_end_ = form.CreateEvent();
    if (event_a_ == 0 || event_b_ == 0 || event_end_ == 0) {
        ReleaseEvents();
        return false;
    }
    if (SetMarkers(*buffer, -1) != dsound::DS_OK) {
        ReleaseEvents();
        return false;
    }
    if (buffer->SetVolume(volume_) != dsound::DS_OK || buffer->SetPan(pan_) != dsound::DS_OK) {
        ReleaseEvents();
        return false;
    }
    buffer_ = std::move(buffer);
    callback_ = com::Ptr<_IDSOutCallback>(callback);
    loop_ms_ = 0;
    write_cursor_ = 0;
    pending_end_ = false;
    end_known_ = false;
    ResetPositionTracking();
    return true;
}

// ---- refilling ------------------------------------------------------------------------

void SoundOut::Refill() {
    if (pending_end_) {
        FinishAtEnd();
        return;
    }
    auto& buffer = Buffer();
    uint8_t* half = mirror_.data() + write_cursor_;
    int32_t delivered = 0;
    converter_.GetSamples(half, half_size_, &delivered);
    delivered = std::clamp(delivered, 0, half_size_);
    if (delivered < half_size_)
        std::memset(half + delivered, format_.wBitsPerSample == 8 ? 128 : 0,
                    static_cast<size_t>(half_size_ - delivered));
    Check(buffer.WriteBuffer(static_cast<uint32_t>(write_cursor_), half, static_cast<uint32_t>(half_size_)));
    if (delivered < half_size_ && !end_known_) MarkDataEnd(write_cursor_ + delivered);
    write_cursor_ += half_size_;
    if (write_cursor_ >= ring_size_) write_cursor_ = 0;
    pending_end_ = delivered == 0;
}

// The data ends at ring offset data_end, ahead of the cursor in the half
// just written: a marker there ends playback when the cursor reaches it.
void SoundOut::MarkDataEnd(int32_t data_end) {
    uint32_t play = 0, write = 0;
    Check(Buffer().GetCurrentPosition(&play, &write));
    const int64_t ahead = (int64_t{data_end} - play + ring_size_) % ring_size_;
    end_ms_ = DoPosition() + MsFromBytes(ahead);
    end_known_ = true;
    Check(SetMarkers(Buffer(), data_end % ring_size_));
}

// The refill markers at 500 and 1500 ms, the pass marker at 1995 ms, and
// the marker where the data ends when that is known (data_end >= 0).
dsound::HRESULT SoundOut::SetMarkers(dsound::DirectSoundBuffer& buffer, int32_t data_end) {
    const dsound::DSBPOSITIONNOTIFY markers[4] = {
        {static_cast<uint32_t>(BytesFromMs(kFirstMarkerMs)), event_a_},
        {static_cast<uint32_t>(BytesFromMs(kSecondMarkerMs)), event_a_},
        {static_cast<uint32_t>(BytesFromMs(kEndMarkerMs)), event_b_},
        {static_cast<uint32_t>(data_end), event_end_},
    };
    return buffer.SetNotificationPositions(data_end >= 0 ? 4 : 3, markers);
}

void SoundOut::FinishAtEnd() {
    Check(Buffer().Stop());
    Check(Buffer().SetCurrentPosition(0));
    ResetPositionTracking();
    // Settled before the owner hears of it: its handler may play or seek again.
    pending_end_ = false;
    end_known_ = false;
    converter_.ResetACM();
    SetStatus(STAT_STOPPED);
    if (callback_) {
        _SoundOut* self = this;
        callback_->OnEndOfStream(&self);
    }
}

void SoundOut::SetStatus(DS_PlayState status) {
    status_ = status;
    if (callback_) {
        _SoundOut* self = this;
        callback_->OnStatusChanged(&self, status);
    }
}

// ---- play state ---------------------------------------------------------------------

HRESULT SoundOut::Play(VARIANT_BOOL* result) {
    com::Ptr<SoundOut> keep(this);
    bool ok = false;
    try {
        ok = DoPlay();
    } catch (const std::exception&) {
        ok = false;
    }
    if (result) *result = ok ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

bool SoundOut::DoPlay() {
    if (!stream_) return false;
    switch (status_) {
        case STAT_STOPPED:
            // A stopped buffer always starts from its beginning, so that is
            // where the first half goes, wherever the last pass left off.
            Buffer();
            write_cursor_ = 0;
            Refill();
            Check(Buffer().Play(dsound::DSBPLAY_LOOPING));
            SetStatus(STAT_PLAYING);
            break;
        case STAT_PAUSING:
            DoPause();
            break;
        case STAT_PLAYING:
            break;
    }
    return true;
}

HRESULT SoundOut::Pause() {
    com::Ptr<SoundOut> keep(this);
    return Guarded([&] { DoPause(); });
}

void SoundOut::DoPause() {
    if (!stream_) return;
    if (status_ == STAT_PLAYING) {
        Check(Buffer().Stop());
        SetStatus(STAT_PAUSING);
    } else if (status_ == STAT_PAUSING) {
        if (refill_on_resume_) {
            // A seek happened while paused: the first half must hold the new
            // position, not what played before the seek.
            refill_on_resume_ = false;
            Refill();
        }
        Check(Buffer().Play(dsound::DSBPLAY_LOOPING));
        SetStatus(STAT_PLAYING);
    }
}

HRESULT SoundOut::StopPlay() {
    com::Ptr<SoundOut> keep(this);
    return Guarded([&] { DoStopPlay(); });
}

void SoundOut::DoStopPlay() {
    if (!stream_ || status_ == STAT_STOPPED) return;
    Check(Buffer().Stop());
    Check(Buffer().SetCurrentPosition(0));
    loop_ms_ = 0;
    EnterStopped();
}

// What every way of stopping resets: the ring's bookkeeping, the end marker,
// the position and the converter.
void SoundOut::EnterStopped() {
    write_cursor_ = 0;
    pending_end_ = false;
    end_known_ = false;
    refill_on_resume_ = false;
    ResetPositionTracking();
    converter_.ResetACM();
    SetStatus(STAT_STOPPED);
}

HRESULT SoundOut::SeekTo(int16_t Value, SEEK_MODE* mode, VARIANT_BOOL* result) {
    com::Ptr<SoundOut> keep(this);
    bool ok = false;
    try {
        ok = mode && DoSeekTo(Value, *mode);
    } catch (const std::exception&) {
        ok = false;
    }
    if (result) *result = ok ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

bool SoundOut::DoSeekTo(int16_t value, SEEK_MODE mode) {
    if (!stream_) return false;
    STREAM_ERR sought = STREAM_INVALID_SOURCE;
    if (FAILED(stream_->SeekTo(value, &mode, &sought)) || sought != STREAM_OK) return false;
    // The stream's position right after its seek is where playback restarts;
    // once refilled it also counts what the converter read ahead.
    int32_t target_ms = 0;
    com::Ptr<_ISoundInfo> info;
    if (SUCCEEDED(stream_->get_Info(info.put())) && info) info->get_position(&target_ms);

    pending_end_ = false;
    end_known_ = false;
    write_cursor_ = 0;
    ResetPositionTracking();
    if (buffer_) {
        Check(buffer_->Stop());
        Check(buffer_->SetCurrentPosition(0));
    }
    converter_.ResetACM();
    // Set before the refill: an end found by it is placed from here.
    loop_ms_ = std::max(0, target_ms);
    if (status_ == STAT_PLAYING) {
        Refill();
        Check(Buffer().Play(dsound::DSBPLAY_LOOPING));
    } else if (status_ == STAT_PAUSING) {
        refill_on_resume_ = true;
    }
    return true;
}

// ---- position and length ------------------------------------------------------------

HRESULT SoundOut::get_position(int32_t* out) {
    if (!out) return E_POINTER;
    com::Ptr<SoundOut> keep(this);
    return Guarded([&] {
        // The owner reads the position several times a second while playing:
        // that is where a lost device is noticed, since its markers stop.
        if (DeviceLost()) {
            if (status_ != STAT_STOPPED) EndOnLostDevice();
            *out = loop_ms_;
            return;
        }
        // Never past the end of the data: the silence after it is not the file's.
        *out = end_known_ ? std::min(DoPosition(), end_ms_) : DoPosition();
    });
}

bool SoundOut::DeviceLost() {
    uint32_t play = 0, write = 0;
    return buffer_ && buffer_->GetCurrentPosition(&play, &write) == dsound::DSERR_BUFFERLOST;
}

void SoundOut::EndOnLostDevice() {
    buffer_->Stop();  // results ignored: there is no device left to answer
    EnterStopped();
    if (callback_) {
        _SoundOut* self = this;
        callback_->OnEndOfStream(&self);
    }
}

int32_t SoundOut::DoPosition() {
    if (!buffer_) return loop_ms_;
    const int32_t cursor = PlayCursorMs();
    if (pass_counted_early_) {
        if (cursor >= early_cursor_ms_) {
            last_cursor_ms_ = cursor;
            return loop_ms_ - kRingMs + cursor;
        }
        pass_counted_early_ = false;  // the wrap the marker announced has happened
    } else if (!wrapped_early_ && cursor + kHalfMs < last_cursor_ms_) {
        wrapped_early_ = true;  // the cursor wrapped before its marker was delivered
    }
    last_cursor_ms_ = cursor;
    return loop_ms_ + cursor + (wrapped_early_ ? kRingMs : 0);
}

HRESULT SoundOut::get_Duration(int32_t* out) {
    if (!out) return E_POINTER;
    *out = 0;
    if (!stream_) return S_OK;
    com::Ptr<_ISoundInfo> info;
    int32_t duration = 0;
    if (SUCCEEDED(stream_->get_Info(info.put())) && info) info->get_Duration(&duration);
    // The length rounded by its own remainder: 61500 reads 62000, 61200 reads 61400.
    *out = duration + duration % 1000;
    return S_OK;
}

// ---- volume and balance ---------------------------------------------------------------

HRESULT SoundOut::put_Volume(int32_t value) {
    int64_t stored = value;
    if (volume_unit_ == UNIT_DECIBEL) {
        stored = int64_t{value} * 100 - 10000;
    } else if (volume_unit_ == UNIT_LINEAR) {
        const float ratio = static_cast<float>(value <= 0 ? 1 : value) / 100.0f;
        stored = RoundHalfEven(5000.0f * std::log10(ratio));
    }
    volume_ = Clamp(stored, dsound::DSBVOLUME_MIN, dsound::DSBVOLUME_MAX);
    return Guarded([&] {
        if (buffer_) Check(buffer_->SetVolume(volume_));
    });
}

HRESULT SoundOut::get_Volume(int32_t* out) {
    if (!out) return E_POINTER;
    return Guarded([&] {
        int32_t level = 0;
        Check(Buffer().GetVolume(&level));
        if (volume_unit_ == UNIT_DECIBEL)
            *out = static_cast<int32_t>(RoundHalfEven(100.0 + level / 100.0));
        else if (volume_unit_ == UNIT_LINEAR)
            *out = level == dsound::DSBVOLUME_MIN
                       ? 0
                       : static_cast<int32_t>(RoundHalfEven(100.0 * std::pow(10.0, level / 5000.0)));
        else
            *out = 0;
    });
}

HRESULT SoundOut::put_Pan(int32_t value) {
    pan_ = Clamp(value, dsound::DSBPAN_LEFT, dsound::DSBPAN_RIGHT);
    return Guarded([&] {
        if (buffer_) Check(buffer_->SetPan(pan_));
    });
}

HRESULT SoundOut::get_Pan(int32_t* out) {
    if (!out) return E_POINTER;
    return Guarded([&] { Check(Buffer().GetPan(out)); });
}

HRESULT SoundOut::put_VolumeUnit(DS_Unit* value) {
    if (!value) return E_POINTER;
    volume_unit_ = *value;
    return S_OK;
}

HRESULT SoundOut::get_VolumeUnit(DS_Unit* out) {
    if (!out) return E_POINTER;
    *out = volume_unit_;
    return S_OK;
}

// ---- what is playing ------------------------------------------------------------------------

HRESULT SoundOut::CaptureSamples(intptr_t pBuffer, int32_t bytes, VARIANT_BOOL* result) {
    if (result) *result = VARIANT_FALSE;
    if (status_ != STAT_PLAYING || bytes < 0 || bytes > ring_size_ || pBuffer == 0) return S_OK;
    return Guarded([&] {
        uint32_t play = 0, write = 0;
        Check(Buffer().GetCurrentPosition(&play, &write));
        auto* out = reinterpret_cast<uint8_t*>(pBuffer);
        size_t cursor = play % static_cast<uint32_t>(ring_size_);
        auto left = static_cast<size_t>(bytes);
        if (cursor + left > mirror_.size()) {
            const size_t tail = mirror_.size() - cursor;
            std::memcpy(out, mirror_.data() + cursor, tail);
            out += tail;
            left -= tail;
            cursor = 0;
        }
        std::memcpy(out, mirror_.data() + cursor, left);
        if (result) *result = VARIANT_TRUE;
    });
}

HRESULT SoundOut::get_channels(int16_t* out) {
    if (!out) return E_POINTER;
    *out = converter_.OutputChannels();
    return S_OK;
}

HRESULT SoundOut::get_samplerate(int32_t* out) {
    if (!out) return E_POINTER;
    *out = converter_.OutputSamplerate();
    return S_OK;
}

HRESULT SoundOut::get_bitspersample(int16_t* out) {
    if (!out) return E_POINTER;
    *out = converter_.OutputBitsPerSample();
    return S_OK;
}

HRESULT SoundOut::get_Force16Bit(VARIANT_BOOL* out) {
    if (!out) return E_POINTER;
    *out = force16_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT SoundOut::put_Force16Bit(VARIANT_BOOL value) {
    force16_ = value != VARIANT_FALSE;
    return S_OK;
}

HRESULT SoundOut::get_StreamInfo(_ISoundInfo** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return stream_ ? stream_->get_Info(out) : S_OK;
}

HRESULT SoundOut::get_Status(DS_PlayState* out) {
    if (!out) return E_POINTER;
    *out = status_;
    return S_OK;
}

const com::DispatchTable& SoundOut::Dispatch() {
    static const com::DispatchTable table{
        {
            com::Get<&_SoundOut::get_channels>("channels", 1),
            com::Get<&_SoundOut::get_samplerate>("samplerate", 2),
            com::Get<&_SoundOut::get_bitspersample>("bitspersample", 3),
            com::Method<&_SoundOut::CaptureSamples, VT_BOOL>("CaptureSamples", 4),
            com::Method<&_SoundOut::SeekTo, VT_BOOL>("SeekTo", 5),
            com::Get<&_SoundOut::get_position>("position", 6),
            com::Get<&_SoundOut::get_Duration>("Duration", 7),
            com::Get<&_SoundOut::get_Force16Bit, VT_BOOL>("Force16Bit", 8),
            com::Put<&_SoundOut::put_Force16Bit>("Force16Bit", 8),
            com::Get<&_SoundOut::get_StreamInfo>("StreamInfo", 10),
            com::Get<&_SoundOut::get_Status>("Status", 11),
            com::Put<&_SoundOut::put_VolumeUnit>("VolumeUnit", 12),
            com::Get<&_SoundOut::get_VolumeUnit>("VolumeUnit", 12),
            com::Get<&_SoundOut::get_MyID>("MyID", 14),
            com::Get<&_SoundOut::get_Pan>("Pan", 15),
            com::Put<&_SoundOut::put_Pan>("Pan", 15),
            com::Get<&_SoundOut::get_Volume>("Volume", 17),
            com::Put<&_SoundOut::put_Volume>("Volume", 17),
            com::Method<&_SoundOut::Play, VT_BOOL>("Play", 19),
            com::MethodNoRet<&_SoundOut::Pause>("Pause", 20),
            com::MethodNoRet<&_SoundOut::StopPlay>("StopPlay", 21),
            com::Method<&_SoundOut::Initialize, VT_BOOL>("Initialize", 22),
        },
        "Mellix.SoundOut"};
    return table;
}

HRESULT SoundOut::get_MyID(intptr_t* out) {
    if (!out) return E_POINTER;
    *out = reinterpret_cast<intptr_t>(static_cast<_SoundOut*>(this));
    return S_OK;
}

}  // namespace engine
