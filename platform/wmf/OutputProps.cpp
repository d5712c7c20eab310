/*
 * Builds PCM wave formats, checks media types against them, and hands them out through the output
 * properties object. PcmFormat derives the block alignment and byte rate from rate, channels and
 * bits. PcmFormatOf accepts a media type only if it is audio, PCM and a wave format of at least 16
 * bytes with format tag 1. GetMediaType follows the two-call size protocol and writes the record
 * with its wave format in one caller buffer. SetMediaType replaces the held format with any type
 * PcmFormatOf accepts.
 */
#include "platform/wmf/OutputProps.hpp"

#include <cstring>

namespace wmf {

// Example: 44100 Hz, 2 channels and 16 bits give nBlockAlign 4 and nAvgBytesPerSec 176400; cbSize
// stays 0 from the value initialisation.
WaveFormatEx PcmFormat(int rate, int channels, int bits) {
    WaveFormatEx f{};
    f.wFormatTag = 1;
    f.nChannels = uint16_t(channels);
    f.nSamplesPerSec = uint32_t(rate);
    f.nBlockAlign = uint16_t(channels * bits / 8);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    f.wBitsPerSample = uint16_t(bits);
    return f;
}

bool PcmFormatOf(const WM_MEDIA_TYPE& type, WaveFormatEx& out) {
    if (type.majortype != WMMEDIATYPE_Audio || type.subtype != WMMEDIASUBTYPE_PCM ||
        type.formattype != WMFORMAT_WaveFormatEx || !type.pbFormat || type.cbFormat < 16)
        return false;
    out = WaveFormatEx{};
    // At most 18 bytes are copied; a 16-byte block leaves cbSize at 0 because out was cleared
    // first.
    std::memcpy(&out, type.pbFormat, type.cbFormat < sizeof out ? type.cbFormat : sizeof out);
    return out.wFormatTag == 1;
}

HRESULT OutputProps::GetType(GUID* pguidType) {
    if (!pguidType) return mellix::E_POINTER;
    *pguidType = WMMEDIATYPE_Audio;
    return mellix::S_OK;
}

HRESULT OutputProps::GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) {
    if (!pcbType) return mellix::E_POINTER;
    const DWORD needed = DWORD(sizeof(WM_MEDIA_TYPE) + sizeof(WaveFormatEx));
    if (!pType) {
        *pcbType = needed;
        return mellix::S_OK;
    }
    if (*pcbType < needed) {
        *pcbType = needed;
        return ASF_E_BUFFERTOOSMALL;
    }
    // pbFormat will point into the caller's own buffer, so the record is usable only while that
    // buffer lives.
    auto* block = reinterpret_cast<BYTE*>(pType) + sizeof(WM_MEDIA_TYPE);
    std::memcpy(block, &format_, sizeof format_);
    *pType = WM_MEDIA_TYPE{
        WMMEDIATYPE_Audio, WMMEDIASUBTYPE_PCM,    1,    0, format_.nBlockAlign, WMFORMAT_WaveFormatEx,
        nullptr,           ULONG(sizeof format_), block};
    *pcbType = needed;
    return mellix::S_OK;
}

HRESULT OutputProps::SetMediaType(WM_MEDIA_TYPE* pType) {
    if (!pType) return mellix::E_POINTER;
    WaveFormatEx f;
    if (!PcmFormatOf(*pType, f)) return NS_E_INVALID_OUTPUT_FORMAT;
    format_ = f;
    return mellix::S_OK;
}

HRESULT OutputProps::GetStreamGroupName(WCHAR* pwszName, WORD* pcchName) {
    if (!pcchName) return mellix::E_POINTER;
    // Only the empty name exists: the NUL is written when the buffer holds at least one character,
    // and the length 1 is reported in every case.
    if (pwszName && *pcchName >= 1) pwszName[0] = 0;
    *pcchName = 1;
    return mellix::S_OK;
}

HRESULT OutputProps::GetConnectionName(WCHAR* pwszName, WORD* pcchName) {
    return GetStreamGroupName(pwszName, pcchName);  // one output, no named connections
}

}  // namespace wmf
