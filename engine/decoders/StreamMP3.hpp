// The MPEG audio decoder: finds the first frame after the leading ID3v2 tags,
// describes the stream with an MPEG layer 3 wave format record and delivers
// the file's bytes unchanged from that frame on; the codec layer decodes them.
#pragma once

#include <string>

#include "engine/Bounds.hpp"
#include "engine/decoders/MP3FrameIndex.hpp"
#include "engine/decoders/MP3StreamFacts.hpp"
#include "engine/decoders/MPEGFrameHeader.hpp"
#include "engine/decoders/StreamObject.hpp"
#include "engine/decoders/modFileAccess.hpp"
#include "platform/mmio/WaveFormat.hpp"

namespace engine {

#pragma pack(push, 1)
// MPEGLAYER3WAVEFORMAT: the record and its 12 extra bytes in one piece.
struct MPEGLayer3WaveFormat {
    mmio::WAVEFORMATEX wfx;
    uint16_t wID;
    uint32_t fdwFlags;
    uint16_t nBlockSize;
    uint16_t nFramesPerBlock;
    uint16_t nCodecDelay;
};
#pragma pack(pop)
static_assert(sizeof(MPEGLayer3WaveFormat) == 30);

// The first offset from `start` up to `start` + 65536 holding a valid frame
// header, preferring one whose next frame follows it; -1 when there is none.
// `bytes` holds the file from `start` on (at least what the search may look
// at), `fileLength` the whole file's length.
int64_t FindFrameHeader(const uint8_t* bytes, size_t count, int64_t start, int64_t fileLength);

class StreamMP3 final : public StreamObject<StreamMP3> {
public:
    static constexpr int64_t kSearchSpan = bounds::kFrameSearchSpan;

    StreamMP3();
    ~StreamMP3() override;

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
    int32_t PositionMs();
    int32_t DurationMs() const;
    int32_t BitrateBps() const;

    bool IsOpen() const { return file_.handle != kernel::INVALID_HANDLE_VALUE; }
    int64_t FirstFrameOffset() const { return first_frame_offset_; }
    int64_t ReadOffset() const;  // where the next Read begins; -1 when closed
    const MPEGFrameHeader& Header() const { return header_; }
    const XingInfo& Xing() const { return xing_; }
    const VBRIInfo& Vbri() const { return vbri_; }
    // True when the first frame's Xing, Info or VBRI counts time the stream.
    bool CountsUsable() const { return counts_usable_; }
    const MPEGLayer3WaveFormat& Format() const { return format_; }

private:
    // Before the first successful open there is no stream to describe.
    bool HasHeader() const { return header_.bytes[0] == 0xFF; }
    int64_t StreamBytes() const;
    int64_t TotalFrames() const;
    // Reads the encoder's header of the first frame and the bit rate of the
    // first audio frames from `bytes`, which begin at the first frame;
    // `atStart` when nothing but zeros lies between the leading tags and it.
    void ReadStreamFacts(const uint8_t* bytes, size_t length, bool atStart);
    int64_t PercentTarget(int32_t percent) const;
    // The offset of the first audio frame at or after `target`.
    int64_t SnapToFrame(int64_t target);
    int64_t SecondsTarget(int32_t seconds);

    FileRecord file_;
    int64_t file_length_ = 0;
    int64_t first_frame_offset_ = 0;
    int64_t audio_start_ = 0;  // after an encoder's info frame, which is no audio
    MPEGFrameHeader header_{};
    XingInfo xing_{};
    VBRIInfo vbri_{};
    bool counts_usable_ = false;
    uint32_t header_frames_ = 0, header_bytes_ = 0;  // of the header that counts
    int32_t audio_bitrate_ = 0;                      // bit/s of the first audio frames
    MPEGLayer3WaveFormat format_{};
    MP3FrameIndex frames_;
};

}  // namespace engine
