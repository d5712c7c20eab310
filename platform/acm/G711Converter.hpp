// G.711 A-law (format tag 6) and mu-law (format tag 7), 8 bits per sample, to
// 8- or 16-bit PCM through the standard expansion tables.
#pragma once

#include <memory>

#include "platform/acm/FormatRecord.hpp"
#include "platform/acm/SampleConverter.hpp"

namespace acm {

class G711Converter final : public SampleConverter {
public:
    // nullptr when the record is not a well-formed A-law or mu-law record.
    static std::unique_ptr<Converter> Create(const FormatRecord& src, const PcmTarget& target);

private:
    G711Converter(const PcmTarget& target, uint16_t src_block_align, const int16_t* table)
        : SampleConverter(target, src_block_align), table_(table) {}
    void ConvertFrames(const uint8_t* src, size_t samples, uint8_t* dst) const override;

    const int16_t* table_;  // 256 linear values
};

}  // namespace acm
