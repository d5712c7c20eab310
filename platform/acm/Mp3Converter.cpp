#include "platform/acm/Mp3Converter.hpp"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace acm {
namespace {

constexpr uint32_t kLayer3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
// Input goes to libmpg123 in slices of this size, only when it asks for more,
// so that it never holds much beyond the frame it is working on.
constexpr size_t kFeedSlice = 4096;
// The longest layer 3 frame (320 kbit/s at 32 kHz, or 160 at 8 kHz, padded).
// A source block is never shorter, so a record claiming a byte rate of almost
// nothing still hands the decoder whole frames rather than a byte at a time.
constexpr uint64_t kLongestFrame = 1441;

bool LibraryReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = mpg123_init() == MPG123_OK; });
    return ready;
}

}  // namespace

void Mp3Converter::HandleDeleter::operator()(mpg123_handle* handle) const { mpg123_delete(handle); }

// The record names channels, rate and average bytes per second; the rest of
// MPEGLAYER3WAVEFORMAT (identifier, padding flags, block size, codec delay)
// describes nothing the decoder needs, since every frame carries its own header.
std::unique_ptr<Converter> Mp3Converter::Create(const FormatRecord& src, const PcmTarget& target) {
    const WAVEFORMATEX& f = src.Fields();
    if (f.nChannels < 1 || f.nChannels > 2 || f.nAvgBytesPerSec == 0 || target.bits != 16) return nullptr;
    if (std::find(std::begin(kLayer3Rates), std::end(kLayer3Rates), f.nSamplesPerSec) ==
        std::end(kLayer3Rates))
        return nullptr;
    if (!LibraryReady()) return nullptr;
    Handle handle(mpg123_new(nullptr, nullptr));
    if (!handle) return nullptr;
    mpg123_handle* h = handle.get();
    // Every sample of every frame is delivered: no gapless trimming of the
    // encoder delay and padding. Junk of any length between frames is
    // searched through, and libmpg123 is asked not to print.
    const long add = MPG123_QUIET | MPG123_FORCE_ENDIAN;
    if (mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS | MPG123_BIG_ENDIAN, 0) != MPG123_OK ||
        mpg123_param(h, MPG123_ADD_FLAGS, add, 0) != MPG123_OK ||
        mpg123_param(h, MPG123_VERBOSE, 0, 0) != MPG123_OK ||
        mpg123_param(h, MPG123_RESYNC_LIMIT, -1, 0) != MPG123_OK || mpg123_format_none(h) != MPG123_OK ||
        mpg123_format(h, f.nSamplesPerSec, f.nChannels == 1 ? MPG123_MONO : MPG123_STEREO,
                      MPG123_ENC_SIGNED_16) != MPG123_OK)
        return nullptr;
    std::unique_ptr<Mp3Converter> converter(new Mp3Converter(target, f.nAvgBytesPerSec, std::move(handle)));
    if (!converter->Restart()) return nullptr;
    return converter;
}

Mp3Converter::Mp3Converter(const PcmTarget& target, uint32_t src_avg_bytes_per_sec, Handle handle)
    : target_(target), src_avg_bytes_per_sec_(src_avg_bytes_per_sec), handle_(std::move(handle)) {}

Mp3Converter::~Mp3Converter() = default;

// Sizes follow the record's average bytes per second, whatever the frames'
// real bit rate; the caller's blocks are sized from them.
uint32_t Mp3Converter::DestinationSize(uint32_t src_bytes) const {
    const uint64_t bytes =
        static_cast<uint64_t>(src_bytes) * target_.AvgBytesPerSec() / src_avg_bytes_per_sec_;
    return SizeOrZero(bytes - bytes % target_.block_align);
}

uint32_t Mp3Converter::SourceSize(uint32_t dst_bytes) const {
    if (dst_bytes < target_.block_align) return 0;
    const uint64_t bytes =
        static_cast<uint64_t>(dst_bytes) * src_avg_bytes_per_sec_ / target_.AvgBytesPerSec();
    return SizeOrZero(std::max<uint64_t>(bytes, kLongestFrame));
}

bool Mp3Converter::Restart() {
    mpg123_close(handle_.get());
    fed_ = consumed_ = frame_end_ = 0;
    pending_.clear();
    pending_from_ = 0;
    return mpg123_open_feed(handle_.get()) == MPG123_OK;
}

uint32_t Mp3Converter::DrainPending(uint8_t* dst, uint32_t dst_length) {
    const size_t count = std::min<size_t>(pending_.size() - pending_from_, dst_length);
    if (count == 0) return 0;
    std::memcpy(dst, pending_.data() + pending_from_, count);
    pending_from_ += count;
    if (pending_from_ == pending_.size()) {
        pending_.clear();
        pending_from_ = 0;
    }
    return static_cast<uint32_t>(count);
}

uint32_t Mp3Converter::DecodeInto(const Conversion& c, uint32_t written, bool& starved, bool& failed) {
    mpg123_handle* h = handle_.get();
    const uint32_t room = c.dst_length - c.dst_length % target_.block_align;
    size_t next = static_cast<size_t>(fed_ - consumed_);  // first byte of the block libmpg123 has not seen
    while (written < room) {
        off_t frame_number = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int result = mpg123_decode_frame(h, &frame_number, &audio, &bytes);
        if (result == MPG123_OK) {
            const off_t end = mpg123_tell_stream(h);
            if (end >= 0) frame_end_ = static_cast<uint64_t>(end);
            const size_t fits = std::min<size_t>(bytes, room - written);
            if (fits > 0) std::memcpy(c.dst + written, audio, fits);
            written += static_cast<uint32_t>(fits);
            if (fits < bytes) pending_.assign(audio + fits, audio + bytes);
        } else if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(h, &rate, &channels, &encoding);
            if (rate != static_cast<long>(target_.samples_per_sec) || channels != target_.channels ||
                encoding != MPG123_ENC_SIGNED_16) {
                failed = true;
                break;
            }
        } else if (result == MPG123_NEED_MORE || result == MPG123_DONE) {
            if (next >= c.src_length) {
                starved = true;
                break;
            }
            const size_t slice = std::min<size_t>(kFeedSlice, c.src_length - next);
            if (mpg123_feed(h, c.src + next, slice) != MPG123_OK) {
                failed = true;
                break;
            }
            next += slice;
            fed_ += slice;
        } else {
            failed = true;
            break;
        }
    }
    return written;
}

MMRESULT Mp3Converter::Convert(Conversion& c) {
    if ((c.flags & ACM_STREAMCONVERTF_START) && !Restart()) return MMSYSERR_ERROR;
    // A caller that did not hand in again what was left over gets a fresh
    // decoder on this block rather than a misaligned one.
    if (fed_ - consumed_ > c.src_length && !Restart()) return MMSYSERR_ERROR;
    const uint32_t room = c.dst_length - c.dst_length % target_.block_align;
    uint32_t written = DrainPending(c.dst, room);
    bool starved = false, failed = false;
    if (pending_.empty()) written = DecodeInto(c, written, starved, failed);
    c.dst_used = written;
    if (failed) {
        // Undecodable input: drop this block and go on with a fresh decoder.
        c.src_used = c.src_length;
        return Restart() ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
    }
    uint64_t used = frame_end_ > consumed_ ? frame_end_ - consumed_ : 0;
    // Everything was looked at: at the end the rest is a tail that holds no
    // frame, and a block that yields nothing at all holds only the start of
    // a frame, which libmpg123 keeps; either way the caller need not hand it in again.
    if (starved && ((c.flags & ACM_STREAMCONVERTF_END) || (used == 0 && written == 0))) used = c.src_length;
    used = std::min<uint64_t>(used, c.src_length);
    consumed_ += used;
    c.src_used = static_cast<uint32_t>(used);
    return MMSYSERR_NOERROR;
}

}  // namespace acm
