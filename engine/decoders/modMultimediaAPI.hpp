// RIFF WAVE chunk lookup and PCM format records.
#pragma once

#include <cstdint>
#include <string>

#include "platform/mmio/WaveFormat.hpp"

namespace engine {

struct RiffChunk {
    int32_t offset = 0;  // file offset of the chunk's data
    int32_t size = 0;    // the chunk's size field
};

// (0, 0) when the file cannot be opened, is no RIFF WAVE form, or lacks the chunk.
RiffChunk FindRiffChunk(const std::string& path, const char* chunkId);
mmio::WAVEFORMATEX MakePCMFormat(int32_t rate, int16_t channels, int16_t bits);

}  // namespace engine
