// The media type of one output format: PCM at the stream's rate and channel
// count, 16 or 8 bits. GetMediaType hands out the record with its wave
// format block right after it in the caller's buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/wmf/RefCounted.hpp"

namespace wmf {

#pragma pack(push, 1)
struct WaveFormatEx {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatEx) == 18);

WaveFormatEx PcmFormat(int rate, int channels, int bits);

// The PCM wave format a media type describes; false for anything else.
bool PcmFormatOf(const WM_MEDIA_TYPE& type, WaveFormatEx& out);

class OutputProps final : public RefCounted<IWMOutputMediaProps> {
public:
    explicit OutputProps(const WaveFormatEx& format) : format_(format) {}

    HRESULT GetType(GUID* pguidType) override;
    HRESULT GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) override;
    HRESULT SetMediaType(WM_MEDIA_TYPE* pType) override;
    HRESULT GetStreamGroupName(WCHAR* pwszName, WORD* pcchName) override;
    HRESULT GetConnectionName(WCHAR* pwszName, WORD* pcchName) override;

    const WaveFormatEx& Format() const { return format_; }

private:
    WaveFormatEx format_;
};

}  // namespace wmf
