// The running timers of the process, keyed by their system timer identifier,
// and the procedure every tick goes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace engine {

class clsTimer;

// Starts a windowless system timer on the calling thread's message loop and
// keeps `timer` alive under its identifier. Returns 0 when the system refuses.
uintptr_t StartTimer(const std::shared_ptr<clsTimer>& timer, int32_t ms);
// Kills the system timer and lets go of the object; unknown ids are ignored.
void StopTimer(uintptr_t id);
// Every tick: raises the timer's event unless a tick is already being handled
// on this thread (a handler that pumps messages must not run ticks inside
// itself); ticks of identifiers no longer running do nothing.
void TimerTickProc(uintptr_t hwnd, uint32_t msg, uintptr_t id, uint32_t time);

// How many timers are running (for tests and diagnostics).
size_t RunningTimerCount();

}  // namespace engine
