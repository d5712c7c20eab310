// The one object a host creates: opens a file through its decoder registry,
// drives the output and reports what happens as events.
//
// A player belongs to the thread that created it: its timers and the output's
// notifications run through that thread's message queue. Its members answer
// RPC_E_WRONG_THREAD on any other thread and change nothing; AddRef, Release
// and QueryInterface may be called from anywhere.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "engine/core/PlayerEventSource.hpp"
#include "engine/core/modMonoStream.hpp"
#include "mellix/mellix.h"
#include "platform/com/ComObject.hpp"

namespace engine {

using namespace mellix;

class ZazovavLoader;
class SoundOut;
class clsTimer;
class OutputCallback;
}  // namespace engine

namespace dsound {
class VirtualHub;
}

namespace engine {

class cPlayer final
    : public com::Object<cPlayer, _cPlayer, _IDSOutCallback, IConnectionPointContainer, _cPlayerHost> {
public:
    cPlayer();
    ~cPlayer() override;

    // _cPlayer
    HRESULT GetTags() override;
    HRESULT get_IsPlaying(VARIANT_BOOL* out) override;
    HRESULT get_FileChannels(int16_t* out) override;
    HRESULT get_FileSamplerate(int32_t* out) override;
    HRESULT get_FileBitrate(int32_t* out) override;
    HRESULT get_FileDuration(int32_t* out) override;
    HRESULT OpenFile(BSTR sFileName, int32_t* result) override;
    HRESULT put_SetVolume(int32_t* value) override;
    HRESULT put_SetPan(int32_t* value) override;
    HRESULT PlayFile(int32_t* result) override;
    HRESULT get_position(int32_t* out) override;
    HRESULT Pause(int32_t* result) override;
    HRESULT StopPlay(int32_t* result) override;
    HRESULT Init(int32_t* result) override;
    HRESULT ChangePan(int32_t* lVal) override;
    HRESULT put_MovePosition(VARIANT_BOOL* value) override;
    HRESULT ChangePosition(int32_t* lVal, int32_t* result) override;
    HRESULT ChangeVolume(int32_t* lVal) override;
    HRESULT DeInit(int32_t* result) override;

    // _IDSOutCallback
    HRESULT OnEndOfStream(_SoundOut** sndout) override;
    HRESULT OnStatusChanged(_SoundOut** sndout, DS_PlayState udeStat) override;
    HRESULT Samples(_SoundOut** sndout, SAFEARRAY** intSamples, int32_t datalength,
                    int16_t channels) override;

    // IConnectionPointContainer
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
    HRESULT FindConnectionPoint(const IID& riid, IConnectionPoint** ppCP) override;

    // _cPlayerHost
    HRESULT SetDevice(BSTR identifier) override;
    HRESULT get_DeviceCount(int32_t* out) override;
    HRESULT GetDevice(int32_t index, BSTR* identifier, BSTR* name, BSTR* description) override;
    HRESULT get_MessageFd(int32_t* out) override;
    HRESULT PumpMessages(int32_t* dispatched) override;
    HRESULT VirtualAdvance(int32_t ms) override;
    HRESULT put_VirtualFreeRun(VARIANT_BOOL value) override;
    HRESULT GetCaptureFormat(int16_t* channels, int32_t* samplerate, int16_t* bitspersample) override;
    HRESULT TakeCaptured(intptr_t pBuffer, int32_t bytes, int32_t* taken) override;
    HRESULT AddImageDrive(BSTR path, int32_t* result) override;

    static const com::DispatchTable& Dispatch();

private:
    bool WrongThread() const { return std::this_thread::get_id() != owner_; }
    bool FileOpen() const { return static_cast<bool>(current_); }
    com::Ptr<_ISoundInfo> CurrentInfo();
    int32_t DoInit();
    int32_t DoOpenFile(const std::string& name);
    int32_t DoPlayFile();
    int32_t DoChangePosition(int32_t ms);
    void OnTimerTick();
    int32_t OutputPosition();
    void SetOutputVolume(int32_t value);
    void SetOutputPan(int32_t value);
    void RaiseError(int32_t number, const std::string& text);
    // Runs a guarded method: an unexpected failure becomes an Error event
    // with the method's prefix, and the method returns its number.
    template <class Body>
    int32_t Guarded(const char* prefix, Body&& body);

    const std::thread::id owner_ = std::this_thread::get_id();
    PlayerEventSource events_;
    DecoderRegistry decoders_;
    com::Ptr<_ISoundStream> current_;  // one of decoders_, or empty
    // What the output reports to: forwards to this player while it lives, so
    // the output never keeps the player alive.
    com::Ptr<OutputCallback> output_callback_;
    std::unique_ptr<ZazovavLoader> loader_;
    std::unique_ptr<ZazovavLoader> device_list_;  // what get_DeviceCount last listed
    com::Ptr<SoundOut> output_;
    std::shared_ptr<clsTimer> timer_pos_;
    bool playing_ = false;
    bool position_suppressed_ = false;
    std::string device_id_;
    std::shared_ptr<dsound::VirtualHub> virtual_hub_;  // the virtual device's driver, kept after DeInit
    bool free_run_ = false;
};

}  // namespace engine
