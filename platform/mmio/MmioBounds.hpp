// The limits of RIFF chunk navigation, in one place.
#pragma once

#include <cstdint>

namespace mmio {

// Chunks one search skips before it gives up: far more than any real file
// holds, and a bound on a file made of millions of empty chunks.
constexpr uint32_t kMaxChunksSkipped = 65536;

}  // namespace mmio
