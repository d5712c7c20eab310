// Microsoft ADPCM (format tag 0x2), 4 bits per sample, to 8- or 16-bit PCM.
#pragma once

#include <memory>
#include <vector>

#include "platform/acm/BlockConverter.hpp"
#include "platform/acm/FormatRecord.hpp"

namespace acm {

class MsAdpcmConverter final : public BlockConverter {
public:
    // nullptr when the record is not a well-formed Microsoft ADPCM record.
    static std::unique_ptr<Converter> Create(const FormatRecord& src, const PcmTarget& target);

    struct Coefficients {
        int32_t first;
        int32_t second;
    };

private:
    MsAdpcmConverter(const PcmTarget& target, uint32_t block_bytes, uint32_t block_frames,
                     std::vector<Coefficients> coefficients);
    uint32_t DecodeBlock(const uint8_t* block, uint32_t bytes, int16_t* samples) override;

    uint16_t channels_;
    uint32_t block_frames_;
    std::vector<Coefficients> coefficients_;
};

}  // namespace acm
