// The Ogg Vorbis decoder: decodes through the system's libvorbisfile, loaded
// at run time, to 16-bit PCM at the file's own rate and channel count, and
// reads the file's Vorbis comments. A chained file plays link after link as
// long as they share the first link's rate and channel count; the first link
// that changes either ends playback.
#pragma once

#include <memory>
#include <string>

#include "engine/decoders/OggVorbisLibraries.hpp"
#include "engine/decoders/StreamObject.hpp"
#include "platform/mmio/WaveFormat.hpp"

namespace engine {

class StreamOGG final : public StreamObject<StreamOGG> {
public:
    // `names` lets a test build load other libraries (or none).
    explicit StreamOGG(const OggLibraryNames& names = {});
    ~StreamOGG() override;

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

    bool LibrariesReady() const { return libs_.Ready(); }
    bool IsOpen() const { return opened_; }
    int32_t PositionMs() const;
    int32_t DurationMs() const { return length_ms_; }
    int64_t TotalFrames() const { return total_frames_; }  // of the links that play
    int64_t PlayedFrames() const { return frames_; }       // where the next Read begins
    const mmio::WAVEFORMATEX& Format() const { return format_; }

private:
    int32_t FrameBytes() const { return 2 * channels_; }
    STREAM_ERR Refuse();
    void MeasurePlayableLinks();
    void ReadComments();

    OggVorbisLibraries libs_;
    std::unique_ptr<VorbisFileState> state_ = std::make_unique<VorbisFileState>();
    intptr_t file_ = 0;    // the C run time's FILE, until vorbisfile owns it
    bool opened_ = false;  // vorbisfile holds the file and its state
    int32_t rate_ = 0;
    int16_t channels_ = 0;
    int32_t bitrate_ = 0;
    long playable_links_ = 0;
    int64_t total_frames_ = 0;
    int32_t length_ms_ = 0;
    int64_t frames_ = 0;  // samples per channel delivered since the start
    bool end_reached_ = false;
    // The record is packed; aligned here so that whoever reads the
    // published pointer may take its fields by reference.
    alignas(4) mmio::WAVEFORMATEX format_{};
};

}  // namespace engine
