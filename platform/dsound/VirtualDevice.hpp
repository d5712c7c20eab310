// Driving the "virtual" device: its play cursors move only when told, and
// everything played (after volume and pan) is captured in the format of the
// buffer that played it. Host's thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/mmio/WaveFormat.hpp"

namespace dsound::virtualdev {

// Moves every playing buffer's cursor on by ms, firing the markers it passes.
void Advance(uint32_t ms);
// When on, each idle pump of the host's queue moves the playing buffers to
// their next marker: playback as fast as the engine keeps up.
void SetFreeRun(bool on);
// Format of the captured bytes; false when nothing was captured yet.
bool CaptureFormat(mmio::WAVEFORMATEX* format);
size_t CapturedBytes();
// Moves up to max captured bytes to dst and drops them from the capture.
size_t TakeCaptured(void* dst, size_t max);
void ClearCapture();

}  // namespace dsound::virtualdev
