// The Monkey's Audio decoder: PCM from the decoder library, described by a
// plain PCM format record; tags from the file's APE tag.
#pragma once

#include "engine/decoders/MACLibrary.hpp"
#include "engine/decoders/StreamObject.hpp"
#include "platform/mmio/WaveFormat.hpp"

namespace engine {

// Open must succeed before ReadData, Seek and the getters report a stream. Close drops only the
// decoder, and the destructor calls it.
class StreamAPE final : public StreamObject<StreamAPE> {
public:
    ~StreamAPE() override { Close(); }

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
    // The stream facts keep their values until the next Open replaces them.
    void Close() { decoder_.reset(); }
    STREAM_ERR ReadData(void* buffer, int32_t bytes, int32_t* bytesRead);
    STREAM_ERR Seek(int32_t value, SEEK_MODE mode);
    int32_t PositionMs() const;

private:
    int32_t Info(int field) const;

    // Set by Open to the bound library and not owned.
    const MACLibrary* library_ = nullptr;
    // Empty while no file is open; ReadData and Seek test it first.
    MACLibrary::Decoder decoder_;
    int16_t bits_ = 0, channels_ = 0;
    int32_t rate_ = 0, kbps_ = 0, length_ms_ = 0, total_blocks_ = 0;
    bool end_reached_ = false;
    // Built by Open from the rate, channels and bits; its nBlockAlign sets the block size used by
    // ReadData.
    mmio::WAVEFORMATEX format_{};
};

}  // namespace engine
