// The MPEG frame-header readers on bytes in memory, many thousand times
// faster than through a file: the first-frame search, every header the bytes
// hold, the Xing/Info header and the encoder's info frame.
#include "engine/decoders/StreamMP3.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto length = static_cast<int64_t>(size);
    const int64_t first = engine::FindFrameHeader(data, size, 0, length);
    if (first < 0 || first + 4 > length) return 0;
    const engine::MPEGFrameHeader header = engine::DecodeFrameHeader(data + first);
    const size_t frame = std::min<size_t>(size - static_cast<size_t>(first),
                                          static_cast<size_t>(std::max(engine::FrameLength(header), 0)));
    engine::ReadXingHeader(data + first, frame);
    engine::IsInfoFrame(header, data + first, frame);
    engine::SamplesPerFrame(header);
    engine::BitrateKbps(header);
    return 0;
}
