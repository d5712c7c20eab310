// The decoder registry: one instance of every decoder, shared by all players
// of the process, picked by the last three characters of a file name.
#pragma once

#include <string>

#include "mellix/mellix.h"
#include "platform/com/ComPtr.hpp"

namespace engine {

void RegisterStream(mellix::_ISoundStream* stream);
// The registered instance itself, or empty when no decoder claims the name.
com::Ptr<mellix::_ISoundStream> FindStreamForFile(const std::string& fileName);
int32_t RegisteredStreamCount();

// Creates one instance of each decoder and registers them in their order.
void RegisterDecoders();

// The decoder currently open, one slot for the whole library.
com::Ptr<mellix::_ISoundStream>& CurrentStream();

}  // namespace engine
