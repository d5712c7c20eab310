/*
 * Implements the APE decoder behind the C interface with FFmpeg's ape demuxer and decoder, reading
 * a file descriptor through custom AVIO callbacks. Open runs Start, which checks the header,
 * builds the format and codec contexts and reads the stream's width, channels, rate and length.
 * Decode pulls frames through NextFrame and interleaves them with Copy. Positions are counted in
 * blocks: frame_start_, frame_used_ and next_decoded_block_ place the held frame, and position_ is
 * where the next Decode begins. Seek either moves within the held frame or reseeks the demuxer and
 * leaves Decode to skip up to position_.
 */
#include "platform/ape/ApeDecoder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "platform/ape/APEDecompress.h"
#include "platform/ape/HeaderCheck.hpp"

namespace apelib {

namespace {

constexpr int kIoBufferBytes = 64 * 1024;

// Retries reads cut short by a signal; a read of 0 bytes becomes AVERROR_EOF, the end marker AVIO
// expects.
int ReadFile(void* opaque, uint8_t* to, int bytes) {
    const int fd = *static_cast<int*>(opaque);
    for (;;) {
        const ssize_t n = ::read(fd, to, static_cast<size_t>(bytes));
        if (n > 0) return static_cast<int>(n);
        if (n == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

int64_t SeekFile(void* opaque, int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    // AVIO asks for the total size with AVSEEK_SIZE, answered here from fstat; the AVSEEK_FORCE
    // bit is stripped because lseek does not know it.
    if (whence == AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

// FFmpeg's APE decoder gives planar output, with 24-bit samples held in S32P; any other pairing
// would make Copy read the wrong layout.
bool WidthMatches(AVSampleFormat format, int bits) {
    switch (format) {
        case AV_SAMPLE_FMT_U8P:
            return bits == 8;
        case AV_SAMPLE_FMT_S16P:
            return bits == 16;
        case AV_SAMPLE_FMT_S32P:
            return bits == 24;
        default:
            return false;
    }
}

// A library prints nothing: damaged files are reported through error codes.
void Silent(void*, int, const char*, va_list) {}

}  // namespace

std::unique_ptr<ApeDecoder> ApeDecoder::Open(const char* path, int* error) {
    // av_log_set_callback is process-wide, so a function-local static installs the silent logger
    // once, on the first Open.
    static const bool quiet = (av_log_set_callback(Silent), true);
    (void)quiet;
    std::unique_ptr<ApeDecoder> decoder(new ApeDecoder);
    int reason = APE_ERROR_SUCCESS;
    if (!decoder->Start(path, &reason)) {
        if (error) *error = reason;
        return nullptr;
    }
    if (error) *error = APE_ERROR_SUCCESS;
    return decoder;
}

bool ApeDecoder::Start(const char* path, int* error) {
    *error = APE_ERROR_INVALID_INPUT_FILE;
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // When this fails, fd_ may already be open; the destructor closes it.
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    file_bytes_ = st.st_size;
    // Runs before FFmpeg sees the file, so header counts the file cannot hold are refused before
    // the demuxer allocates from them.
    if (!HeaderFitsFile(fd_, file_bytes_)) return false;

    *error = APE_ERROR_INSUFFICIENT_MEMORY;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    if (!buffer) return false;
    // The callbacks reach the descriptor through &fd_, so that address must stay valid for io_'s
    // lifetime. The write flag of 0 makes the context read-only.
    io_ = avio_alloc_context(buffer, kIoBufferBytes, 0, &fd_, ReadFile, nullptr, SeekFile);
    if (!io_) {
        // No context owns the buffer yet. Once io_ exists, the destructor frees it through
        // io_->buffer, since AVIO may replace it.
        av_free(buffer);
        return false;
    }
    format_ = avformat_alloc_context();
    if (!format_) return false;
    format_->pb = io_;
    // With CUSTOM_IO, avformat_close_input leaves pb alone; the destructor frees io_ itself.
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Read as a stream the demuxer does not look at the tags at the end:
    // the engine reads those itself, and a damaged tag cannot cost memory here.
    io_->seekable = 0;
    *error = APE_ERROR_INVALID_INPUT_FILE;
    // The input format is forced to ape, so nothing is probed. On failure avformat_open_input
    // frees the context and nulls format_.
    if (avformat_open_input(&format_, "", av_find_input_format("ape"), nullptr) < 0) return false;
    // Seeking is restored after the header is read, so av_seek_frame works in Seek.
    io_->seekable = AVIO_SEEKABLE_NORMAL;

    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream_ < 0 || !codec) return false;
    AVStream* stream = format_->streams[stream_];
    // The duration becomes total_blocks_, which bounds Decode and Seek, so an unknown or empty
    // length is refused.
    if (stream->duration <= 0 || stream->duration == AV_NOPTS_VALUE) return false;

    *error = APE_ERROR_UNSUPPORTED_FORMAT;
    codec_ = avcodec_alloc_context3(codec);
    if (!codec_ || avcodec_parameters_to_context(codec_, stream->codecpar) < 0) return false;
    codec_->thread_count = 1;
    // FFmpeg decodes mono and stereo at 8, 16 and 24 bits; anything else is refused here.
    if (avcodec_open2(codec_, codec, nullptr) < 0) return false;
    bits_ = stream->codecpar->bits_per_coded_sample;
    channels_ = codec_->ch_layout.nb_channels;
    rate_ = codec_->sample_rate;
    if (!WidthMatches(codec_->sample_fmt, bits_) || channels_ < 1 || channels_ > 2 || rate_ <= 0)
        return false;

    total_blocks_ = stream->duration;
    // Three little-endian 16-bit fields follow: version, compression level and format flags. With
    // fewer than 6 bytes they stay unchanged.
    if (stream->codecpar->extradata_size >= 6) {
        const uint8_t* extra = stream->codecpar->extradata;
        version_ = extra[0] | extra[1] << 8;
        level_ = extra[2] | extra[3] << 8;
        flags_ = extra[4] | extra[5] << 8;
    }
    *error = APE_ERROR_INSUFFICIENT_MEMORY;
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!packet_ || !frame_) return false;
    *error = APE_ERROR_SUCCESS;
    return true;
}

ApeDecoder::~ApeDecoder() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
    if (io_) av_freep(&io_->buffer);
    avio_context_free(&io_);
    if (fd_ >= 0) ::close(fd_);
}

// Alternates receive and send: EAGAIN means the decoder wants a packet. A read failure sends the
// null packet to drain the decoder and loops until AVERROR_EOF.
bool ApeDecoder::NextFrame(int* error) {
    for (;;) {
        const int received = avcodec_receive_frame(codec_, frame_);
        if (received == 0) {
            frame_start_ = next_decoded_block_;
            next_decoded_block_ += frame_->nb_samples;
            frame_used_ = 0;
            return true;
        }
        if (received == AVERROR_EOF) return false;
        if (received != AVERROR(EAGAIN)) {
            // A damaged frame: what follows starts at the next frame's own block.
            *error = APE_ERROR_DECOMPRESSING_FRAME;
            resync_ = true;
        }
        if (input_done_) return false;
        if (av_read_frame(format_, packet_) < 0) {
            input_done_ = true;
            avcodec_send_packet(codec_, nullptr);  // drain what the decoder holds
            continue;
        }
        if (packet_->stream_index == stream_) {
            // After a seek or a damaged frame, the block counter is rebased on the packet's pts,
            // in the same units as the duration taken as total_blocks_.
            if (resync_ && packet_->pts != AV_NOPTS_VALUE) next_decoded_block_ = packet_->pts;
            resync_ = false;
            // A rejected packet is dropped, and the next one rebases the counter.
            if (avcodec_send_packet(codec_, packet_) < 0) {
                *error = APE_ERROR_DECOMPRESSING_FRAME;
                resync_ = true;
            }
        }
        av_packet_unref(packet_);
    }
}

// Interleaves planar samples into little-endian frames. For stereo 16-bit, sample i of channel 1
// goes to byte (2i + 1) * 2.
void ApeDecoder::Copy(uint8_t* out, int first, int count) const {
    const int channels = channels_;
    switch (bits_) {
        case 8:
            for (int c = 0; c < channels; ++c) {
                const uint8_t* in = frame_->extended_data[c] + first;
                for (int i = 0; i < count; ++i) out[i * channels + c] = in[i];
            }
            break;
        case 16:
            for (int c = 0; c < channels; ++c) {
                const auto* in = reinterpret_cast<const int16_t*>(frame_->extended_data[c]) + first;
                for (int i = 0; i < count; ++i) {
                    uint8_t* to = out + (i * channels + c) * 2;
                    const auto v = static_cast<uint16_t>(in[i]);
                    to[0] = uint8_t(v);
                    to[1] = uint8_t(v >> 8);
                }
            }
            break;
        // An int32 of 0x12345600 is written as 0x56, 0x34, 0x12, dropping the low byte, which the
        // 24-bit decode leaves empty.
        default:  // 24 bits, held in the top of 32
            for (int c = 0; c < channels; ++c) {
                const auto* in = reinterpret_cast<const int32_t*>(frame_->extended_data[c]) + first;
                for (int i = 0; i < count; ++i) {
                    uint8_t* to = out + (i * channels + c) * 3;
                    const auto v = static_cast<uint32_t>(in[i]);
                    to[0] = uint8_t(v >> 8);
                    to[1] = uint8_t(v >> 16);
                    to[2] = uint8_t(v >> 24);
                }
            }
            break;
    }
}

int64_t ApeDecoder::Decode(uint8_t* out, int64_t blocks, int* error) {
    *error = APE_ERROR_SUCCESS;
    const int align = BlockAlign();
    int64_t done = 0;
    // A damaged frame may decode to more than the header counts: the file ends where it says.
    blocks = std::min(blocks, std::max<int64_t>(total_blocks_ - position_, 0));
    while (done < blocks) {
        // An empty frame_, after allocation or a Seek's unref, has zero samples, so this also
        // fetches the first frame.
        if (frame_used_ >= frame_->nb_samples) {
            if (!NextFrame(error)) break;
            continue;
        }
        const int left = frame_->nb_samples - frame_used_;
        const int64_t at = frame_start_ + frame_used_;
        // After a seek to block 1000 that lands on a frame starting at 512, 488 samples are
        // skipped here before any are copied.
        if (at < position_) {  // before the block a seek asked for
            frame_used_ += static_cast<int>(std::min<int64_t>(left, position_ - at));
            continue;
        }
        const int n = static_cast<int>(std::min<int64_t>(left, blocks - done));
        Copy(out + done * align, frame_used_, n);
        frame_used_ += n;
        done += n;
        // position_ follows the block copied last, so a Seek inside the held frame can compare
        // against it.
        position_ = at + n;
    }
    return done;
}

int ApeDecoder::Seek(int64_t block) {
    block = std::clamp<int64_t>(block, 0, total_blocks_);
    // Within what is already decoded, or still ahead in the frame held: no new seek.
    if (block >= frame_start_ + frame_used_ && block < frame_start_ + frame_->nb_samples) {
        position_ = block;
        return APE_ERROR_SUCCESS;
    }
    // BACKWARD lands on the frame at or before the block; Decode skips the samples ahead of
    // position_.
    if (av_seek_frame(format_, stream_, block, AVSEEK_FLAG_BACKWARD) < 0) return APE_ERROR_IO_READ;
    avcodec_flush_buffers(codec_);
    // Unreferencing leaves zero samples, so the next Decode fetches a frame. The counter reset to
    // 0 is replaced by the first packet's pts because resync_ is set.
    av_frame_unref(frame_);
    frame_used_ = 0;
    input_done_ = false;
    resync_ = true;
    next_decoded_block_ = 0;
    position_ = block;
    return APE_ERROR_SUCCESS;
}

}  // namespace apelib
