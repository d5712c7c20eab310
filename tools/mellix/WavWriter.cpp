/*
 * Writes a 44-byte PCM WAV header on Open, appends raw sample bytes on Write and counts them, then
 * on Close pads the data to an even length and writes the RIFF and data sizes back into the
 * header. The file must be opened before Write does anything.
 */
#include "tools/mellix/WavWriter.hpp"

#include <cstring>

namespace tool {

namespace {

// Writes the low 16 bits in little-endian order, as RIFF requires.
void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}

}  // namespace

WavWriter::~WavWriter() { Close(); }

bool WavWriter::Open(const std::string& path, int channels, int samplerate, int bits) {
    Close();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return false;
    // The RIFF size at byte 4 and the data size at byte 40 stay zero until Close fills them in.
    uint8_t header[44] = {};
    // The bytes per frame: 2 channels of 16 bits give 4, so the byte rate at 44100 Hz is 176400.
    uint32_t align = uint32_t(channels * bits / 8);
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    Put32(header + 16, 16);
    Put16(header + 20, 1);
    Put16(header + 22, uint32_t(channels));
    Put32(header + 24, uint32_t(samplerate));
    Put32(header + 28, uint32_t(samplerate) * align);
    Put16(header + 32, align);
    Put16(header + 34, uint32_t(bits));
    std::memcpy(header + 36, "data", 4);
    data_bytes_ = 0;
    return std::fwrite(header, 1, sizeof header, file_) == sizeof header;
}

bool WavWriter::Write(const void* data, size_t bytes) {
    if (!file_) return false;
    data_bytes_ += bytes;
    return std::fwrite(data, 1, bytes, file_) == bytes;
}

bool WavWriter::Close() {
    if (!file_) return true;
    bool ok = true;
    if (data_bytes_ & 1) ok = std::fputc(0, file_) != EOF;  // chunks are padded to even sizes
    uint8_t size[4];
    // The RIFF size counts everything after its own field: for 1001 data bytes it is 36 + 1001 + 1
    // = 1038.
    Put32(size, uint32_t(36 + data_bytes_ + (data_bytes_ & 1)));
    ok = ok && std::fseek(file_, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
    Put32(size, uint32_t(data_bytes_));
    ok = ok && std::fseek(file_, 40, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
    // fclose runs even after an earlier failure, so the file is always closed and file_ is reset.
    ok = (std::fclose(file_) == 0) && ok;
    file_ = nullptr;
    return ok;
}

}  // namespace tool
