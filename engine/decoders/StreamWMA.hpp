// The Windows Media audio decoder: the runtime's synchronous reader decodes
// the file to 16-bit PCM, one sample after another, and the stream hands out
// their bytes in whatever amounts the caller asks for. The file's header
// attributes become tags under their own names, after any ID3 tags, and give
// the length, the bit rate and the seekability.
#pragma once

#include <string>
#include <vector>

#include "engine/decoders/StreamObject.hpp"
#include "engine/decoders/WMRuntime.hpp"
#include "platform/com/ComPtr.hpp"
#include "platform/mmio/WaveFormat.hpp"
#include "platform/wmf/WMInterfaces.hpp"

namespace engine {

class StreamWMA final : public StreamObject<StreamWMA> {
public:
    // `runtime` names the library to load; a name that cannot be loaded leaves no reader.
    explicit StreamWMA(const char* runtime = wmf::kRuntimeLibrary);
    ~StreamWMA() override;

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
    void Close();
    STREAM_ERR ReadData(void* buffer, int32_t bytes, int32_t* bytesRead);
    STREAM_ERR Seek(int32_t value, SEEK_MODE mode);
    int32_t PositionMs() const;
    int32_t DurationMs() const;

    bool HasRuntime() const { return static_cast<bool>(reader_); }

private:
    bool ChooseOutput();
    void ReadAttributes(const std::string& path);
    bool FetchSample();

    WMRuntime runtime_;
    com::Ptr<wmf::IWMSyncReader> reader_;  // released before the runtime is unloaded
    bool reader_open_ = false;
    mmio::WAVEFORMATEX format_{};
    int64_t duration_ = 0;      // the "Duration" attribute, 100-ns units
    int64_t bitrate_ = 0;       // the "Bitrate" attribute, bits per second
    int16_t seekable_ = 0;      // the first two bytes of the "Seekable" attribute
    uint64_t sample_time_ = 0;  // of the sample in the buffer, 100-ns units
    std::vector<uint8_t> sample_;
    size_t read_index_ = 0;
    bool end_reached_ = false;
};

}  // namespace engine
