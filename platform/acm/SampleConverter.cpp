/*
 * Sizes and conversions count whole frames: bytes divide by one side's block align and multiply by
 * the other's, so a partial frame adds nothing.
 */
#include "platform/acm/SampleConverter.hpp"

#include <algorithm>

namespace acm {

uint32_t SampleConverter::DestinationSize(uint32_t src_bytes) const {
    return SizeOrZero(static_cast<uint64_t>(src_bytes / src_block_align_) * target_.block_align);
}

uint32_t SampleConverter::SourceSize(uint32_t dst_bytes) const {
    return SizeOrZero(static_cast<uint64_t>(dst_bytes / target_.block_align) * src_block_align_);
}

MMRESULT SampleConverter::Convert(Conversion& c) {
    const uint32_t src_frames = c.src_length / src_block_align_;
    const uint32_t frames = std::min(src_frames, c.dst_length / target_.block_align);
    if (frames > 0) ConvertFrames(c.src, static_cast<size_t>(frames) * target_.channels, c.dst);
    // With source align 4, 10 source bytes and room for 5 frames, 2 frames convert and src_used is
    // 8, or 10 with END.
    const bool drained = frames == src_frames && (c.flags & ACM_STREAMCONVERTF_END);
    c.src_used = drained ? c.src_length : frames * src_block_align_;
    c.dst_used = frames * target_.block_align;
    return MMSYSERR_NOERROR;
}

}  // namespace acm
