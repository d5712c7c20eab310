// The CD audio decoder: a track named by its drive ("/dev/sr0/Track03.cda",
// "album.cue/Track03.cda", "D:\Track03.cda") or a 44-byte track file is
// matched by start and length against the discs of the drives in order, and
// the first drive that holds it plays it.
#pragma once

#include <memory>

#include "engine/cd/CDManager.hpp"
#include "engine/decoders/StreamObject.hpp"

namespace engine {

// Identifies the class for hosts that create it to list the drives.
constexpr CLSID CLSID_StreamCDA{0x5d0f8b61, 0x3c2e, 0x4f7a, {0x9b, 0x14, 0x6e, 0x2d, 0x83, 0x51, 0xa7, 0xc9}};
mellix::HRESULT CreateStreamCDA(const mellix::IID& riid, void** ppv);

// The 44-byte description of a track (RIFF form "CDDA"): start and length
// in minutes, seconds and frames.
struct TrackFileFacts {
    int32_t start_lba = 0;
    int32_t frames = 0;
};
// False unless "RIFF", "CDDA" and "fmt " are in place.
bool ParseTrackFile(const uint8_t bytes[44], TrackFileFacts* facts);
void MakeTrackFile(int32_t track_number, int32_t start_lba, int32_t frames, uint8_t out[44]);

class StreamCDA final : public StreamObject<StreamCDA> {
public:
    StreamCDA();
    ~StreamCDA() override;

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

    // Drives and discs, late bound.
    HRESULT get_DeviceCount(int32_t* out);
    HRESULT get_DeviceName(int32_t index, BSTR* out);
    HRESULT get_DeviceChar(int32_t index, BSTR* out);
    HRESULT get_DevicePath(int32_t index, BSTR* out);
    HRESULT SelectDevice(int32_t index, VARIANT_BOOL* result);
    HRESULT get_toc(IDispatch** out);
    HRESULT get_DiscPresent(VARIANT_BOOL* out);
    HRESULT OpenCD(VARIANT_BOOL* result);
    HRESULT CloseCD(VARIANT_BOOL* result);
    static const com::DispatchTable& Dispatch();

    STREAM_ERR Open(const std::string& path);
    void Close() { manager_.CloseSource(); }
    STREAM_ERR ReadData(void* buffer, int32_t bytes, int32_t* bytesRead) {
        return manager_.Read(buffer, bytes, bytesRead);
    }
    STREAM_ERR Seek(int32_t value, SEEK_MODE mode) { return manager_.SeekTo(value, mode); }
    CDManager& Manager() { return manager_; }

private:
    // The description of a track named by its drive; false when the name is
    // not of that form, the drive is unknown or its disc lacks the track.
    enum class Named { kNotNamed, kFound, kMissing };
    Named DescribeNamedTrack(const std::string& path, TrackFileFacts* facts);
    bool Ready();

    CDManager manager_;
    bool manager_ready_ = false;
};

}  // namespace engine
