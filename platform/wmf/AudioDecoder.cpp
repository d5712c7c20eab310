#include "platform/wmf/AudioDecoder.hpp"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include "platform/wmf/WmfBounds.hpp"

namespace wmf {

namespace {

// The frame length of the first two WMA versions: it depends only on the
// rate (and the version), and every decoded block is a whole number of them.
int WmaFrameLength(int rate, int version) {
    int bits;
    if (rate <= 16000)
        bits = 9;
    else if (rate <= 22050 || (rate <= 32000 && version == 1))
        bits = 10;
    else
        bits = 11;
    return 1 << bits;
}

// Whether the first two WMA versions fill high bands with noise from a
// generator whose state runs through the whole file: the codec's own rule.
// Such a stream decodes after a seek to the same sound but other samples,
// unless it is decoded from the start. Near a threshold it counts as noise
// coded, so that a rounding difference can only cost time.
bool UsesNoiseCoding(int version, int rate, int channels, int64_t bit_rate) {
    int rate1 = rate;
    if (version == 2) {
        for (int standard : {44100, 22050, 16000, 11025, 8000})
            if (rate >= standard) {
                rate1 = standard;
                break;
            }
    }
    const float bps = float(bit_rate) / float(channels * rate);
    const float bps1 = channels == 2 ? bps * 1.6f : bps;
    if (rate1 == 44100) return bps1 < 0.61f + 0.01f;
    if (rate1 == 22050) return bps1 < 1.16f + 0.01f;
    return true;
}

}  // namespace

AudioDecoder::AudioDecoder() = default;
AudioDecoder::~AudioDecoder() { Close(); }

bool AudioDecoder::IsOpen() const { return format_ != nullptr; }

void AudioDecoder::Close() {
    swr_free(&swr_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
    stream_ = -1;
    rate_ = channels_ = frame_len_ = 0;
    noise_coded_ = false;
    swr_in_format_ = -1;
    swr_in_rate_ = swr_in_channels_ = swr_out_bits_ = 0;
    draining_ = false;
    pristine_ = true;
    next_sample_ = drop_until_ = 0;
    calibrated_ = false;
    frames_from_start_ = 0;
    pending_ = false;
    pts_offset_ = 0;
}

HRESULT AudioDecoder::Open(const std::string& path) {
    Close();
    path_ = path;
    // A library prints nothing: damaged files are reported through results.
    av_log_set_level(AV_LOG_QUIET);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // The "file:" prefix keeps a colon in the name from choosing a protocol.
    int r = avformat_open_input(&format_, ("file:" + path).c_str(), av_find_input_format("asf"), &options);
    av_dict_free(&options);
    if (r < 0) {
        format_ = nullptr;
        return r == AVERROR(ENOENT) || r == AVERROR(EACCES) ? NS_E_FILE_OPEN_FAILED : NS_E_INVALID_DATA;
    }
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream_ < 0) {
        Close();
        return NS_E_UNSUPPORTED_FORMAT;
    }
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        format_->streams[i]->discard = int(i) == stream_ ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVCodecParameters* par = format_->streams[stream_]->codecpar;
    rate_ = par->sample_rate;
    channels_ = par->ch_layout.nb_channels;
    if (rate_ <= 0 || rate_ > kMaxRate || channels_ <= 0 || channels_ > kMaxChannels) {
        Close();
        return NS_E_UNSUPPORTED_FORMAT;
    }
    if (par->codec_id == AV_CODEC_ID_WMAV1 || par->codec_id == AV_CODEC_ID_WMAV2) {
        const int version = par->codec_id == AV_CODEC_ID_WMAV1 ? 1 : 2;
        frame_len_ = WmaFrameLength(rate_, version);
        noise_coded_ = UsesNoiseCoding(version, rate_, channels_, par->bit_rate);
    }
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!packet_ || !frame_) {
        Close();
        return mellix::E_OUTOFMEMORY;
    }
    if (HRESULT hr = OpenCodec(); hr != mellix::S_OK) {
        Close();
        return hr;
    }
    return mellix::S_OK;
}

// A fresh codec: after a seek it has the state of a decode from the start.
HRESULT AudioDecoder::OpenCodec() {
    avcodec_free_context(&codec_);
    const AVCodecParameters* par = format_->streams[stream_]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) return NS_E_UNSUPPORTED_FORMAT;
    codec_ = avcodec_alloc_context3(codec);
    if (!codec_) return mellix::E_OUTOFMEMORY;
    codec_->thread_count = 1;
    codec_->pkt_timebase = format_->streams[stream_]->time_base;
    if (avcodec_parameters_to_context(codec_, par) < 0 || avcodec_open2(codec_, codec, nullptr) < 0) {
        avcodec_free_context(&codec_);
        return NS_E_UNSUPPORTED_FORMAT;
    }
    draining_ = false;
    pending_ = false;
    return mellix::S_OK;
}

bool AudioDecoder::HasStream(int number) const {
    if (!format_) return false;
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (format_->streams[i]->id == number) return true;
    return false;
}

int AudioDecoder::StreamNumber() const { return format_ ? format_->streams[stream_]->id : 0; }

HRESULT AudioDecoder::Decode(AVFrame* frame) {
    int errors = 0;
    for (;;) {
        int r = avcodec_receive_frame(codec_, frame);
        if (r == 0) {
            pristine_ = false;
            return mellix::S_OK;
        }
        if (r == AVERROR_EOF) return NS_E_NO_MORE_SAMPLES;
        if (r != AVERROR(EAGAIN)) {
            // A damaged packet is passed over, as the ffmpeg program does.
            if (++errors > kMaxErrorsInARow) return NS_E_NO_MORE_SAMPLES;
            continue;
        }
        if (draining_) return NS_E_NO_MORE_SAMPLES;
        r = av_read_frame(format_, packet_);
        pristine_ = false;
        if (r < 0) {
            avcodec_send_packet(codec_, nullptr);
            draining_ = true;
            continue;
        }
        if (packet_->stream_index == stream_) {
            if (avcodec_send_packet(codec_, packet_) < 0 && ++errors > kMaxErrorsInARow) {
                av_packet_unref(packet_);
                return NS_E_NO_MORE_SAMPLES;
            }
        }
        av_packet_unref(packet_);
    }
}

bool AudioDecoder::Convert(const AVFrame* frame, std::vector<uint8_t>& pcm) {
    if (!swr_ || frame->format != swr_in_format_ || frame->sample_rate != swr_in_rate_ ||
        frame->ch_layout.nb_channels != swr_in_channels_ || bits_ != swr_out_bits_) {
        swr_free(&swr_);
        if (frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0) return false;
        // The same layout out as in: samples are only reformatted, never mixed.
        AVChannelLayout in{}, out{};
        av_channel_layout_copy(&in, &frame->ch_layout);
        if (frame->ch_layout.nb_channels == channels_)
            av_channel_layout_copy(&out, &frame->ch_layout);
        else
            av_channel_layout_default(&out, channels_);
        const AVSampleFormat out_format = bits_ == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
        int r = swr_alloc_set_opts2(&swr_, &out, out_format, rate_, &in, AVSampleFormat(frame->format),
                                    frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        if (r < 0 || swr_init(swr_) < 0) {
            swr_free(&swr_);
            return false;
        }
        swr_in_format_ = frame->format;
        swr_in_rate_ = frame->sample_rate;
        swr_in_channels_ = frame->ch_layout.nb_channels;
        swr_out_bits_ = bits_;
    }
    const int room = swr_get_out_samples(swr_, frame->nb_samples);
    if (room < 0) return false;
    pcm.resize(size_t(room) * size_t(BlockAlign()));
    uint8_t* out = pcm.data();
    const int made =
        swr_convert(swr_, &out, room, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (made < 0) return false;
    pcm.resize(size_t(made) * size_t(BlockAlign()));
    return true;
}

int64_t AudioDecoder::EstimateFirstSample(const AVFrame* frame) const {
    const int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) return -1;
    int64_t sample =
        av_rescale_q(pts, format_->streams[stream_]->time_base, AVRational{1, rate_}) - pts_offset_;
    // Time stamps have millisecond steps; blocks begin on whole frames.
    if (frame_len_ > 0) sample = (sample + frame_len_ / 2) / frame_len_ * frame_len_;
    return sample;
}

HRESULT AudioDecoder::Next(std::vector<uint8_t>& pcm, int64_t& first_sample) {
    if (!format_) return NS_E_INVALID_REQUEST;
    for (;;) {
        if (!pending_) {
            const bool from_start = pristine_;
            if (HRESULT hr = Decode(frame_); hr != mellix::S_OK) return hr;
            if (from_start) frames_from_start_ = 0;
            // The second frame of a decode from the start (the first may come
            // out short of a frame) tells how time stamps relate to samples.
            if (++frames_from_start_ == 2 && !calibrated_) Calibrate(frame_, next_sample_);
        }
        pending_ = false;
        const bool converted = Convert(frame_, pcm);
        av_frame_unref(frame_);
        if (!converted) return NS_E_INVALID_DATA;
        const int64_t count = int64_t(pcm.size()) / BlockAlign();
        const int64_t first = next_sample_;
        next_sample_ += count;
        if (next_sample_ <= drop_until_) continue;
        if (first < drop_until_) {
            pcm.erase(pcm.begin(), pcm.begin() + (drop_until_ - first) * BlockAlign());
            first_sample = drop_until_;
        } else {
            first_sample = first;
        }
        if (pcm.empty()) continue;
        return mellix::S_OK;
    }
}

HRESULT AudioDecoder::Rewind() {
    if (!format_) return NS_E_INVALID_REQUEST;
    next_sample_ = drop_until_ = 0;
    if (pristine_ && !pending_) return mellix::S_OK;
    // Time 0 puts the demuxer back at its first data packet; a demuxer that
    // cannot go back is opened anew.
    if (av_seek_frame(format_, stream_, 0, AVSEEK_FLAG_BACKWARD) < 0) {
        const std::string path = path_;
        const int bits = bits_;
        if (HRESULT hr = Open(path); hr != mellix::S_OK) return hr;
        bits_ = bits;
        return mellix::S_OK;
    }
    pristine_ = true;
    return OpenCodec();
}

void AudioDecoder::Calibrate(const AVFrame* frame, int64_t first_sample) {
    if (frame->best_effort_timestamp == AV_NOPTS_VALUE) return;
    pts_offset_ = av_rescale_q(frame->best_effort_timestamp, format_->streams[stream_]->time_base,
                               AVRational{1, rate_}) -
                  first_sample;
    calibrated_ = true;
}

HRESULT AudioDecoder::CalibrateFromStart() {
    pristine_ = false;  // forces a real rewind
    if (HRESULT hr = Rewind(); hr != mellix::S_OK) return hr;
    int64_t first = 0;
    for (int i = 0; i < 2; ++i) {
        if (HRESULT hr = Decode(frame_); hr != mellix::S_OK) return hr;
        if (i == 1) Calibrate(frame_, first);
        first += frame_->nb_samples;
        av_frame_unref(frame_);
    }
    return calibrated_ ? mellix::S_OK : NS_E_INVALID_DATA;
}

// Goes back `back_ms` before the target and decodes forward. S_FALSE when
// the demuxer landed after the target, so that a longer way back is tried.
HRESULT AudioDecoder::SeekFrom(int64_t sample, int64_t back_ms) {
    const AVRational tb = format_->streams[stream_]->time_base;
    const int64_t target_ms = av_rescale(sample + pts_offset_, 1000, rate_) - back_ms;
    if (target_ms <= 0) return mellix::S_FALSE;
    if (av_seek_frame(format_, stream_, av_rescale_q(target_ms, AVRational{1, 1000}, tb),
                      AVSEEK_FLAG_BACKWARD) < 0)
        return mellix::S_FALSE;
    pristine_ = false;
    frames_from_start_ = 3;  // not a decode from the start
    if (HRESULT hr = OpenCodec(); hr != mellix::S_OK) return hr;
    // The first frame after a jump misses the bits its predecessor carried.
    if (Decode(frame_) != mellix::S_OK) return mellix::S_FALSE;
    av_frame_unref(frame_);
    if (Decode(frame_) != mellix::S_OK) return mellix::S_FALSE;
    const int64_t first = EstimateFirstSample(frame_);
    if (first < 0 || first > sample) return mellix::S_FALSE;
    pending_ = true;
    next_sample_ = first;
    drop_until_ = sample;
    return mellix::S_OK;
}

HRESULT AudioDecoder::Seek(int64_t sample) {
    if (!format_) return NS_E_INVALID_REQUEST;
    if (sample <= 0) return Rewind();
    for (int64_t back_ms : {300, 2000, 10000}) {
        if (noise_coded_) break;
        if (!calibrated_ && CalibrateFromStart() != mellix::S_OK) break;
        HRESULT hr = SeekFrom(sample, back_ms);
        if (hr == mellix::S_OK) return hr;
        if (hr != mellix::S_FALSE) break;
    }
    // Decoding from the start reaches every sample, only more slowly.
    pristine_ = false;
    pending_ = false;
    if (HRESULT hr = Rewind(); hr != mellix::S_OK) return hr;
    drop_until_ = sample;
    return mellix::S_OK;
}

}  // namespace wmf
