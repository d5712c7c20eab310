// Drives a decoder the way a player does: open the file, ask for its facts,
// open the conversion to PCM and pull blocks until the end, seek by percent
// and by seconds and pull again, close. The number of blocks is bounded so a
// run stays short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/MemoryFile.hpp"
#include "mellix/mellix.h"
#include "platform/com/ComObject.hpp"

namespace fuzz {

// `stream` is a freshly made decoder; `path` names the input.
void PlayStream(mellix::_ISoundStream* stream, const std::string& path);

// Puts the bytes in the shared memory file and plays them through a new `Decoder`.
template <class Decoder>
void PlayBytes(const uint8_t* data, size_t size) {
    const std::string& path = MemoryFile::Shared().Hold(data, size);
    DescriptorCheck descriptors;  // outlives the decoder, which closes its file when destroyed
    auto decoder = com::Make<Decoder>();
    PlayStream(decoder.get(), path);
}

}  // namespace fuzz
