// The Windows Media reader's binary interface: the synchronous reader, its
// header information, output media properties and sample buffers, in the slot
// order of the published interfaces, with their identifiers, the media type
// record, the attribute types and the result codes the reader returns.
// libmellix-wmf.so.1 implements it and exports WMCreateSyncReader.
#pragma once

#include <cstdint>

#include "mellix/com.h"

namespace wmf {

using mellix::GUID;
using mellix::HRESULT;
using mellix::IID;
using mellix::IUnknown;
using mellix::ULONG;
using WCHAR = char16_t;
using BOOL = int32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using QWORD = uint64_t;
using LONGLONG = int64_t;

// ---- result codes ------------------------------------------------------------
constexpr HRESULT NS_E_NO_MORE_SAMPLES = static_cast<HRESULT>(0xC00D0BCFu);
// Each of these casts an unsigned literal with the high bit set to HRESULT, so under the usual
// HRESULT convention every one of them is a failure code, not a success that carries extra
// information.
constexpr HRESULT NS_E_INVALID_REQUEST = static_cast<HRESULT>(0xC00D002Bu);
constexpr HRESULT NS_E_FILE_OPEN_FAILED = static_cast<HRESULT>(0xC00D001Du);
constexpr HRESULT NS_E_INVALID_DATA = static_cast<HRESULT>(0xC00D002Fu);
constexpr HRESULT NS_E_UNSUPPORTED_FORMAT = static_cast<HRESULT>(0xC00D0BB8u);
constexpr HRESULT NS_E_PROTECTED_CONTENT = static_cast<HRESULT>(0xC00D0BBDu);
constexpr HRESULT NS_E_INVALID_OUTPUT_FORMAT = static_cast<HRESULT>(0xC00D0BC0u);
// These two complete the set of nine result constants; all nine are distinct values, so one switch
// over a returned HRESULT can hold every one.
constexpr HRESULT ASF_E_BUFFERTOOSMALL = static_cast<HRESULT>(0xC00D07F0u);
constexpr HRESULT ASF_E_NOTFOUND = static_cast<HRESULT>(0xC00D07F6u);

// ---- attribute types -----------------------------------------------------------
enum WMT_ATTR_DATATYPE : int32_t {
    // The enumerators are pinned explicitly because the value crosses the binary interface as a
    // 32-bit integer in the pType and Type arguments; renumbering them would change what the
    // library reads and writes.
    WMT_TYPE_DWORD = 0,
    WMT_TYPE_STRING = 1,
    WMT_TYPE_BINARY = 2,
    WMT_TYPE_BOOL = 3,
    WMT_TYPE_QWORD = 4,
    WMT_TYPE_WORD = 5,
    WMT_TYPE_GUID = 6,
};

// Passed in the pSelections array of SetStreamsSelected and received through GetStreamSelected;
// the int32_t base keeps it four bytes wide on both sides of the interface.
enum WMT_STREAM_SELECTION : int32_t { WMT_OFF = 0, WMT_CLEANPOINT_ONLY = 1, WMT_ON = 2 };
enum WMT_CODEC_INFO_TYPE : int32_t {
    WMT_CODECINFO_AUDIO = 0,
    WMT_CODECINFO_VIDEO = 1,
    // This −1 enumerator is why the enum needs a signed underlying type.
    WMT_CODECINFO_UNKNOWN = -1
};

// A bit value of the DWORD type that WMCreateSyncReaderFn takes as its dwRights argument.
constexpr DWORD WMT_RIGHT_PLAYBACK = 0x00000001;
constexpr WORD kAllStreams = 0xFFFF;  // GetAttributeCountEx: file and stream attributes together

// ---- media types ---------------------------------------------------------------
constexpr GUID WMMEDIATYPE_Audio{
    0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// Differs from WMMEDIATYPE_Audio only in its first field, so code that tells the two apart must
// compare the whole GUID, not its tail.
constexpr GUID WMMEDIASUBTYPE_PCM{
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// A value for WM_MEDIA_TYPE::formattype, the GUID in the record that names which layout the bytes
// at pbFormat follow.
constexpr GUID WMFORMAT_WaveFormatEx{
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// The media type record; GetMediaType hands it out with its format block
// following it in the same buffer.
struct WM_MEDIA_TYPE {
    // Field order, widths and padding must match the library's record exactly: GetMediaType writes
    // into this struct through a pointer, so adding or moving a member shifts every later field.
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    // cbFormat is the length of the block pbFormat points to; with that block placed after the
    // record in the same buffer, the whole buffer must outlive any read through pbFormat.
    ULONG cbFormat;
    BYTE* pbFormat;
};

// ---- interfaces ------------------------------------------------------------------
struct INSSBuffer : IUnknown {
    // iid identifies the interface when it is queried for; Base names the parent interface whose
    // slots come first in the table.
    static constexpr IID iid{0xE1CD3524, 0x03D7, 0x11D2, {0x9E, 0xED, 0x00, 0x60, 0x97, 0xD2, 0xD7, 0xCF}};
    using Base = IUnknown;
    // The trailing numbers are vtable slots: IUnknown fills slots 0 to 2, so the first method
    // declared here is slot 3, and the declaration order must not change.
    virtual HRESULT GetLength(DWORD* pdwLength) = 0;                              // 3
    virtual HRESULT SetLength(DWORD dwLength) = 0;                                // 4
    virtual HRESULT GetMaxLength(DWORD* pdwLength) = 0;                           // 5
    virtual HRESULT GetBuffer(BYTE** ppdwBuffer) = 0;                             // 6
    virtual HRESULT GetBufferAndLength(BYTE** ppdwBuffer, DWORD* pdwLength) = 0;  // 7
};

struct IWMMediaProps : IUnknown {
    static constexpr IID iid{0x96406BCE, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
    using Base = IUnknown;
    virtual HRESULT GetType(GUID* pguidType) = 0;                            // 3
    virtual HRESULT GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) = 0;  // 4
    virtual HRESULT SetMediaType(WM_MEDIA_TYPE* pType) = 0;                  // 5
};

// Derives from IWMMediaProps, so its own methods continue the numbering at slot 6, after
// SetMediaType's slot 5, and a pointer to it serves wherever IWMMediaProps is expected.
struct IWMOutputMediaProps : IWMMediaProps {
    static constexpr IID iid{0x96406BD7, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
    using Base = IWMMediaProps;
    // Name lengths are counted in WCHAR, the 16-bit char16_t, and passed as WORD, so a name here
    // is limited to 65535 code units.
    virtual HRESULT GetStreamGroupName(WCHAR* pwszName, WORD* pcchName) = 0;  // 6
    virtual HRESULT GetConnectionName(WCHAR* pwszName, WORD* pcchName) = 0;   // 7
};

// Attributes, markers and scripts are each addressed by a 16-bit WORD index through these calls.
struct IWMHeaderInfo : IUnknown {
    static constexpr IID iid{0x96406BDA, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
    using Base = IUnknown;
    virtual HRESULT GetAttributeCount(WORD wStreamNum, WORD* pcAttributes) = 0;  // 3
    // Unlike GetAttributeByName, the stream number here is only an output: the index alone picks
    // the attribute.
    virtual HRESULT GetAttributeByIndex(WORD wIndex, WORD* pwStreamNum, WCHAR* pwszName, WORD* pcchNameLen,
                                        WMT_ATTR_DATATYPE* pType, BYTE* pValue, WORD* pcbLength) = 0;  // 4
    virtual HRESULT GetAttributeByName(WORD* pwStreamNum, const WCHAR* pszName, WMT_ATTR_DATATYPE* pType,
                                       BYTE* pValue, WORD* pcbLength) = 0;  // 5
    // Value lengths are WORD here; IWMHeaderInfo3's ModifyAttribute and AddAttribute take DWORD
    // lengths for values past 65535 bytes.
    virtual HRESULT SetAttribute(WORD wStreamNum, const WCHAR* pszName, WMT_ATTR_DATATYPE Type,
                                 const BYTE* pValue,
                                 WORD cbLength) = 0;      // 6
    virtual HRESULT GetMarkerCount(WORD* pcMarkers) = 0;  // 7
    // Marker and script times are unsigned 64-bit, like every cns-prefixed time in this header;
    // only the durations and counts of SetRange and SetRangeByFrame are signed.
    virtual HRESULT GetMarker(WORD wIndex, WCHAR* pwszMarkerName, WORD* pcchMarkerNameLen,
                              QWORD* pcnsMarkerTime) = 0;                             // 8
    virtual HRESULT AddMarker(const WCHAR* pwszMarkerName, QWORD cnsMarkerTime) = 0;  // 9
    virtual HRESULT RemoveMarker(WORD wIndex) = 0;                                    // 10
    virtual HRESULT GetScriptCount(WORD* pcScripts) = 0;                              // 11
    virtual HRESULT GetScript(WORD wIndex, WCHAR* pwszType, WORD* pcchTypeLen, WCHAR* pwszCommand,
                              WORD* pcchCommandLen, QWORD* pcnsScriptTime) = 0;  // 12
    virtual HRESULT AddScript(const WCHAR* pwszType, const WCHAR* pwszCommand,
                              QWORD cnsScriptTime) = 0;  // 13
    virtual HRESULT RemoveScript(WORD wIndex) = 0;       // 14
};

// Each derived interface keeps the whole chain's slots before its own: IWMHeaderInfo2 starts at 15
// because IWMHeaderInfo ends at 14.
struct IWMHeaderInfo2 : IWMHeaderInfo {
    static constexpr IID iid{0x15CF9781, 0x454E, 0x482E, {0xB3, 0x93, 0x85, 0xFA, 0xE4, 0x87, 0xA8, 0x10}};
    using Base = IWMHeaderInfo;
    virtual HRESULT GetCodecInfoCount(DWORD* pcCodecInfos) = 0;  // 15
    virtual HRESULT GetCodecInfo(DWORD wIndex, WORD* pcchName, WCHAR* pwszName, WORD* pcchDescription,
                                 WCHAR* pwszDescription, WMT_CODEC_INFO_TYPE* pCodecType, WORD* pcbCodecInfo,
                                 BYTE* pbCodecInfo) = 0;  // 16
};

struct IWMHeaderInfo3 : IWMHeaderInfo2 {
    static constexpr IID iid{0x15CC68E3, 0x27CC, 0x4ECD, {0xB2, 0x22, 0x3F, 0x5D, 0x02, 0xD8, 0x0B, 0xD5}};
    using Base = IWMHeaderInfo2;
    virtual HRESULT GetAttributeCountEx(WORD wStreamNum, WORD* pcAttributes) = 0;  // 17
    virtual HRESULT GetAttributeIndices(WORD wStreamNum, const WCHAR* pwszName, WORD* pwLangIndex,
                                        WORD* pwIndices, WORD* pwCount) = 0;  // 18
    // Indexes within one stream number, unlike GetAttributeByIndex, and reports the value length
    // as a DWORD.
    virtual HRESULT GetAttributeByIndexEx(WORD wStreamNum, WORD wIndex, WCHAR* pwszName, WORD* pwNameLen,
                                          WMT_ATTR_DATATYPE* pType, WORD* pwLangIndex, BYTE* pValue,
                                          DWORD* pdwDataLength) = 0;  // 19
    virtual HRESULT ModifyAttribute(WORD wStreamNum, WORD wIndex, WMT_ATTR_DATATYPE Type, WORD wLangIndex,
                                    const BYTE* pValue, DWORD dwLength) = 0;  // 20
    virtual HRESULT AddAttribute(WORD wStreamNum, const WCHAR* pszName, WORD* pwIndex, WMT_ATTR_DATATYPE Type,
                                 WORD wLangIndex, const BYTE* pValue, DWORD dwLength) = 0;  // 21
    virtual HRESULT DeleteAttribute(WORD wStreamNum, WORD wIndex) = 0;                      // 22
    virtual HRESULT AddCodecInfo(const WCHAR* pwszName, const WCHAR* pwszDescription,
                                 WMT_CODEC_INFO_TYPE codecType, WORD cbCodecInfo,
                                 BYTE* pbCodecInfo) = 0;  // 23
};

// Obtained through WMCreateSyncReaderFn; its 21 own methods occupy slots 3 to 23 and must stay in
// this order.
struct IWMSyncReader : IUnknown {
    static constexpr IID iid{0x9397F121, 0x7705, 0x4DC9, {0xB0, 0x49, 0x98, 0xB6, 0x98, 0x18, 0x84, 0x14}};
    using Base = IUnknown;
    virtual HRESULT Open(const WCHAR* pwszFilename) = 0;                                                // 3
    virtual HRESULT Close() = 0;                                                                        // 4
    // The duration is a signed LONGLONG while the start is an unsigned QWORD; SetRangeByFrame
    // pairs its frame number and frame count the same way.
    virtual HRESULT SetRange(QWORD cnsStartTime, LONGLONG cnsDuration) = 0;                             // 5
    virtual HRESULT SetRangeByFrame(WORD wStreamNum, QWORD qwFrameNumber, LONGLONG cFramesToRead) = 0;  // 6
    // Besides the sample, one call returns its time, duration, flags and both the output and the
    // stream number, the two numberings that GetOutputNumberForStream and GetStreamNumberForOutput
    // convert between.
    virtual HRESULT GetNextSample(WORD wStreamNum, INSSBuffer** ppSample, QWORD* pcnsSampleTime,
                                  QWORD* pcnsDuration, DWORD* pdwFlags, DWORD* pdwOutputNum,
                                  WORD* pwStreamNum) = 0;  // 7
    // The two arrays are passed side by side under the one WORD count.
    virtual HRESULT SetStreamsSelected(WORD cStreamCount, WORD* pwStreamNumbers,
                                       WMT_STREAM_SELECTION* pSelections) = 0;                 // 8
    virtual HRESULT GetStreamSelected(WORD wStreamNum, WMT_STREAM_SELECTION* pSelection) = 0;  // 9
    // BOOL here is int32_t, so the flag crosses the interface four bytes wide.
    virtual HRESULT SetReadStreamSamples(WORD wStreamNum, BOOL fCompressed) = 0;               // 10
    virtual HRESULT GetReadStreamSamples(WORD wStreamNum, BOOL* pfCompressed) = 0;             // 11
    // Output settings use the same shape as header attributes: a name, a type tag, a value buffer
    // and a WORD length.
    virtual HRESULT GetOutputSetting(DWORD dwOutputNum, const WCHAR* pszName, WMT_ATTR_DATATYPE* pType,
                                     BYTE* pValue, WORD* pcbLength) = 0;  // 12
    virtual HRESULT SetOutputSetting(DWORD dwOutputNum, const WCHAR* pszName, WMT_ATTR_DATATYPE Type,
                                     const BYTE* pValue, WORD cbLength) = 0;                // 13
    virtual HRESULT GetOutputCount(DWORD* pcOutputs) = 0;                                   // 14
    // Outputs are numbered with DWORD while streams use WORD.
    virtual HRESULT GetOutputProps(DWORD dwOutputNum, IWMOutputMediaProps** ppOutput) = 0;  // 15
    virtual HRESULT SetOutputProps(DWORD dwOutputNum, IWMOutputMediaProps* pOutput) = 0;    // 16
    virtual HRESULT GetOutputFormatCount(DWORD dwOutputNum, DWORD* pcFormats) = 0;          // 17
    // dwFormatNum is read against the count GetOutputFormatCount gives for the same output.
    virtual HRESULT GetOutputFormat(DWORD dwOutputNum, DWORD dwFormatNum,
                                    IWMOutputMediaProps** ppProps) = 0;                  // 18
    virtual HRESULT GetOutputNumberForStream(WORD wStreamNum, DWORD* pdwOutputNum) = 0;  // 19
    virtual HRESULT GetStreamNumberForOutput(DWORD dwOutputNum, WORD* pwStreamNum) = 0;  // 20
    // Sample size limits are asked per output or per stream, matching the two numberings.
    virtual HRESULT GetMaxOutputSampleSize(DWORD dwOutput, DWORD* pcbMax) = 0;           // 21
    virtual HRESULT GetMaxStreamSampleSize(WORD wStream, DWORD* pcbMax) = 0;             // 22
    // Opens from an IUnknown stream object instead of the WCHAR file name Open takes.
    virtual HRESULT OpenStream(IUnknown* pStream) = 0;                                   // 23
};

// The library's one export.
using WMCreateSyncReaderFn = HRESULT (*)(IUnknown* pUnkCert, DWORD dwRights, IWMSyncReader** ppSyncReader);
// The shared object file that holds the export WMCreateSyncReaderFn describes.
constexpr const char* kRuntimeLibrary = "libmellix-wmf.so.1";

}  // namespace wmf
