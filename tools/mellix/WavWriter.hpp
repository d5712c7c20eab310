// Writes a PCM WAV file as the bytes arrive; the sizes are patched on Close.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tool {

class WavWriter {
public:
    ~WavWriter();
    bool Open(const std::string& path, int channels, int samplerate, int bits);
    bool Write(const void* data, size_t bytes);
    bool Close();  // patches the RIFF and data sizes
    uint64_t DataBytes() const { return data_bytes_; }

private:
    std::FILE* file_ = nullptr;
    uint64_t data_bytes_ = 0;
};

}  // namespace tool
