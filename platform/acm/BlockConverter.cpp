/*
 * Implements the block loop shared by the block codecs. Sizes count whole blocks only. Convert
 * first delivers the frames left over from the previous call. It then decodes one block at a time
 * into decoded_ and drains what fits. It stops when frames remain pending, when the destination
 * lacks room for a frame, or when no whole block is left (a partial one is decoded only with END).
 */
#include "platform/acm/BlockConverter.hpp"

#include <algorithm>

namespace acm {

BlockConverter::BlockConverter(const PcmTarget& target, uint32_t block_bytes, uint32_t block_frames)
    : target_(target),
      block_bytes_(block_bytes),
      block_frames_(block_frames),
      decoded_(static_cast<size_t>(block_frames) * target.channels) {}

uint32_t BlockConverter::DestinationSize(uint32_t src_bytes) const {
    // Partial blocks count for nothing; for example, with 256-byte blocks of 505 frames and 16-bit
    // stereo (block_align 4), 1000 source bytes give 3 blocks, so 3*505*4 = 6060 bytes.
    const uint64_t blocks = src_bytes / block_bytes_;
    return SizeOrZero(blocks * block_frames_ * target_.block_align);
}

// Whole blocks whose samples fit the destination; at least one block, whose
// surplus then waits inside the stream, so that blocks longer than the
// destination still play.
uint32_t BlockConverter::SourceSize(uint32_t dst_bytes) const {
    const uint32_t frames = dst_bytes / target_.block_align;
    if (frames == 0) return 0;
    // With the same numbers, a 400-byte destination holds 100 frames, fewer than one block, yet
    // one 256-byte block is still asked for.
    const uint64_t blocks = std::max<uint32_t>(1, frames / block_frames_);
    return SizeOrZero(blocks * block_bytes_);
}

uint32_t BlockConverter::DrainPending(uint8_t* dst, uint32_t dst_length) {
    const uint32_t frames = std::min(pending_frames_, dst_length / target_.block_align);
    const int16_t* from = decoded_.data() + static_cast<size_t>(pending_from_) * target_.channels;
    uint8_t* out = dst;
    for (size_t i = 0; i < static_cast<size_t>(frames) * target_.channels; ++i)
        out = PutSample(out, from[i], target_.bits);
    pending_from_ += frames;
    pending_frames_ -= frames;
    return static_cast<uint32_t>(out - dst);
}

MMRESULT BlockConverter::Convert(Conversion& c) {
    // START drops any frames left over from an earlier run.
    if (c.flags & ACM_STREAMCONVERTF_START) pending_frames_ = 0;
    const bool end = (c.flags & ACM_STREAMCONVERTF_END) != 0;
    uint32_t written = DrainPending(c.dst, c.dst_length);
    uint32_t offset = 0;
    // A new block is decoded only after the previous one has been fully delivered.
    while (pending_frames_ == 0 && c.dst_length - written >= target_.block_align) {
        const uint32_t remaining = c.src_length - offset;
        uint32_t bytes = block_bytes_;
        if (remaining < block_bytes_) {
            // Without END, a partial block stays out of src_used so the caller hands it in again.
            if (!end || remaining == 0) break;
            bytes = remaining;  // the last, partial block
        }
        pending_frames_ = DecodeBlock(c.src + offset, bytes, decoded_.data());
        pending_from_ = 0;
        offset += bytes;
        written += DrainPending(c.dst + written, c.dst_length - written);
    }
    c.src_used = offset;
    c.dst_used = written;
    return MMSYSERR_NOERROR;
}

}  // namespace acm
