// The classes a host may create through the class factory.
#pragma once

#include "mellix/mellix.h"

namespace engine {

// Each creates a new object and returns the interface riid of it in *ppv.
mellix::HRESULT CreatePlayerObject(const mellix::IID& riid, void** ppv);
mellix::HRESULT CreateEmptySoundStream(const mellix::IID& riid, void** ppv);

}  // namespace engine
