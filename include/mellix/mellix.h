// Mellix type information: class and interface identifiers, enumerations and
// the interfaces of the player library, in their slot orders.
//
// Type words: Long = int32_t, Integer = int16_t, Boolean = VARIANT_BOOL
// (True = -1), String = BSTR. Memory addresses are intptr_t. Every member
// returns an HRESULT; a member's result value is its last [out] pointer.
// Arguments passed "by reference" are pointers the callee does not change.
//
// Each interface's members are listed once, in slot order, and become a C++
// struct of pure virtual functions or, in C, a struct whose first member
// points to its table of function pointers (p->lpVtbl->OpenFile(p, name, &r));
// both have the same layout. In C every name of the mellix namespace stands
// unqualified, and an interface's identifier is IID_<name> (IID__cPlayer).
#pragma once

#include "mellix/com.h"

#ifdef __cplusplus
#define MELLIX_ENUM(name) enum name : int32_t
#define MELLIX_ENUM_END(name) ;
#define MELLIX_GUID(name, l, w1, w2, ...) constexpr GUID name{l, w1, w2, {__VA_ARGS__}};
// M(I, member, arguments...) for a member with arguments, M0(I, member) without.
#define MELLIX_MEMBER(I, name, ...) virtual HRESULT name(__VA_ARGS__) = 0;
#define MELLIX_MEMBER0(I, name) virtual HRESULT name() = 0;
#define MELLIX_INTERFACE(name, base, l, w1, w2, ...)                 \
    struct name : base {                                              \
        static constexpr IID iid{l, w1, w2, {__VA_ARGS__}};            \
        MELLIX_MEMBERS_##name(MELLIX_MEMBER, MELLIX_MEMBER0, name)   \
    };                                                               \
    constexpr IID IID_##name = name::iid;
namespace mellix {
#else
#define MELLIX_ENUM(name) enum name
#define MELLIX_ENUM_END(name) ; typedef enum name name;
#define MELLIX_GUID(name, l, w1, w2, ...) static const GUID name = {l, w1, w2, {__VA_ARGS__}};
#define MELLIX_MEMBER(I, name, ...) HRESULT (*name)(I * This, __VA_ARGS__);
#define MELLIX_MEMBER0(I, name) HRESULT (*name)(I * This);
#define MELLIX_INTERFACE(name, base, l, w1, w2, ...)                         \
    typedef struct name##Vtbl {                                               \
        MELLIX_C_##base##_SLOTS(name)                                         \
        MELLIX_MEMBERS_##name(MELLIX_MEMBER, MELLIX_MEMBER0, name)           \
    } name##Vtbl;                                                             \
    struct name {                                                             \
        const name##Vtbl* lpVtbl;                                             \
    };                                                                        \
    static const IID IID_##name = {l, w1, w2, {__VA_ARGS__}};
typedef struct _StreamTag _StreamTag;
typedef struct _StreamTags _StreamTags;
typedef struct _ISoundInfo _ISoundInfo;
typedef struct _ISoundStream _ISoundStream;
typedef struct _SoundOut _SoundOut;
typedef struct _IDSOutCallback _IDSOutCallback;
typedef struct _IDSPCallback _IDSPCallback;
typedef struct _IDXCallback _IDXCallback;
typedef struct _cPlayer _cPlayer;
typedef struct _cPlayerHost _cPlayerHost;
#endif

// ---- enumerations -------------------------------------------------------------
MELLIX_ENUM(STREAM_ERR){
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
} MELLIX_ENUM_END(STREAM_ERR)

MELLIX_ENUM(SEEK_MODE){
    SEEK_PERCENT = 0, /* 0..100 % of the data */
    SEEK_SECONDS = 1, /* whole seconds from the start */
} MELLIX_ENUM_END(SEEK_MODE)

MELLIX_ENUM(DS_PlayState){
    STAT_STOPPED = 0,
    STAT_PLAYING = 1,
    STAT_PAUSING = 2,
} MELLIX_ENUM_END(DS_PlayState)

MELLIX_ENUM(DS_Unit){
    UNIT_DECIBEL = 0,
    UNIT_LINEAR = 1,
} MELLIX_ENUM_END(DS_Unit)

// ---- class identifiers ----------------------------------------------------------
MELLIX_GUID(CLSID_cPlayer, 0x73010133, 0x2eb1, 0x472e, 0xa2, 0x98, 0x5a, 0xea, 0x18, 0xe2, 0x5f, 0x4e)
MELLIX_GUID(CLSID_ISoundStream, 0xbedaa74a, 0xac08, 0x46bc, 0xa9, 0xf8, 0x8e, 0x36, 0x29, 0x5c, 0x8d, 0xfc)
MELLIX_GUID(CLSID_ISoundInfo, 0x886991d6, 0xab08, 0x448e, 0x86, 0xcc, 0xde, 0x99, 0xba, 0xca, 0xb5, 0x98)
MELLIX_GUID(CLSID_StreamTags, 0x64f99457, 0xb558, 0x4706, 0xad, 0xb7, 0xf1, 0xa7, 0xac, 0x6c, 0xb7, 0x2f)
MELLIX_GUID(CLSID_StreamTag, 0x9704e6f6, 0xf208, 0x401c, 0x9e, 0xf6, 0xdb, 0x43, 0xf4, 0x3a, 0xab, 0xf9)
MELLIX_GUID(CLSID_SoundOut, 0xe1dce4c8, 0xbd95, 0x40a1, 0xb9, 0xf2, 0x15, 0x94, 0x7f, 0x27, 0xad, 0x7f)
MELLIX_GUID(CLSID_IDSOutCallback, 0xa604828b, 0xd7be, 0x40fe, 0xa8, 0x57, 0x8e, 0x36, 0x55, 0x57, 0xa0, 0x00)
MELLIX_GUID(CLSID_IDSPCallback, 0x28f5873f, 0xbac4, 0x4cd8, 0xac, 0xa5, 0x99, 0x72, 0x0a, 0xd8, 0x1d, 0x0f)
MELLIX_GUID(CLSID_IDXCallback, 0x8fb5f098, 0xa971, 0x4d62, 0x80, 0x3c, 0xfd, 0x55, 0x93, 0x2f, 0xd7, 0xb9)

// ---- interfaces -----------------------------------------------------------------
#ifdef __cplusplus
struct _StreamTag;
struct _StreamTags;
struct _ISoundInfo;
struct _ISoundStream;
struct _SoundOut;
struct _IDSOutCallback;
#endif

/* One tag: a name and a value. Any thread that owns the object may call. */
#define MELLIX_MEMBERS__StreamTag(M, M0, I) \
    M(I, get_TagName, BSTR* out)  /* [out] caller frees */ \
    M(I, get_TagValue, BSTR* out) /* [out] caller frees */
MELLIX_INTERFACE(_StreamTag, IDispatch, 0x30ba65ce, 0x9f36, 0x4aef, 0xb8, 0x69, 0xd7, 0x9e, 0x1c, 0x39, 0xcb, 0xa5)

/* Ordered tag list; names may repeat. get_TagItem takes a 1-based index;
   outside 1..TagCount it fails with DISP_E_BADINDEX. NewEnum (dispatch id -4)
   gives an IEnumVARIANT over the tags in order. */
#define MELLIX_MEMBERS__StreamTags(M, M0, I) \
    M(I, get_TagCount, int32_t* out)                 \
    M(I, get_TagItem, int32_t index, _StreamTag** out) \
    M(I, NewEnum, IUnknown** out)
MELLIX_INTERFACE(_StreamTags, IDispatch, 0x5413279d, 0xbb75, 0x400d, 0x9c, 0x4e, 0x65, 0x94, 0x93, 0x68, 0x25, 0x29)

/* Format facts, position and tags of a decoder. Bitrate in bits per second,
   position and Duration in milliseconds (Duration 0 when nothing is open). */
#define MELLIX_MEMBERS__ISoundInfo(M, M0, I) \
    M(I, get_Tags, _StreamTags** out)         \
    M(I, get_Force16Bit, VARIANT_BOOL* out)   \
    M(I, get_samplerate, int32_t* out)        \
    M(I, get_channels, int16_t* out)          \
    M(I, get_bitspersample, int16_t* out)     \
    M(I, get_Bitrate, int32_t* out)           \
    M(I, get_position, int32_t* out)          \
    M(I, get_Duration, int32_t* out)
MELLIX_INTERFACE(_ISoundInfo, IDispatch, 0x62fde4d7, 0x0a09, 0x4217, 0x9e, 0xce, 0xc8, 0x37, 0xd4, 0x10, 0xdc, 0x8e)

/* A decoder: opens a source and delivers data in its wave format record's
   format. get_Extensions: [out] SAFEARRAY of BSTR, lower-case extensions
   without the dot; caller destroys. get_WFXPointer: [out] address of the
   WAVEFORMATEX record (18 bytes + its extra bytes). Read copies up to cBytes
   to pBuffer and sets *cBytesRead to the bytes copied; a non-OK result means
   no data remains after this call (its bytes still count). */
#define MELLIX_MEMBERS__ISoundStream(M, M0, I)                                            \
    M(I, get_Info, _ISoundInfo** out)                                                     \
    M(I, get_Extensions, SAFEARRAY** out)                                                 \
    M(I, get_EndOfStream, VARIANT_BOOL* out)                                              \
    M(I, get_Seekable, VARIANT_BOOL* out)                                                 \
    M(I, get_WFXPointer, intptr_t* out)                                                   \
    M(I, OpenSource, BSTR Source, STREAM_ERR* result)                                     \
    M(I, CloseSource, STREAM_ERR* result)                                                 \
    M(I, Read, intptr_t pBuffer, int32_t cBytes, int32_t* cBytesRead, STREAM_ERR* result) \
    M(I, SeekTo, int32_t Value, SEEK_MODE* mode, STREAM_ERR* result)
MELLIX_INTERFACE(_ISoundStream, IDispatch, 0xee09af3b, 0x1671, 0x421c, 0xb3, 0x24, 0xd7, 0x42, 0xb7, 0x25, 0xc3, 0xb8)

/* Output to player: state changes and the end of the data. Samples:
   intSamples is a SAFEARRAY of VT_I2; datalength counts valid bytes. */
#define MELLIX_MEMBERS__IDSOutCallback(M, M0, I)                  \
    M(I, OnEndOfStream, _SoundOut** sndout)                       \
    M(I, OnStatusChanged, _SoundOut** sndout, DS_PlayState udeStat) \
    M(I, Samples, _SoundOut** sndout, SAFEARRAY** intSamples, int32_t datalength, int16_t channels)
MELLIX_INTERFACE(_IDSOutCallback, IDispatch, 0x1dcb98d4, 0x8515, 0x46a8, 0x85, 0xe0, 0x97, 0x47, 0xc2, 0x98, 0x8b, 0x86)

/* Converter to output: every converted 16-bit block. */
#define MELLIX_MEMBERS__IDSPCallback(M, M0, I) \
    M(I, Samples, SAFEARRAY** intSamples, int32_t datalength, int16_t channels)
MELLIX_INTERFACE(_IDSPCallback, IDispatch, 0x9672fc40, 0xfb92, 0x443e, 0xbf, 0x39, 0x7f, 0x11, 0x2a, 0x3c, 0xd1, 0xa1)

/* Event window to output: a signalled notification event. get_MyEvents:
   [out] SAFEARRAY of VT_I4, the event identifiers this receiver owns. */
#define MELLIX_MEMBERS__IDXCallback(M, M0, I) \
    M(I, OnEvent, int32_t eventid)            \
    M(I, get_MyEvents, SAFEARRAY** out)
MELLIX_INTERFACE(_IDXCallback, IDispatch, 0x4bbbf09a, 0x67b7, 0x4de1, 0xac, 0xd3, 0xa2, 0x7a, 0x8d, 0xbb, 0xb0, 0x0b)

/* The output: a looping two-second buffer refilled one half at a time. */
#define MELLIX_MEMBERS__SoundOut(M, M0, I)                                              \
    M(I, get_channels, int16_t* out)                                                    \
    M(I, get_samplerate, int32_t* out)                                                  \
    M(I, get_bitspersample, int16_t* out)                                               \
    M(I, CaptureSamples, intptr_t pBuffer, int32_t bytes, VARIANT_BOOL* result)         \
    M(I, SeekTo, int16_t Value, SEEK_MODE* mode, VARIANT_BOOL* result)                  \
    M(I, get_position, int32_t* out)                                                    \
    M(I, get_Duration, int32_t* out)                                                    \
    M(I, get_Force16Bit, VARIANT_BOOL* out)                                             \
    M(I, put_Force16Bit, VARIANT_BOOL value)                                            \
    M(I, get_StreamInfo, _ISoundInfo** out)                                             \
    M(I, get_Status, DS_PlayState* out)                                                 \
    M(I, put_VolumeUnit, DS_Unit* value)                                                \
    M(I, get_VolumeUnit, DS_Unit* out)                                                  \
    M(I, get_MyID, intptr_t* out)                                                       \
    M(I, get_Pan, int32_t* out)                                                         \
    M(I, put_Pan, int32_t value)                                                        \
    M(I, get_Volume, int32_t* out)                                                      \
    M(I, put_Volume, int32_t value)                                                     \
    M(I, Play, VARIANT_BOOL* result)                                                    \
    M0(I, Pause)                                                                        \
    M0(I, StopPlay)                                                                     \
    M(I, Initialize, _ISoundStream* stream, _IDSOutCallback** CallBack, VARIANT_BOOL* result)
MELLIX_INTERFACE(_SoundOut, IDispatch, 0xbef1c0ac, 0xe72e, 0x4b44, 0x8b, 0x85, 0x5d, 0x17, 0x75, 0x0d, 0x2a, 0x7c)

/* The player. It belongs to the thread that created it: every member called
   from another thread returns RPC_E_WRONG_THREAD and changes nothing
   (AddRef, Release and QueryInterface may be called from any thread). */
#define MELLIX_MEMBERS__cPlayer(M, M0, I)                  \
    M0(I, GetTags)                                         \
    M(I, get_IsPlaying, VARIANT_BOOL* out)                 \
    M(I, get_FileChannels, int16_t* out)                   \
    M(I, get_FileSamplerate, int32_t* out)                 \
    M(I, get_FileBitrate, int32_t* out)                    \
    M(I, get_FileDuration, int32_t* out)                   \
    M(I, OpenFile, BSTR sFileName, int32_t* result)        \
    M(I, put_SetVolume, int32_t* value)                    \
    M(I, put_SetPan, int32_t* value)                       \
    M(I, PlayFile, int32_t* result)                        \
    M(I, get_position, int32_t* out)                       \
    M(I, Pause, int32_t* result)                           \
    M(I, StopPlay, int32_t* result)                        \
    M(I, Init, int32_t* result)                            \
    M(I, ChangePan, int32_t* lVal)                         \
    M(I, put_MovePosition, VARIANT_BOOL* value)            \
    M(I, ChangePosition, int32_t* lVal, int32_t* result)   \
    M(I, ChangeVolume, int32_t* lVal)                      \
    M(I, DeInit, int32_t* result)
MELLIX_INTERFACE(_cPlayer, IDispatch, 0xbef1c0ac, 0xe72e, 0x4b44, 0x8b, 0x85, 0x5d, 0x17, 0x75, 0x0d, 0x2a, 0x7d)

/* Outgoing interface of cPlayer, a dispatch interface: the host's sink
   implements IDispatch and receives these dispatch ids, all arguments by
   reference (VT_BYREF|VT_I4, VT_BYREF|VT_BSTR). */
MELLIX_GUID(DIID___cPlayer, 0x459c256f, 0x30f1, 0x4f54, 0x8c, 0x0f, 0x6b, 0x9a, 0x8e, 0xd0, 0x4c, 0xeb)
MELLIX_ENUM(__cPlayerDispid){
    DISPID_Time = 1,     /* Sec: Long */
    DISPID_position = 2, /* lVal: Long */
    DISPID_Play = 3,
    DISPID_Done = 4,
    DISPID_Paused = 5,
    DISPID_Stoped = 6,
    DISPID_Error = 7, /* lErrNum: Long, sErrDescription: String */
    DISPID_Tags = 8,  /* TagName: String, TagValue: String */
} MELLIX_ENUM_END(__cPlayerDispid)

/* Host services of cPlayer, reached with QueryInterface: the output device,
   the engine's message queue driven from the host's own event loop, and the
   virtual test device. The player's thread only. A host that only has late
   binding reaches the same members by name through the player's IDispatch.
   SetDevice: the device the next Init opens: "" (ALSA's default device, or
     the null device when that cannot be opened), an ALSA PCM name, "null" or
     "virtual".
   GetDevice: [out] identifier, name and description of device `index` (0-based).
   get_MessageFd: [out] a descriptor that becomes readable when the calling
     thread's engine queue has work; the host then calls PumpMessages.
   PumpMessages: dispatches the queued messages and due timers of the calling
     thread without blocking; [out] how many were dispatched.
   VirtualAdvance: moves this player's virtual device on by `ms` milliseconds.
   put_VirtualFreeRun: when True the virtual device's cursor runs to the next
     notification whenever the queue is idle (as fast as the engine keeps up).
   GetCaptureFormat: the output format of what the virtual device captured.
   TakeCaptured: moves up to `bytes` captured bytes to pBuffer; [out] count.
   AddImageDrive: adds a CD image (a CUE sheet and its BIN) as a drive after
     the CD device nodes; [out] 0, or 1 when the sheet cannot be read. */
#define MELLIX_MEMBERS__cPlayerHost(M, M0, I)                                          \
    M(I, SetDevice, BSTR identifier)                                                   \
    M(I, get_DeviceCount, int32_t* out)                                                \
    M(I, GetDevice, int32_t index, BSTR* identifier, BSTR* name, BSTR* description)    \
    M(I, get_MessageFd, int32_t* out)                                                  \
    M(I, PumpMessages, int32_t* dispatched)                                            \
    M(I, VirtualAdvance, int32_t ms)                                                   \
    M(I, put_VirtualFreeRun, VARIANT_BOOL value)                                       \
    M(I, GetCaptureFormat, int16_t* channels, int32_t* samplerate, int16_t* bitspersample) \
    M(I, TakeCaptured, intptr_t pBuffer, int32_t bytes, int32_t* taken)                \
    M(I, AddImageDrive, BSTR path, int32_t* result)
MELLIX_INTERFACE(_cPlayerHost, IUnknown, 0x64a4e910, 0x20c4, 0x4bc3, 0x8b, 0xce, 0xcc, 0x95, 0xd9, 0x47, 0xae, 0xf5)

#ifdef __cplusplus
}  // namespace mellix
#endif
