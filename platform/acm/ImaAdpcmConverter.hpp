// IMA ADPCM (format tag 0x11), 4 bits per sample, to 8- or 16-bit PCM.
#pragma once

#include <memory>

#include "platform/acm/BlockConverter.hpp"
#include "platform/acm/FormatRecord.hpp"

namespace acm {

class ImaAdpcmConverter final : public BlockConverter {
public:
    // nullptr when the record is not a well-formed IMA ADPCM record.
    static std::unique_ptr<Converter> Create(const FormatRecord& src, const PcmTarget& target);

private:
    ImaAdpcmConverter(const PcmTarget& target, uint32_t block_bytes, uint32_t block_frames);
    uint32_t DecodeBlock(const uint8_t* block, uint32_t bytes, int16_t* samples) override;

    uint16_t channels_;
    uint32_t block_frames_;
};

}  // namespace acm
