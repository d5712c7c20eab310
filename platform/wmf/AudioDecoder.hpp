// The audio of an ASF file decoded by libavformat and libavcodec and turned
// into interleaved PCM at the stream's own rate and channel count by
// libswresample: the same conversion the ffmpeg program makes.
//
// Positions are sample counts at the stream's rate from the first decoded
// sample. A seek lands on its sample exactly: the demuxer goes back to a
// packet before the target, and what the codec decodes up to the target is
// dropped, so the codec's state at the target is the one a decode from the
// start would have. A stream whose codec state runs through the whole file
// (noise-coded WMA at low bit rates) is decoded from the start instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/wmf/WMInterfaces.hpp"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace wmf {

class AudioDecoder {
public:
    AudioDecoder();
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // S_OK, or NS_E_FILE_OPEN_FAILED / NS_E_INVALID_DATA / NS_E_UNSUPPORTED_FORMAT.
    HRESULT Open(const std::string& path);
    void Close();
    bool IsOpen() const;

    int Rate() const { return rate_; }
    int Channels() const { return channels_; }
    // 16 (signed) or 8 (unsigned) bits per output sample.
    void SetSampleBits(int bits) { bits_ = bits; }
    int SampleBits() const { return bits_; }
    int BlockAlign() const { return channels_ * bits_ / 8; }
    bool HasStream(int number) const;  // an ASF stream number of the file
    int StreamNumber() const;          // the ASF number of the audio stream

    // The next decoded block and the sample index of its first sample;
    // NS_E_NO_MORE_SAMPLES at the end.
    HRESULT Next(std::vector<uint8_t>& pcm, int64_t& first_sample);
    // The next block begins at `sample` (clamped to the end of the audio).
    HRESULT Seek(int64_t sample);
    HRESULT Rewind();

private:
    HRESULT OpenCodec();
    HRESULT Decode(AVFrame* frame);  // the next decoded frame, or NS_E_NO_MORE_SAMPLES
    bool Convert(const AVFrame* frame, std::vector<uint8_t>& pcm);
    int64_t EstimateFirstSample(const AVFrame* frame) const;
    void Calibrate(const AVFrame* frame, int64_t first_sample);
    HRESULT CalibrateFromStart();
    HRESULT SeekFrom(int64_t sample, int64_t back_ms);

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwrContext* swr_ = nullptr;
    int swr_in_format_ = -1, swr_in_rate_ = 0, swr_in_channels_ = 0, swr_out_bits_ = 0;

    std::string path_;
    int stream_ = -1;
    int rate_ = 0, channels_ = 0, bits_ = 16;
    int frame_len_ = 0;         // the codec's fixed frame length, 0 when it has none
    bool noise_coded_ = false;  // seeks decode from the start to stay exact
    bool draining_ = false;     // the demuxer has ended; the codec gives what it holds
    bool pristine_ = true;      // nothing read since opening or rewinding
    int64_t next_sample_ = 0;
    int64_t drop_until_ = 0;  // samples before this index are decoded and dropped
    bool pending_ = false;    // frame_ holds a decoded frame not yet handed out
    bool calibrated_ = false;
    int frames_from_start_ = 0;
    int64_t pts_offset_ = 0;  // samples between a frame's time stamp and its index
};

}  // namespace wmf
