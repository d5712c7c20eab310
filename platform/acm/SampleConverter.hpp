// Shared loop of the codecs that map each source sample frame to one output
// frame on its own (integer PCM, G.711): as many whole frames as both sides
// hold. A partial frame at the end of the source stays unconsumed, except
// with the END flag, when it is dropped as the tail it is.
#pragma once

#include "platform/acm/Converter.hpp"

namespace acm {

class SampleConverter : public Converter {
public:
    uint32_t DestinationSize(uint32_t src_bytes) const override;
    uint32_t SourceSize(uint32_t dst_bytes) const override;
    MMRESULT Convert(Conversion& conversion) override;

protected:
    SampleConverter(const PcmTarget& target, uint16_t src_block_align)
        : target_(target), src_block_align_(src_block_align) {}
    // Converts `frames` whole frames; `samples` = frames * channels.
    virtual void ConvertFrames(const uint8_t* src, size_t samples, uint8_t* dst) const = 0;

    PcmTarget target_;

private:
    uint16_t src_block_align_;
};

}  // namespace acm
