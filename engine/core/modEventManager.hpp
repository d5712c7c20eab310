// Routes a signalled DirectX event to the receiver that owns it. A receiver
// belongs to the thread that registered it, where its events are delivered:
// lookups see only the calling thread's receivers.
#pragma once

#include <cstdint>

#include "mellix/mellix.h"

namespace engine {

// Creates the receiver list if it does not exist yet.
void InitCallbacks();
// Appends a receiver without holding a reference to it: a receiver takes
// itself out (UnregisterEvent or UnregisterReceiver) before it is destroyed.
void RegisterCallback(mellix::_IDXCallback* receiver);
// Removes the first receiver whose MyEvents contains `id`; unknown ids are ignored.
void UnregisterEvent(int32_t id);
// Removes every entry of `receiver`, whatever its events are now.
void UnregisterReceiver(mellix::_IDXCallback* receiver);
// The calling thread's first receiver, in order of registration, whose MyEvents contains
// `id`; nullptr when none does. No reference is added.
mellix::_IDXCallback* FindCallback(int32_t id);

}  // namespace engine
