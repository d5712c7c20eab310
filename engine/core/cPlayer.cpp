/*
 * Implements the player object the host drives. Init sets up the loader, the sound output and the
 * position timer; OpenFile picks a decoder and binds it to the output; PlayFile, Pause, StopPlay
 * and ChangePosition then act on that output. Commands run through Guarded, which turns a run-time
 * error into an Error event prefixed with the command name and returns its number, while
 * properties and host services use ReturnGuard and hand failures back as results. The output
 * reports status changes through OutputCallback, which starts and stops the 200 ms timer that
 * fires Time and Position. Every interface member first refuses calls from the wrong thread.
 */
#include "engine/core/cPlayer.hpp"

#include <new>
#include <stdexcept>

#include "engine/cd/modDevIoCtl.hpp"
#include "engine/core/BstrText.hpp"
#include "engine/core/Creatable.hpp"
#include "engine/core/RuntimeError.hpp"
#include "engine/core/StreamContract.hpp"
#include "engine/core/StreamTags.hpp"
#include "engine/core/clsTimer.hpp"
#include "engine/core/modMonoStream.hpp"
#include "engine/decoders/modFunctions.hpp"
#include "engine/output/SoundOut.hpp"
#include "engine/output/ZazovavLoader.hpp"
#include "platform/dsound/VirtualHub.hpp"
#include "platform/kernel/Kernel.hpp"
#include "platform/msgloop/MessageLoop.hpp"

namespace engine {

namespace {

// Milliseconds between position reports while the output is playing.
constexpr int32_t kPositionInterval = 200;

// Texts of the player's own errors.
constexpr const char* kErrDirectSound = "Initialize Error: DirectSound 8 is needed.";
constexpr const char* kErrSoundOut = "Could not create SoundOut.";
constexpr const char* kErrSeek = "Could not seek.";
constexpr const char* kErrFormat = "Format not support.";
constexpr const char* kErrOpenSource = "Can't open source file.";
constexpr const char* kErrInitStream = "Can't init stream.";
constexpr const char* kErrEmptyFile = "Empty file.";
constexpr const char* kErrPlay = "Could not play.";

}  // namespace

// A failed get_Info is thrown as a RuntimeError by Check; the info returned may still be null.
com::Ptr<_ISoundInfo> cPlayer::CurrentInfo() {
    com::Ptr<_ISoundInfo> info;
    Check(current_->get_Info(info.put()));
    return info;
}

// The output's owner as the output sees it. It holds no reference to the
// player: a host that releases the player without DeInit still frees it.
class OutputCallback final : public com::Object<OutputCallback, _IDSOutCallback> {
public:
    // Holds a raw pointer so the output's reference to this callback does not keep the player
    // alive.
    explicit OutputCallback(cPlayer* player) : player_(player) {}
    // Called from the player's destructor; reports after that are answered with S_OK and go
    // nowhere.
    void Detach() { player_ = nullptr; }

    // The player is kept alive across each report: a host may release it
    // from the event handler the report raises.
    HRESULT OnEndOfStream(_SoundOut** sndout) override {
        com::Ptr<cPlayer> keep(player_);
        return keep ? keep->OnEndOfStream(sndout) : S_OK;
    }
    HRESULT OnStatusChanged(_SoundOut** sndout, DS_PlayState state) override {
        com::Ptr<cPlayer> keep(player_);
        return keep ? keep->OnStatusChanged(sndout, state) : S_OK;
    }
    HRESULT Samples(_SoundOut** sndout, SAFEARRAY** samples, int32_t length, int16_t channels) override {
        // Forwarded without a keep reference; cPlayer::Samples does nothing.
        return player_ ? player_->Samples(sndout, samples, length, channels) : S_OK;
    }

private:
    cPlayer* player_;
};

// events_ needs this as its container; the callback gets the raw player pointer.
cPlayer::cPlayer()
    : events_(static_cast<IConnectionPointContainer*>(this)),
      output_callback_(com::Make<OutputCallback>(this)) {}

// Order matters: the callback is detached and the timer handler, which captures this, is dropped
// before the members go.
cPlayer::~cPlayer() {
    output_callback_->Detach();
    if (timer_pos_) {
        timer_pos_->SetEnabled(false);
        timer_pos_->SetHandler(nullptr);
    }
    if (output_) output_->StopPlay();  // a host that skipped DeInit hears nothing more
}

// Returns what body returns, or the error number after raising Error with the prefix. Example: a
// Check in OpenFile failing with 0x800A0009 raises (9, FunOpenFile:Subscript out of range) and
// returns 9; an automation error returns its negative HRESULT as the number.
template <class Body>
int32_t cPlayer::Guarded(const char* prefix, Body&& body) {
    try {
        return body();
    } catch (const RuntimeError& e) {
        RaiseError(e.number, prefix + e.text);
        return e.number;
    } catch (const std::bad_alloc&) {
        RaiseError(kErrOutOfMemory, std::string(prefix) + "Out of memory");
        return kErrOutOfMemory;
    } catch (const std::exception&) {
        RaiseError(kErrInternal, std::string(prefix) + "Internal error");
        return kErrInternal;
    }
}

void cPlayer::RaiseError(int32_t number, const std::string& text) { events_.Error(number, text); }

// ---- commands ------------------------------------------------------------------
int32_t cPlayer::DoInit() {
    // The result is ignored: a lower priority does not fail Init.
    kernel::SetThreadPriority(kernel::THREAD_PRIORITY_HIGHEST);  // best effort
    RegisterDecoders(decoders_);
    loader_ = std::make_unique<ZazovavLoader>();
    // A second Init replaces the timer; the old one must not tick on beside it.
    if (timer_pos_) {
        timer_pos_->SetEnabled(false);
        timer_pos_->SetHandler(nullptr);
    }
    timer_pos_ = std::make_shared<clsTimer>();
    // The handler captures this; the destructor and a later Init clear it so it never runs for a
    // freed player.
    timer_pos_->SetHandler([this] {
        com::Ptr<cPlayer> keep(this);  // a handler of Time may release the player
        OnTimerTick();
    });
    timer_pos_->SetInterval(kPositionInterval);

    int32_t result = 0;
    // A failed Initialize reports error 1 but Init goes on: the output is still created, and 1 is
    // returned if the rest succeeds, 2 if no output is created.
    if (!loader_->Initialize(44100, 2, 16, device_id_)) {
        RaiseError(1, kErrDirectSound);
        result = 1;
    }
    output_ = loader_->CreateSoundOut();
    if (const auto& device = loader_->Device()) {
        // A virtual device exposes its hub; a free-run request made before Init is applied now.
        virtual_hub_ = device->VirtualDriver();
        if (virtual_hub_ && free_run_) virtual_hub_->SetFreeRun(true);
    }
    if (!output_) {
        RaiseError(2, kErrSoundOut);
        return 2;
    }
    // Output is fixed at 16-bit samples and a linear volume scale before any file is opened.
    Check(output_->put_Force16Bit(VARIANT_TRUE));
    DS_Unit unit = UNIT_LINEAR;
    Check(output_->put_VolumeUnit(&unit));
    return result;
}

int32_t cPlayer::DoOpenFile(const std::string& name) {
    auto& current = current_;
    // The previous stream is closed and the output stopped before the new decoder is looked up;
    // the close result is ignored.
    if (current) {
        STREAM_ERR closed;
        current->CloseSource(&closed);
        // Without Init there is no output, and this throws error 91.
        RequireObject(output_.get());
        Check(output_->StopPlay());
        current.reset();
    }
    // The registry picks the decoder for the name; none gives error 4 and leaves current_ empty.
    current = decoders_.FindStreamForFile(name);
    if (!current) {
        RaiseError(4, kErrFormat);
        return 4;
    }
    STREAM_ERR opened = STREAM_INVALID_SOURCE;
    BSTR source = ToBstr(name);
    HRESULT hr = current->OpenSource(source, &opened);
    // Freed before Check so a failing OpenSource does not keep the BSTR.
    SysFreeString(source);
    Check(hr);
    if (opened != STREAM_OK) {
        RaiseError(5, kErrOpenSource);
        return 5;
    }
    RequireObject(output_.get());
    _IDSOutCallback* callback = output_callback_.get();
    VARIANT_BOOL ok = VARIANT_FALSE;
    // The output takes the stream and this player's callback; a false answer gives error 6.
    Check(output_->Initialize(current.get(), &callback, &ok));
    if (ok) return 0;
    RaiseError(6, kErrInitStream);
    return 6;
}

int32_t cPlayer::DoPlayFile() {
    int32_t duration = 0;
    Check(get_FileDuration(&duration));
    // A zero duration raises error 6 with the empty-file text, yet the command returns 0, as it
    // does after a failed Play.
    if (duration == 0) {
        RaiseError(6, kErrEmptyFile);
        return 0;
    }
    RequireObject(output_.get());
    VARIANT_BOOL ok = VARIANT_FALSE;
    // On success playing_ is set here as well as by the STAT_PLAYING report.
    Check(output_->Play(&ok));
    if (ok)
        playing_ = true;
    else
        RaiseError(6, kErrPlay);
    return 0;
}

int32_t cPlayer::DoChangePosition(int32_t ms) {
    // Any seek call re-enables Position events, even when no file is open.
    position_suppressed_ = false;
    if (!FileOpen()) return 0;
    int64_t seconds = RoundHalfEven(ms / 1000.0);
    // The output seeks in whole seconds held in 16 bits: ms 40,000,000 gives 40000 seconds, above
    // 32767, and raises Overflow as error 6.
    if (seconds < INT16_MIN || seconds > INT16_MAX) throw RuntimeError{kErrOverflow, "Overflow"};
    RequireObject(output_.get());
    SEEK_MODE mode = SEEK_SECONDS;
    VARIANT_BOOL ok = VARIANT_FALSE;
    Check(output_->SeekTo(static_cast<int16_t>(seconds), &mode, &ok));
    if (ok) return 0;
    RaiseError(3, kErrSeek);
    // A failed seek raises error 3 but returns -1.
    return -1;
}

HRESULT cPlayer::Init(int32_t* result) {
    // Commands answer S_OK once past the thread and pointer checks; their own outcome is the
    // number in *result.
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    if (!result) return E_POINTER;
    *result = Guarded("FunInit:", [&] { return DoInit(); });
    return S_OK;
}

HRESULT cPlayer::OpenFile(BSTR sFileName, int32_t* result) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    if (!result) return E_POINTER;
    // Converted before the guard; a null BSTR becomes an empty name.
    std::string name = FromBstr(sFileName);
    *result = Guarded("FunOpenFile:", [&] { return DoOpenFile(name); });
    return S_OK;
}

HRESULT cPlayer::PlayFile(int32_t* result) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    if (!result) return E_POINTER;
    *result = Guarded("FunPlayFile:", [&] { return DoPlayFile(); });
    return S_OK;
}

HRESULT cPlayer::Pause(int32_t* result) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    if (!result) return E_POINTER;
    *result = Guarded("FunPause:", [&] {
        // When FileOpen is false the command does nothing and returns 0.
        if (!FileOpen()) return 0;
        RequireObject(output_.get());
        Check(output_->Pause());
        return 0;
    });
    return S_OK;
}

HRESULT cPlayer::StopPlay(int32_t* result) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    if (!result) return E_POINTER;
    *result = Guarded("FunStopPlay:", [&] {
        if (!FileOpen()) return 0;
        RequireObject(output_.get());
        Check(output_->StopPlay());
        // Stopping rewinds to 0 percent so the next PlayFile starts at the beginning; the seek's
        // answer is not checked.
        SEEK_MODE mode = SEEK_PERCENT;
        VARIANT_BOOL ok;
        Check(output_->SeekTo(0, &mode, &ok));
        playing_ = false;
        return 0;
    });
    return S_OK;
}

HRESULT cPlayer::ChangePosition(int32_t* lVal, int32_t* result) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    if (!result || !lVal) return E_POINTER;
    int32_t ms = *lVal;
    *result = Guarded("FunChangePosition:", [&] { return DoChangePosition(ms); });
    return S_OK;
}

HRESULT cPlayer::DeInit(int32_t* result) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    if (!result) return E_POINTER;
    // The timer stays allocated but disabled; the stream in current_ is not closed here, and a
    // later Init builds the loader and output again.
    if (timer_pos_) timer_pos_->SetEnabled(false);  // nothing left to report on
    output_.reset();
    loader_.reset();
    *result = 0;
    return S_OK;
}

// ---- unguarded members: failures go back to the caller ------------------------------
HRESULT cPlayer::GetTags() {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    // Without an open file this fails with error 91 as a control-error result rather than an Error
    // event.
    return ReturnGuard([&] {
        if (!FileOpen()) throw RuntimeError{kErrNoObject, kTextNoObject};
        com::Ptr<_StreamTags> tags;
        Check(CurrentInfo()->get_Tags(tags.put()));
        RequireObject(tags.get());
        int32_t count = 0;
        Check(tags->get_TagCount(&count));
        // Items are 1-based; each pair is copied to UTF-8 and its BSTRs freed before the Tags
        // event fires, so a handler sees copies.
        for (int32_t i = 1; i <= count; ++i) {
            com::Ptr<_StreamTag> tag;
            Check(tags->get_TagItem(i, tag.put()));
            BSTR name = nullptr, value = nullptr;
            Check(tag->get_TagName(&name));
            Check(tag->get_TagValue(&value));
            std::string n = FromBstr(name), v = FromBstr(value);
            SysFreeString(name);
            SysFreeString(value);
            events_.Tags(n, v);
        }
    });
}

HRESULT cPlayer::get_IsPlaying(VARIANT_BOOL* out) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    return ReturnBool(playing_, out);
}

HRESULT cPlayer::get_FileChannels(int16_t* out) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    if (!out) return E_POINTER;
    *out = 0;
    // *out is zeroed first, so with no file the answer is 0 and S_OK; otherwise the info's value
    // or its failure comes back.
    return FileOpen() ? ReturnGuard([&] { Check(CurrentInfo()->get_channels(out)); }) : S_OK;
}

HRESULT cPlayer::get_FileSamplerate(int32_t* out) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    if (!out) return E_POINTER;
    *out = 0;
    return FileOpen() ? ReturnGuard([&] { Check(CurrentInfo()->get_samplerate(out)); }) : S_OK;
}

HRESULT cPlayer::get_FileBitrate(int32_t* out) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    if (!out) return E_POINTER;
    *out = 0;
    return FileOpen() ? ReturnGuard([&] { Check(CurrentInfo()->get_Bitrate(out)); }) : S_OK;
}

HRESULT cPlayer::get_FileDuration(int32_t* out) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    if (!out) return E_POINTER;
    *out = 0;
    return FileOpen() ? ReturnGuard([&] { Check(CurrentInfo()->get_Duration(out)); }) : S_OK;
}

HRESULT cPlayer::get_position(int32_t* out) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    if (!out) return E_POINTER;
    *out = 0;
    if (!FileOpen()) return S_OK;
    // Milliseconds, as the output reports them.
    return ReturnGuard([&] { *out = OutputPosition(); });
}

int32_t cPlayer::OutputPosition() {
    RequireObject(output_.get());
    int32_t ms = 0;
    Check(output_->get_position(&ms));
    return ms;
}

void cPlayer::SetOutputVolume(int32_t value) {
    RequireObject(output_.get());
    Check(output_->put_Volume(value));
}

void cPlayer::SetOutputPan(int32_t value) {
    RequireObject(output_.get());
    Check(output_->put_Pan(value));
}

HRESULT cPlayer::put_SetVolume(int32_t* value) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    if (!value) return E_POINTER;
    // The value comes by pointer; ChangeVolume forwards to this, so both fail with error 91 before
    // Init.
    return ReturnGuard([&] { SetOutputVolume(*value); });
}
HRESULT cPlayer::ChangeVolume(int32_t* lVal) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    return put_SetVolume(lVal);
}

HRESULT cPlayer::put_SetPan(int32_t* value) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    if (!value) return E_POINTER;
    return ReturnGuard([&] { SetOutputPan(*value); });
}
HRESULT cPlayer::ChangePan(int32_t* lVal) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    return put_SetPan(lVal);
}

HRESULT cPlayer::put_MovePosition(VARIANT_BOOL* value) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    if (!value) return E_POINTER;
    // VARIANT_TRUE (-1) negates to 0 and leaves Position events on; VARIANT_FALSE (0) negates to
    // -1 and suppresses them. A non-standard 1 gives -2 and also suppresses them.
    position_suppressed_ = static_cast<VARIANT_BOOL>(~*value) != 0;  // the negation of the Boolean
    return S_OK;
}

// ---- the position timer and the output's reports ---------------------------------------
void cPlayer::OnTimerTick() {
    if (!output_) return;
    int32_t ms = OutputPosition();
    // Time is whole seconds from this reading; Position reads the output again, in milliseconds.
    events_.Time(static_cast<int32_t>(RoundHalfEven(ms / 1000.0)));
    // The output may be gone after the Time event, whose handler can call DeInit, so it is checked
    // again before the second reading.
    if (!position_suppressed_ && output_) events_.Position(OutputPosition());
}

HRESULT cPlayer::OnStatusChanged(_SoundOut**, DS_PlayState udeStat) {
    // Playing starts the timer; pausing and stopping halt it, and only stopping clears playing_.
    // Other states change nothing.
    switch (udeStat) {
        case STAT_PLAYING:
            if (timer_pos_) timer_pos_->SetEnabled(true);
            playing_ = true;
            events_.Play();
            break;
        case STAT_PAUSING:
            if (timer_pos_) timer_pos_->SetEnabled(false);
            events_.Paused();
            break;
        case STAT_STOPPED:
            if (timer_pos_) timer_pos_->SetEnabled(false);
            playing_ = false;
            events_.Stoped();
            break;
    }
    return S_OK;
}

HRESULT cPlayer::OnEndOfStream(_SoundOut**) {
    events_.Done();
    return S_OK;
}

// Sample blocks from the output are accepted and ignored.
HRESULT cPlayer::Samples(_SoundOut**, SAFEARRAY**, int32_t, int16_t) { return S_OK; }

// ---- connection points ---------------------------------------------------------------
HRESULT cPlayer::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    return events_.EnumConnectionPoints(ppEnum);
}
HRESULT cPlayer::FindConnectionPoint(const IID& riid, IConnectionPoint** ppCP) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    return events_.FindConnectionPoint(riid, ppCP);
}

// ---- host services ---------------------------------------------------------------------
HRESULT cPlayer::SetDevice(BSTR identifier) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    device_id_ = FromBstr(identifier);
    return S_OK;
}

HRESULT cPlayer::get_DeviceCount(int32_t* out) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    if (!out) return E_POINTER;
    // Each call replaces the device list, so indices given to GetDevice refer to the latest count.
    return ReturnGuard([&] {
        // A fresh list each time the host asks how many; GetDevice reads it.
        device_list_ = std::make_unique<ZazovavLoader>();
        *out = device_list_->DeviceCount();
    });
}

HRESULT cPlayer::GetDevice(int32_t index, BSTR* identifier, BSTR* name, BSTR* description) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    if (!identifier || !name || !description) return E_POINTER;
    *identifier = *name = *description = nullptr;
    return ReturnGuard([&] {
        // GetDevice works without a prior count by building the list on demand. Host index 0 reads
        // enumerator item 1; an index outside 0..count-1 fails with error 9.
        if (!device_list_) device_list_ = std::make_unique<ZazovavLoader>();
        ZazovavLoader& list = *device_list_;
        if (index < 0 || index >= list.DeviceCount())
            throw RuntimeError{kErrSubscript, "Subscript out of range"};
        // The enumerator counts from 1.
        *identifier = ToBstr(list.DeviceGUID(index + 1));
        *name = ToBstr(list.DeviceName(index + 1));
        *description = ToBstr(list.DeviceDescription(index + 1));
    });
}

HRESULT cPlayer::get_MessageFd(int32_t* out) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    return ReturnValue<int32_t>(msgloop::WakeFd(), out);
}

HRESULT cPlayer::PumpMessages(int32_t* dispatched) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    int32_t n = 0;
    HRESULT hr = ReturnGuard([&] { n = msgloop::PumpMessages(); });
    // The count is written even on failure; it is 0 when PumpMessages threw.
    if (dispatched) *dispatched = n;
    return hr;
}

HRESULT cPlayer::VirtualAdvance(int32_t ms) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    // Negative time is rejected; without a virtual device the call succeeds and does nothing.
    if (ms < 0) return E_INVALIDARG;
    return ReturnGuard([&] {
        if (virtual_hub_) virtual_hub_->Advance(static_cast<uint32_t>(ms));
    });
}

HRESULT cPlayer::put_VirtualFreeRun(VARIANT_BOOL value) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    free_run_ = value != VARIANT_FALSE;  // also for a virtual device the next Init opens
    return ReturnGuard([&] {
        if (virtual_hub_) virtual_hub_->SetFreeRun(free_run_);
    });
}

HRESULT cPlayer::GetCaptureFormat(int16_t* channels, int32_t* samplerate, int16_t* bitspersample) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    if (!channels || !samplerate || !bitspersample) return E_POINTER;
    mmio::WAVEFORMATEX format{};
    // S_FALSE when there is no virtual device or it has no capture format; the outputs are left as
    // they were.
    if (!virtual_hub_ || !virtual_hub_->CaptureFormat(&format)) return S_FALSE;
    *channels = static_cast<int16_t>(format.nChannels);
    *samplerate = static_cast<int32_t>(format.nSamplesPerSec);
    *bitspersample = static_cast<int16_t>(format.wBitsPerSample);
    return S_OK;
}

HRESULT cPlayer::TakeCaptured(intptr_t pBuffer, int32_t bytes, int32_t* taken) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    // A null buffer is accepted only with 0 bytes; without a virtual device nothing is taken and
    // *taken is 0.
    if (!taken || (!pBuffer && bytes > 0) || bytes < 0) return E_INVALIDARG;
    *taken = virtual_hub_ ? static_cast<int32_t>(
                                virtual_hub_->TakeCaptured(reinterpret_cast<void*>(pBuffer), size_t(bytes)))
                          : 0;
    return S_OK;
}

HRESULT cPlayer::AddImageDrive(BSTR path, int32_t* result) {
    if (WrongThread()) return RPC_E_WRONG_THREAD;
    if (!result) return E_POINTER;
    // *result gets STREAM_OK or STREAM_INVALID_SOURCE; the reason text is not asked for.
    return ReturnGuard([&] { *result = engine::AddImageDrive(FromBstr(path)); });
}

// ---- creation ---------------------------------------------------------------------------
HRESULT CreatePlayerObject(const IID& riid, void** ppv) {
    // *ppv is cleared first, so it stays null if creation throws; bad_alloc gives E_OUTOFMEMORY
    // and any other exception E_FAIL.
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    try {
        auto player = com::Make<cPlayer>();
        return player->QueryInterface(riid, ppv);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace engine

namespace engine {

// Late-bound members, numbered in their slot order.
const com::DispatchTable& cPlayer::Dispatch() {
    // Player members take ids 1..19 and host services 101..110, so the two ranges never meet; the
    // table is built once on first call.
    static const com::DispatchTable table{
        {
            com::MethodNoRet<&_cPlayer::GetTags>("GetTags", 1),
            com::Get<&_cPlayer::get_IsPlaying, VT_BOOL>("IsPlaying", 2),
            com::Get<&_cPlayer::get_FileChannels>("FileChannels", 3),
            com::Get<&_cPlayer::get_FileSamplerate>("FileSamplerate", 4),
            com::Get<&_cPlayer::get_FileBitrate>("FileBitrate", 5),
            com::Get<&_cPlayer::get_FileDuration>("FileDuration", 6),
            com::Method<&_cPlayer::OpenFile>("OpenFile", 7),
            com::Put<&_cPlayer::put_SetVolume>("SetVolume", 8),
            com::Put<&_cPlayer::put_SetPan>("SetPan", 9),
            com::Method<&_cPlayer::PlayFile>("PlayFile", 10),
            com::Get<&_cPlayer::get_position>("position", 11),
            com::Method<&_cPlayer::Pause>("Pause", 12),
            com::Method<&_cPlayer::StopPlay>("StopPlay", 13),
            com::Method<&_cPlayer::Init>("Init", 14),
            com::MethodNoRet<&_cPlayer::ChangePan>("ChangePan", 15),
            com::Put<&_cPlayer::put_MovePosition>("MovePosition", 16),
            com::Method<&_cPlayer::ChangePosition>("ChangePosition", 17),
            com::MethodNoRet<&_cPlayer::ChangeVolume>("ChangeVolume", 18),
            com::Method<&_cPlayer::DeInit>("DeInit", 19),
            // The host services, for hosts that only have late binding.
            com::MethodNoRet<&_cPlayerHost::SetDevice>("SetDevice", 101),
            com::Get<&_cPlayerHost::get_DeviceCount>("DeviceCount", 102),
            com::MethodNoRet<&_cPlayerHost::GetDevice>("GetDevice", 103),
            com::Get<&_cPlayerHost::get_MessageFd>("MessageFd", 104),
            com::Method<&_cPlayerHost::PumpMessages>("PumpMessages", 105),
            com::MethodNoRet<&_cPlayerHost::VirtualAdvance>("VirtualAdvance", 106),
            com::Put<&_cPlayerHost::put_VirtualFreeRun>("VirtualFreeRun", 107),
            com::MethodNoRet<&_cPlayerHost::GetCaptureFormat>("GetCaptureFormat", 108),
            com::Method<&_cPlayerHost::TakeCaptured>("TakeCaptured", 109),
            com::Method<&_cPlayerHost::AddImageDrive>("AddImageDrive", 110),
        },
        "Mellix.cPlayer"};
    return table;
}

}  // namespace engine
