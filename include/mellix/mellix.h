// Mellix type information: class and interface identifiers, enumerations and
// the interfaces of the player library, in their slot orders.
//
// Type words: Long = int32_t, Integer = int16_t, Boolean = VARIANT_BOOL
// (True = -1), String = BSTR. Memory addresses are intptr_t. Every member
// returns an HRESULT; a member's result value is its last [out] pointer.
// Arguments passed "by reference" are pointers the callee does not change.
#pragma once

#include "mellix/com.h"

namespace mellix {

// ---- enumerations -------------------------------------------------------------
enum STREAM_ERR : int32_t {
    STREAM_OK = 0,
    STREAM_INVALID_SOURCE = 1,
    STREAM_READ_ERROR = 2,
    STREAM_OUT_OF_RANGE = 3,
    STREAM_NOT_SUPPORTED = 4,
    STREAM_END_OF_STREAM = 5,
    STREAM_TOO_BIG = 6,
    STREAM_CANCELED = 7,
    STREAM_NEED_MORE = 8,
    STREAM_INVALID_DEVICE = 9,
};

enum SEEK_MODE : int32_t {
    SEEK_PERCENT = 0,  // 0..100 % of the data
    SEEK_SECONDS = 1,  // whole seconds from the start
};

enum DS_PlayState : int32_t {
    STAT_STOPPED = 0,
    STAT_PLAYING = 1,
    STAT_PAUSING = 2,
};

enum DS_Unit : int32_t {
    UNIT_DECIBEL = 0,
    UNIT_LINEAR = 1,
};

// ---- class identifiers ----------------------------------------------------------
constexpr CLSID CLSID_cPlayer{0x73010133, 0x2eb1, 0x472e, {0xa2, 0x98, 0x5a, 0xea, 0x18, 0xe2, 0x5f, 0x4e}};
constexpr CLSID CLSID_ISoundStream{0xbedaa74a, 0xac08, 0x46bc, {0xa9, 0xf8, 0x8e, 0x36, 0x29, 0x5c, 0x8d, 0xfc}};
constexpr CLSID CLSID_ISoundInfo{0x886991d6, 0xab08, 0x448e, {0x86, 0xcc, 0xde, 0x99, 0xba, 0xca, 0xb5, 0x98}};
constexpr CLSID CLSID_StreamTags{0x64f99457, 0xb558, 0x4706, {0xad, 0xb7, 0xf1, 0xa7, 0xac, 0x6c, 0xb7, 0x2f}};
constexpr CLSID CLSID_StreamTag{0x9704e6f6, 0xf208, 0x401c, {0x9e, 0xf6, 0xdb, 0x43, 0xf4, 0x3a, 0xab, 0xf9}};
constexpr CLSID CLSID_SoundOut{0xe1dce4c8, 0xbd95, 0x40a1, {0xb9, 0xf2, 0x15, 0x94, 0x7f, 0x27, 0xad, 0x7f}};
constexpr CLSID CLSID_IDSOutCallback{0xa604828b, 0xd7be, 0x40fe, {0xa8, 0x57, 0x8e, 0x36, 0x55, 0x57, 0xa0, 0x00}};
constexpr CLSID CLSID_IDSPCallback{0x28f5873f, 0xbac4, 0x4cd8, {0xac, 0xa5, 0x99, 0x72, 0x0a, 0xd8, 0x1d, 0x0f}};
constexpr CLSID CLSID_IDXCallback{0x8fb5f098, 0xa971, 0x4d62, {0x80, 0x3c, 0xfd, 0x55, 0x93, 0x2f, 0xd7, 0xb9}};

// ---- interfaces -----------------------------------------------------------------
struct _StreamTag;
struct _StreamTags;
struct _ISoundInfo;
struct _ISoundStream;
struct _SoundOut;
struct _IDSOutCallback;

/// One tag: a name and a value. Any thread that owns the object may call.
struct _StreamTag : IDispatch {
    static constexpr IID iid{0x30ba65ce, 0x9f36, 0x4aef, {0xb8, 0x69, 0xd7, 0x9e, 0x1c, 0x39, 0xcb, 0xa5}};
    virtual HRESULT get_TagName(BSTR* out) = 0;   // [out] caller frees
    virtual HRESULT get_TagValue(BSTR* out) = 0;  // [out] caller frees
};

/// Ordered tag list; names may repeat.
struct _StreamTags : IDispatch {
    static constexpr IID iid{0x5413279d, 0xbb75, 0x400d, {0x9c, 0x4e, 0x65, 0x94, 0x93, 0x68, 0x25, 0x29}};
    virtual HRESULT get_TagCount(int32_t* out) = 0;
    /// [in] 1-based index; outside 1..TagCount fails with DISP_E_BADINDEX.
    virtual HRESULT get_TagItem(int32_t index, _StreamTag** out) = 0;
    /// Dispatch id -4: an IEnumVARIANT over the tags in order.
    virtual HRESULT NewEnum(IUnknown** out) = 0;
};

/// Format facts, position and tags of a decoder.
struct _ISoundInfo : IDispatch {
    static constexpr IID iid{0x62fde4d7, 0x0a09, 0x4217, {0x9e, 0xce, 0xc8, 0x37, 0xd4, 0x10, 0xdc, 0x8e}};
    virtual HRESULT get_Tags(_StreamTags** out) = 0;
    virtual HRESULT get_Force16Bit(VARIANT_BOOL* out) = 0;
    virtual HRESULT get_samplerate(int32_t* out) = 0;
    virtual HRESULT get_channels(int16_t* out) = 0;
    virtual HRESULT get_bitspersample(int16_t* out) = 0;
    virtual HRESULT get_Bitrate(int32_t* out) = 0;   // bits per second
    virtual HRESULT get_position(int32_t* out) = 0;  // milliseconds
    virtual HRESULT get_Duration(int32_t* out) = 0;  // milliseconds; 0 when nothing is open
};

/// A decoder: opens a source and delivers data in its wave format record's format.
struct _ISoundStream : IDispatch {
    static constexpr IID iid{0xee09af3b, 0x1671, 0x421c, {0xb3, 0x24, 0xd7, 0x42, 0xb7, 0x25, 0xc3, 0xb8}};
    virtual HRESULT get_Info(_ISoundInfo** out) = 0;
    /// [out] SAFEARRAY of BSTR, lower-case extensions without the dot; caller destroys.
    virtual HRESULT get_Extensions(SAFEARRAY** out) = 0;
    virtual HRESULT get_EndOfStream(VARIANT_BOOL* out) = 0;
    virtual HRESULT get_Seekable(VARIANT_BOOL* out) = 0;
    /// [out] address of the WAVEFORMATEX record (18 bytes + its extra bytes).
    virtual HRESULT get_WFXPointer(intptr_t* out) = 0;
    virtual HRESULT OpenSource(BSTR Source, STREAM_ERR* result) = 0;
    virtual HRESULT CloseSource(STREAM_ERR* result) = 0;
    /// Copies up to cBytes to pBuffer; *cBytesRead = bytes copied. A non-OK
    /// result means no data remains after this call (its bytes still count).
    virtual HRESULT Read(intptr_t pBuffer, int32_t cBytes, int32_t* cBytesRead, STREAM_ERR* result) = 0;
    virtual HRESULT SeekTo(int32_t Value, SEEK_MODE* mode, STREAM_ERR* result) = 0;
};

/// Output to player: state changes and the end of the data.
struct _IDSOutCallback : IDispatch {
    static constexpr IID iid{0x1dcb98d4, 0x8515, 0x46a8, {0x85, 0xe0, 0x97, 0x47, 0xc2, 0x98, 0x8b, 0x86}};
    virtual HRESULT OnEndOfStream(_SoundOut** sndout) = 0;
    virtual HRESULT OnStatusChanged(_SoundOut** sndout, DS_PlayState udeStat) = 0;
    /// intSamples: SAFEARRAY of VT_I2; datalength counts valid bytes.
    virtual HRESULT Samples(_SoundOut** sndout, SAFEARRAY** intSamples, int32_t datalength, int16_t channels) = 0;
};

/// Converter to output: every converted 16-bit block.
struct _IDSPCallback : IDispatch {
    static constexpr IID iid{0x9672fc40, 0xfb92, 0x443e, {0xbf, 0x39, 0x7f, 0x11, 0x2a, 0x3c, 0xd1, 0xa1}};
    virtual HRESULT Samples(SAFEARRAY** intSamples, int32_t datalength, int16_t channels) = 0;
};

/// Event window to output: a signalled notification event.
struct _IDXCallback : IDispatch {
    static constexpr IID iid{0x4bbbf09a, 0x67b7, 0x4de1, {0xac, 0xd3, 0xa2, 0x7a, 0x8d, 0xbb, 0xb0, 0x0b}};
    virtual HRESULT OnEvent(int32_t eventid) = 0;
    /// [out] SAFEARRAY of VT_I4: the event identifiers this receiver owns.
    virtual HRESULT get_MyEvents(SAFEARRAY** out) = 0;
};

/// The output: a looping two-second buffer refilled one half at a time.
struct _SoundOut : IDispatch {
    static constexpr IID iid{0xbef1c0ac, 0xe72e, 0x4b44, {0x8b, 0x85, 0x5d, 0x17, 0x75, 0x0d, 0x2a, 0x7c}};
    virtual HRESULT get_channels(int16_t* out) = 0;
    virtual HRESULT get_samplerate(int32_t* out) = 0;
    virtual HRESULT get_bitspersample(int16_t* out) = 0;
    virtual HRESULT CaptureSamples(intptr_t pBuffer, int32_t bytes, VARIANT_BOOL* result) = 0;
    virtual HRESULT SeekTo(int16_t Value, SEEK_MODE* mode, VARIANT_BOOL* result) = 0;
    virtual HRESULT get_position(int32_t* out) = 0;
    virtual HRESULT get_Duration(int32_t* out) = 0;
    virtual HRESULT get_Force16Bit(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_Force16Bit(VARIANT_BOOL value) = 0;
    virtual HRESULT get_StreamInfo(_ISoundInfo** out) = 0;
    virtual HRESULT get_Status(DS_PlayState* out) = 0;
    virtual HRESULT put_VolumeUnit(DS_Unit* value) = 0;
    virtual HRESULT get_VolumeUnit(DS_Unit* out) = 0;
    virtual HRESULT get_MyID(intptr_t* out) = 0;
    virtual HRESULT get_Pan(int32_t* out) = 0;
    virtual HRESULT put_Pan(int32_t value) = 0;
    virtual HRESULT get_Volume(int32_t* out) = 0;
    virtual HRESULT put_Volume(int32_t value) = 0;
    virtual HRESULT Play(VARIANT_BOOL* result) = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT StopPlay() = 0;
    virtual HRESULT Initialize(_ISoundStream* stream, _IDSOutCallback** CallBack, VARIANT_BOOL* result) = 0;
};

/// The player. All members run on the host's thread.
struct _cPlayer : IDispatch {
    static constexpr IID iid{0xbef1c0ac, 0xe72e, 0x4b44, {0x8b, 0x85, 0x5d, 0x17, 0x75, 0x0d, 0x2a, 0x7d}};
    virtual HRESULT GetTags() = 0;
    virtual HRESULT get_IsPlaying(VARIANT_BOOL* out) = 0;
    virtual HRESULT get_FileChannels(int16_t* out) = 0;
    virtual HRESULT get_FileSamplerate(int32_t* out) = 0;
    virtual HRESULT get_FileBitrate(int32_t* out) = 0;
    virtual HRESULT get_FileDuration(int32_t* out) = 0;
    virtual HRESULT OpenFile(BSTR sFileName, int32_t* result) = 0;
    virtual HRESULT put_SetVolume(int32_t* value) = 0;
    virtual HRESULT put_SetPan(int32_t* value) = 0;
    virtual HRESULT PlayFile(int32_t* result) = 0;
    virtual HRESULT get_position(int32_t* out) = 0;
    virtual HRESULT Pause(int32_t* result) = 0;
    virtual HRESULT StopPlay(int32_t* result) = 0;
    virtual HRESULT Init(int32_t* result) = 0;
    virtual HRESULT ChangePan(int32_t* lVal) = 0;
    virtual HRESULT put_MovePosition(VARIANT_BOOL* value) = 0;
    virtual HRESULT ChangePosition(int32_t* lVal, int32_t* result) = 0;
    virtual HRESULT ChangeVolume(int32_t* lVal) = 0;
    virtual HRESULT DeInit(int32_t* result) = 0;
};

/// Outgoing interface of cPlayer, a dispatch interface: the host's sink
/// implements IDispatch and receives these dispatch ids, all arguments by
/// reference (VT_BYREF|VT_I4, VT_BYREF|VT_BSTR).
constexpr IID DIID___cPlayer{0x459c256f, 0x30f1, 0x4f54, {0x8c, 0x0f, 0x6b, 0x9a, 0x8e, 0xd0, 0x4c, 0xeb}};
enum __cPlayerDispid : DISPID {
    DISPID_Time = 1,      // Sec: Long
    DISPID_position = 2,  // lVal: Long
    DISPID_Play = 3,
    DISPID_Done = 4,
    DISPID_Paused = 5,
    DISPID_Stoped = 6,
    DISPID_Error = 7,     // lErrNum: Long, sErrDescription: String
    DISPID_Tags = 8,      // TagName: String, TagValue: String
};

/// Host services of cPlayer, reached with QueryInterface. They let a host
/// choose the output device, drive the engine's message queue from its own
/// event loop, and drive the virtual test device. Host's thread only.
struct _cPlayerHost : IUnknown {
    static constexpr IID iid{0x64a4e910, 0x20c4, 0x4bc3, {0x8b, 0xce, 0xcc, 0x95, 0xd9, 0x47, 0xae, 0xf5}};
    /// The device identifier the next Init opens: "" (default: ALSA's default
    /// device, or the null device when that cannot be opened), an ALSA PCM
    /// name, "null" or "virtual".
    virtual HRESULT SetDevice(BSTR identifier) = 0;
    virtual HRESULT get_DeviceCount(int32_t* out) = 0;
    /// [out] identifier, name and description of device `index` (0-based).
    virtual HRESULT GetDevice(int32_t index, BSTR* identifier, BSTR* name, BSTR* description) = 0;
    /// [out] a descriptor that becomes readable when the calling thread's
    /// engine queue has work; the host then calls PumpMessages.
    virtual HRESULT get_MessageFd(int32_t* out) = 0;
    /// Dispatches the queued messages and due timers of the calling thread
    /// without blocking; [out] how many were dispatched.
    virtual HRESULT PumpMessages(int32_t* dispatched) = 0;
    /// Virtual device: moves its play cursor on by `ms` milliseconds.
    virtual HRESULT VirtualAdvance(int32_t ms) = 0;
    /// Virtual device: when True the cursor runs to the next notification
    /// whenever the queue is idle, so playback runs as fast as the engine keeps up.
    virtual HRESULT put_VirtualFreeRun(VARIANT_BOOL value) = 0;
    /// Virtual device: the output format of what was captured.
    virtual HRESULT GetCaptureFormat(int16_t* channels, int32_t* samplerate, int16_t* bitspersample) = 0;
    /// Virtual device: moves up to `bytes` captured bytes to pBuffer; [out] count.
    virtual HRESULT TakeCaptured(intptr_t pBuffer, int32_t bytes, int32_t* taken) = 0;
    /// Adds a CD image (a CUE sheet and its BIN) as a drive after the CD
    /// device nodes; [out] 0, or 1 when the sheet cannot be read.
    virtual HRESULT AddImageDrive(BSTR path, int32_t* result) = 0;
};

}  // namespace mellix
