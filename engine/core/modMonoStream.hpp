// The decoder registry of one player: one instance of every decoder, picked
// by the last three characters of a file name. Each player owns its own, so
// two players never share a decoder or the file it has open.
#pragma once

#include <string>
#include <vector>

#include "mellix/mellix.h"
#include "platform/com/ComPtr.hpp"

namespace engine {

class DecoderRegistry {
public:
    // Appended behind what is there: a second set of decoders never takes
    // the place of the first.
    void RegisterStream(mellix::_ISoundStream* stream);
    // The registered instance itself, or empty when no decoder claims the name.
    com::Ptr<mellix::_ISoundStream> FindStreamForFile(const std::string& fileName) const;
    int32_t Count() const { return static_cast<int32_t>(streams_.size()); }

private:
    std::vector<com::Ptr<mellix::_ISoundStream>> streams_;
};

// Creates one instance of each decoder and registers them in their order.
void RegisterDecoders(DecoderRegistry& registry);

}  // namespace engine
