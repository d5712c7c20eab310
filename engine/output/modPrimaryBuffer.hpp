// The one DirectX root object of the process. It is created by the first
// loader and lives until the library is unloaded.
#pragma once

#include "platform/dsound/DirectSound.hpp"

namespace engine::modPrimaryBuffer {

// True when the root exists (now or from an earlier call).
bool CreateDirectX();
// The root, or nullptr before a successful CreateDirectX.
dsound::DirectX8* DirectX();

}  // namespace engine::modPrimaryBuffer
