// The RIFF WAVE decoder: hands the file's own format chunk to the converter
// and delivers the bytes of the data chunk unchanged.
#pragma once

#include <vector>

#include "engine/decoders/StreamObject.hpp"
#include "engine/decoders/modFileAccess.hpp"
#include "platform/mmio/WaveFormat.hpp"

namespace engine {

class StreamWAV final : public StreamObject<StreamWAV> {
public:
    ~StreamWAV() override;

    // _ISoundStream
    HRESULT get_Extensions(SAFEARRAY** out) override;
    HRESULT get_EndOfStream(VARIANT_BOOL* out) override;
    HRESULT get_Seekable(VARIANT_BOOL* out) override;
    HRESULT get_WFXPointer(intptr_t* out) override;

    // _ISoundInfo
    HRESULT get_Force16Bit(VARIANT_BOOL* out) override;
    HRESULT get_samplerate(int32_t* out) override;
    HRESULT get_channels(int16_t* out) override;
    HRESULT get_bitspersample(int16_t* out) override;
    HRESULT get_Bitrate(int32_t* out) override;
    HRESULT get_position(int32_t* out) override;
    HRESULT get_Duration(int32_t* out) override;

    STREAM_ERR Open(const std::string& path);
    void Close() { FileClose(file_); }
    STREAM_ERR ReadData(void* buffer, int32_t bytes, int32_t* bytesRead);
    STREAM_ERR Seek(int32_t value, SEEK_MODE mode);
    int32_t PositionMs() const;
    int32_t DurationMs() const;

private:
    int32_t DataEnd() const { return data_offset_ + data_size_; }

    FileRecord file_;
    int32_t data_offset_ = 0, data_size_ = 0;
    int32_t format_offset_ = 0, format_size_ = 0;
    std::vector<uint8_t> format_bytes_;  // the "fmt " chunk, at least 18 bytes
    mmio::WAVEFORMATEX format_{};
};

}  // namespace engine
