// Driving the "virtual" device: its play cursors move only when told, and
// everything played (after volume and pan) is captured in the format of the
// buffer that played it. Host's thread only.
//
// Each virtual device has a driver of its own (DirectSound8::VirtualDriver);
// a host with several drives each one through it. The functions here are for
// a program with one virtual device: they move and clear every live device,
// and read the capture of the newest one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/mmio/WaveFormat.hpp"

namespace dsound::virtualdev {

// Moves every playing buffer's cursor on by ms (fractions of a frame carry
// over to the next call), posting the markers it passes: each marker once per
// pass. The deliveries run when the host pumps its queue, so a driver that
// wants the engine to refill in time advances by less than the distance
// between markers and pumps between steps.
void Advance(uint32_t ms);
// When on, each pump of the calling thread's queue that finds it idle moves
// every playing buffer to its next marker (to the end of the ring when it has
// none): playback as fast as the engine keeps up. It installs an idle handler
// on the calling thread, so turn it on and off from the host's thread, and
// drive the queue with PumpMessages or RunMessageLoop.
void SetFreeRun(bool on);
// Format of the captured bytes (cbSize 0); false when nothing was captured
// since the last ClearCapture. The capture holds one format: when a buffer
// of another format plays, the bytes not yet taken are dropped.
bool CaptureFormat(mmio::WAVEFORMATEX* format);
size_t CapturedBytes();
// Moves up to max captured bytes to dst and drops them from the capture.
size_t TakeCaptured(void* dst, size_t max);
void ClearCapture();

}  // namespace dsound::virtualdev
