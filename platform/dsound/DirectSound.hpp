// The DirectX 8 / DirectSound 8 operations the engine uses, over three
// backends chosen by device identifier:
//   ""         ALSA's "default" PCM, or the null device when that cannot open
//   <ALSA PCM> that ALSA PCM ("default", "hw:0,0", "pulse", ...)
//   "null"     no sound card; the play cursor follows the monotonic clock
//   "virtual"  the cursor moves only when driven (see VirtualDevice.hpp) and
//              everything played is captured
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/mmio/WaveFormat.hpp"
#include "platform/msgloop/MessageLoop.hpp"

namespace dsound {

using HRESULT = int32_t;
using mmio::WAVEFORMATEX;

constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_GENERIC = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DSERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT DSERR_ALLOCATED = static_cast<HRESULT>(0x8878000Au);
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001Eu);
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096u);
constexpr HRESULT DSERR_UNINITIALIZED = static_cast<HRESULT>(0x887800AAu);

constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr uint32_t DSBCAPS_CTRLPAN = 0x00000040;
constexpr uint32_t DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr uint32_t DSBCAPS_CTRLPOSITIONNOTIFY = 0x00000100;
constexpr uint32_t DSBCAPS_GLOBALFOCUS = 0x00008000;
constexpr uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;

constexpr uint32_t DSBPLAY_LOOPING = 1;
constexpr int32_t DSSCL_PRIORITY = 2;
constexpr int32_t DSBVOLUME_MIN = -10000, DSBVOLUME_MAX = 0;
constexpr int32_t DSBPAN_LEFT = -10000, DSBPAN_RIGHT = 10000;

struct DSBUFFERDESC {
    uint32_t dwFlags;
    uint32_t dwBufferBytes;  // 0 for the primary buffer
    WAVEFORMATEX format;     // cbSize as the caller gives it (24 by habit); PCM only
};

struct DSBPOSITIONNOTIFY {
    uint32_t dwOffset;
    int32_t eventId;  // from DirectX8::CreateEvent
};

// A buffer. Secondary buffers are played by the device in their own format;
// the primary buffer only carries the device format (it refuses writes,
// positions and markers with DSERR_INVALIDCALL / DSERR_CONTROLUNAVAIL).
// Offsets at or past the end of the buffer are DSERR_INVALIDPARAM; controls
// missing from the description's flags are DSERR_CONTROLUNAVAIL.
// On ALSA, when the device goes away during playback the buffer stops, and
// Play and GetCurrentPosition return DSERR_BUFFERLOST until a Play finds
// the device again. Any thread may call; markers are always delivered
// through the event's own thread (see DirectX8::CreateEvent).
class DirectSoundBuffer {
public:
    virtual ~DirectSoundBuffer() = default;
    // Copies bytes into the buffer at offset, wrapping at its end.
    virtual HRESULT WriteBuffer(uint32_t offset, const void* data, uint32_t bytes) = 0;
    virtual HRESULT Play(uint32_t flags) = 0;  // DSBPLAY_LOOPING, or 0 to stop at the end
    virtual HRESULT Stop() = 0;                // keeps the cursor (pause)
    virtual HRESULT SetCurrentPosition(uint32_t offset) = 0;
    // The play cursor is what the listener has heard up to now.
    virtual HRESULT GetCurrentPosition(uint32_t* play, uint32_t* write) = 0;
    virtual HRESULT SetVolume(int32_t hundredthsDb) = 0;  // -10000..0
    virtual HRESULT GetVolume(int32_t* hundredthsDb) = 0;
    virtual HRESULT SetPan(int32_t pan) = 0;  // -10000..10000
    virtual HRESULT GetPan(int32_t* pan) = 0;
    // Replaces the markers; each fires its event when the play cursor reaches
    // it, once per pass through the ring (a marker at 0 fires on the wrap).
    virtual HRESULT SetNotificationPositions(uint32_t count, const DSBPOSITIONNOTIFY* positions) = 0;
    virtual HRESULT GetFormat(WAVEFORMATEX* format) = 0;
    virtual bool IsPlaying() = 0;
};

class VirtualHub;

class DirectSound8 {
public:
    virtual ~DirectSound8() = default;
    // The driver of a virtual device (its cursors and capture); none for the others.
    virtual std::shared_ptr<VirtualHub> VirtualDriver() { return nullptr; }
    virtual HRESULT SetCooperativeLevel(msgloop::HWND hwnd, int32_t level) = 0;
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC& desc,
                                      std::unique_ptr<DirectSoundBuffer>* buffer) = 0;
};

// Who receives signalled events: runs on the thread that created the event.
class DirectXEventReceiver {
public:
    virtual ~DirectXEventReceiver() = default;
    virtual void DXCallback(int32_t eventId) = 0;
};

// Device list, 1-based as the enumerator numbers it: "default" first, then
// the other ALSA PCMs, then "null" and "virtual".
class DirectSoundEnum8 {
public:
    virtual ~DirectSoundEnum8() = default;
    virtual int32_t GetCount() = 0;
    virtual std::string GetGuid(int32_t index) = 0;  // the identifier to open it
    virtual std::string GetName(int32_t index) = 0;
    virtual std::string GetDescription(int32_t index) = 0;
};

// The root object.
class DirectX8 {
public:
    virtual ~DirectX8() = default;
    virtual HRESULT GetDSEnum(std::unique_ptr<DirectSoundEnum8>* out) = 0;
    // DSERR_NODRIVER when the identifier names no device or it cannot open.
    virtual HRESULT DirectSoundCreate(const std::string& identifier, std::unique_ptr<DirectSound8>* out) = 0;
    // The event is delivered to receiver->DXCallback through the message loop
    // of the calling thread (a hidden window of that thread). Returns a
    // nonzero identifier, never reused; 0 when the thread has no message queue.
    virtual int32_t CreateEvent(DirectXEventReceiver* receiver) = 0;
    // Deliveries still queued for the event are dropped. Events not destroyed
    // go with this object.
    virtual void DestroyEvent(int32_t eventId) = 0;
};

std::unique_ptr<DirectX8> CreateDirectX8();

}  // namespace dsound
