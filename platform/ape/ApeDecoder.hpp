// One open APE file on FFmpeg: its facts, its PCM in the file's own width,
// interleaved, and seeking exact to the block.
#pragma once

#include <cstdint>
#include <memory>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;

namespace apelib {

class ApeDecoder {
public:
    // nullptr when the file cannot be decoded; *error says why.
    static std::unique_ptr<ApeDecoder> Open(const char* path, int* error);
    ~ApeDecoder();
    ApeDecoder(const ApeDecoder&) = delete;
    ApeDecoder& operator=(const ApeDecoder&) = delete;

    int32_t SampleRate() const { return rate_; }
    int32_t Bits() const { return bits_; }
    int32_t Channels() const { return channels_; }
    int32_t BlockAlign() const { return channels_ * bits_ / 8; }
    int64_t TotalBlocks() const { return total_blocks_; }
    int64_t FileBytes() const { return file_bytes_; }
    int32_t FileVersion() const { return version_; }
    int32_t CompressionLevel() const { return level_; }
    int32_t FormatFlags() const { return flags_; }
    int64_t CurrentBlock() const { return position_; }

    // Up to `blocks` blocks into `out`; the count delivered, 0 at the end.
    int64_t Decode(uint8_t* out, int64_t blocks, int* error);
    int Seek(int64_t block);

private:
    ApeDecoder() = default;
    bool Start(const char* path, int* error);
    // The next decoded frame into frame_; false at the end or on an error.
    bool NextFrame(int* error);
    void Copy(uint8_t* out, int first, int count) const;

    int fd_ = -1;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;

    int32_t rate_ = 0, bits_ = 0, channels_ = 0;
    int32_t version_ = 0, level_ = 0, flags_ = 0;
    int64_t total_blocks_ = 0, file_bytes_ = 0;

    int64_t position_ = 0;            // block number of the next block GetData delivers
    int64_t frame_start_ = 0;         // block number of frame_'s first sample
    int frame_used_ = 0;              // samples of frame_ already delivered or dropped
    int64_t next_decoded_block_ = 0;  // block number of the decoder's next sample
    bool input_done_ = false;
    bool resync_ = true;  // the next packet's own block number starts the count
};

}  // namespace apelib
