/*
 * Checks a WAVEFORMATEX and a DSBUFFERDESC against fixed limits and supplies the default format
 * for a primary buffer.
 */
#include "platform/dsound/BufferFormat.hpp"

namespace dsound {

HRESULT CheckFormat(const WAVEFORMATEX& format) {
    if (format.wFormatTag != mmio::WAVE_FORMAT_PCM) return DSERR_BADFORMAT;
    if (format.wBitsPerSample != 8 && format.wBitsPerSample != 16) return DSERR_BADFORMAT;
    if (format.nChannels < 1 || format.nChannels > kMaxChannels) return DSERR_BADFORMAT;
    if (format.nSamplesPerSec < kMinRate || format.nSamplesPerSec > kMaxRate) return DSERR_BADFORMAT;
    // For example, 2 channels of 16 bits give a 4-byte block, so at 44100 Hz the byte rate must be
    // exactly 176400.
    const uint32_t block = format.nChannels * format.wBitsPerSample / 8u;
    if (format.nBlockAlign != block) return DSERR_BADFORMAT;
    if (format.nAvgBytesPerSec != block * format.nSamplesPerSec) return DSERR_BADFORMAT;
    return DS_OK;
}

HRESULT CheckDescription(const DSBUFFERDESC& desc) {
    // A primary buffer needs a zero size, and its format is checked only if one is given.
    if (desc.dwFlags & DSBCAPS_PRIMARYBUFFER) {
        if (desc.dwBufferBytes != 0) return DSERR_INVALIDPARAM;
        // A primary buffer may come without a format: it then keeps the device's.
        return desc.format.wFormatTag == 0 ? DS_OK : CheckFormat(desc.format);
    }
    const HRESULT format_result = CheckFormat(desc.format);
    if (format_result != DS_OK) return format_result;
    if (desc.dwBufferBytes < kMinBufferBytes || desc.dwBufferBytes > kMaxBufferBytes)
        return DSERR_INVALIDPARAM;
    // With 4-byte blocks, 4098 bytes is refused.
    if (desc.dwBufferBytes % desc.format.nBlockAlign != 0) return DSERR_INVALIDPARAM;
    return DS_OK;
}

// These values pass CheckFormat: 2 × 16 / 8 = 4, and 4 × 44100 = 176400.
WAVEFORMATEX DefaultDeviceFormat() {
    WAVEFORMATEX format{};
    format.wFormatTag = mmio::WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = 176400;
    return format;
}

}  // namespace dsound
