// The RIFF WAVE decoder as a player opens, plays and seeks a file: the chunk
// walk, the format record and every converter a format tag can select.
#include "engine/decoders/StreamWAV.hpp"
#include "fuzz/support/PlayStream.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::PlayBytes<engine::StreamWAV>(data, size);
    return 0;
}
