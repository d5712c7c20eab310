// Wave format records of the kinds the codec layer converts.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/mmio/WaveFormat.hpp"
#include "support/MemoryStream.hpp"

namespace outtest {

// A plain PCM record. For 48000 Hz, 2 channels and 24 bits: nBlockAlign = 6 and nAvgBytesPerSec =
// 288000.
inline std::vector<uint8_t> PcmRecord(uint32_t rate, uint16_t channels, uint16_t bits) {
    mmio::WAVEFORMATEX f{};
    f.wFormatTag = mmio::WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return MemoryStream::RecordOf(f);
}

// Writes the low 16 bits, low byte first. Negative values keep their two's-complement bits, so
// -256 is written as 0x00, 0xFF.
inline void PutU16(std::vector<uint8_t>& v, int32_t value) {
    v.push_back(static_cast<uint8_t>(value & 0xFF));
    v.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// IMA ADPCM, 4 bits, blocks of 1024 bytes per channel.
inline std::vector<uint8_t> ImaAdpcmRecord(uint32_t rate, uint16_t channels) {
    mmio::WAVEFORMATEX f{};
    f.wFormatTag = mmio::WAVE_FORMAT_IMA_ADPCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 4;
    f.nBlockAlign = static_cast<uint16_t>(1024 * channels);
    // Each channel's 4-byte block header holds one sample, and every other byte holds two. For 2
    // channels: (2048 - 8) * 2 / 2 + 1 = 2041 frames per block.
    const uint32_t frames = (f.nBlockAlign - 4u * channels) * 2u / channels + 1;
    // Widened to 64 bits before multiplying. For 22050 Hz stereo: 22050 * 2048 / 2041 = 22125
    // bytes per second.
    f.nAvgBytesPerSec = static_cast<uint32_t>(uint64_t{rate} * f.nBlockAlign / frames);
    std::vector<uint8_t> extra;
    // The extra bytes carry the frames per block.
    PutU16(extra, static_cast<int32_t>(frames));
    return MemoryStream::RecordOf(f, extra);
}

// Microsoft ADPCM, 4 bits, the seven standard coefficient pairs.
inline std::vector<uint8_t> MsAdpcmRecord(uint32_t rate, uint16_t channels) {
    mmio::WAVEFORMATEX f{};
    f.wFormatTag = mmio::WAVE_FORMAT_ADPCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 4;
    f.nBlockAlign = static_cast<uint16_t>(1024 * channels);
    // Each channel's 7-byte header holds two samples. For mono: (1024 - 7) * 2 + 2 = 2036 frames.
    // At 11025 Hz that gives 11025 * 1024 / 2036 = 5544 bytes per second.
    const uint32_t frames = (f.nBlockAlign - 7u * channels) * 2u / channels + 2;
    f.nAvgBytesPerSec = static_cast<uint32_t>(uint64_t{rate} * f.nBlockAlign / frames);
    std::vector<uint8_t> extra;
    PutU16(extra, static_cast<int32_t>(frames));
    // The coefficient count, then each pair as two 16-bit values: 32 extra bytes in all.
    PutU16(extra, 7);
    const int32_t coefficients[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                        {240, 0}, {460, -208}, {392, -232}};
    for (const auto& pair : coefficients) {
        PutU16(extra, pair[0]);
        PutU16(extra, pair[1]);
    }
    return MemoryStream::RecordOf(f, extra);
}

inline std::vector<uint8_t> G711Record(uint16_t tag, uint32_t rate, uint16_t channels) {
    mmio::WAVEFORMATEX f{};
    f.wFormatTag = tag;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 8;
    // One byte per sample, so the block is one byte per channel.
    f.nBlockAlign = channels;
    f.nAvgBytesPerSec = rate * channels;
    return MemoryStream::RecordOf(f);
}

// MPEG layer 3 as a decoder hands it over: the record says 0 bits per sample.
inline std::vector<uint8_t> Mp3Record(uint32_t rate, uint16_t channels) {
    mmio::WAVEFORMATEX f{};
    f.wFormatTag = mmio::WAVE_FORMAT_MPEGLAYER3;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 0;
    // The byte rate is fixed at 16000 whatever the rate and channels.
    f.nBlockAlign = 1;
    f.nAvgBytesPerSec = 16000;
    std::vector<uint8_t> extra(12, 0);
    extra[0] = 1;  // MPEGLAYER3_ID_MPEG
    return MemoryStream::RecordOf(f, extra);
}

inline std::vector<uint8_t> FloatRecord(uint32_t rate, uint16_t channels) {
    mmio::WAVEFORMATEX f{};
    f.wFormatTag = mmio::WAVE_FORMAT_IEEE_FLOAT;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 32;
    // Four bytes per 32-bit float sample per channel.
    f.nBlockAlign = static_cast<uint16_t>(4 * channels);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return MemoryStream::RecordOf(f);
}

// Bytes per second a record announces.
inline uint32_t AvgBytes(const std::vector<uint8_t>& record) {
    mmio::WAVEFORMATEX f;
    // Copies the record's leading WAVEFORMATEX bytes. The record must be at least that long, as
    // the records built here always are.
    std::memcpy(&f, record.data(), sizeof f);
    return f.nAvgBytesPerSec;
}

inline uint16_t BlockAlign(const std::vector<uint8_t>& record) {
    mmio::WAVEFORMATEX f;
    // Read the same way as AvgBytes.
    std::memcpy(&f, record.data(), sizeof f);
    return f.nBlockAlign;
}

}  // namespace outtest
