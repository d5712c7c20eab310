// The MPEG audio decoder as a player opens, plays and seeks a file: leading
// tags, the first-frame search, the Xing/Info frame and the frame index.
#include "engine/decoders/StreamMP3.hpp"
#include "fuzz/support/PlayStream.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::PlayBytes<engine::StreamMP3>(data, size);
    return 0;
}
