// Checks a buffer description before any backend sees it, so every backend
// refuses the same formats with the same results.
#pragma once

#include <cstdint>

#include "platform/dsound/DirectSound.hpp"

namespace dsound {

// Limits of a secondary buffer, as DirectSound sets them.
constexpr uint32_t kMinBufferBytes = 4;
constexpr uint32_t kMaxBufferBytes = 0x0FFFFFFF;
constexpr uint32_t kMinRate = 100;
constexpr uint32_t kMaxRate = 200000;
constexpr uint16_t kMaxChannels = 8;

// DSERR_BADFORMAT for a format the device cannot play (not PCM, bits other
// than 8 or 16, 0 or too many channels, block alignment or byte rate that do
// not match the rest); DS_OK otherwise.
HRESULT CheckFormat(const WAVEFORMATEX& format);

// The whole description: format as above, plus DSERR_INVALIDPARAM for a
// primary buffer with a size, or a secondary buffer whose size is out of
// range or not a whole number of blocks.
HRESULT CheckDescription(const DSBUFFERDESC& desc);

// The format a primary buffer keeps when the description carries none.
WAVEFORMATEX DefaultDeviceFormat();

}  // namespace dsound
