// Shared loop of the block codecs (IMA and Microsoft ADPCM): the source is a
// run of blocks of nBlockAlign bytes, each decoding to a fixed number of
// sample frames on its own. Whole blocks are consumed; a partial block stays
// unconsumed for the caller to hand in again, except with the END flag, when
// the samples it holds are decoded. Samples of a block that do not fit the
// destination wait inside the stream for the next call, so a destination
// smaller than a block loses nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/acm/Converter.hpp"

namespace acm {

class BlockConverter : public Converter {
public:
    uint32_t DestinationSize(uint32_t src_bytes) const override;
    uint32_t SourceSize(uint32_t dst_bytes) const override;
    MMRESULT Convert(Conversion& conversion) override;

protected:
    BlockConverter(const PcmTarget& target, uint32_t block_bytes, uint32_t block_frames);
    // Decodes one block (or, at the end, the first `bytes` of one) into
    // interleaved 16-bit samples; returns the sample frames it made.
    virtual uint32_t DecodeBlock(const uint8_t* block, uint32_t bytes, int16_t* samples) = 0;

private:
    // Writes the waiting samples that fit; returns the bytes written.
    uint32_t DrainPending(uint8_t* dst, uint32_t dst_length);

    PcmTarget target_;
    uint32_t block_bytes_;
    uint32_t block_frames_;
    std::vector<int16_t> decoded_;  // one block
    uint32_t pending_frames_ = 0;   // frames of decoded_ not yet delivered
    uint32_t pending_from_ = 0;     // first of them
};

}  // namespace acm
