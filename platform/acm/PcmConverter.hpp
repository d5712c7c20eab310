// Integer PCM of 8, 16, 24 or 32 bits (format tag 1, or WAVE_FORMAT_EXTENSIBLE
// with the PCM subformat) to 8- or 16-bit PCM. 8-bit samples are unsigned,
// wider ones signed; narrowing keeps the top bits, widening shifts up.
#pragma once

#include <memory>

#include "platform/acm/FormatRecord.hpp"
#include "platform/acm/SampleConverter.hpp"

namespace acm {

class PcmConverter final : public SampleConverter {
public:
    // True for tag 1 and for EXTENSIBLE records whose subformat is integer PCM.
    static bool IsPcm(const FormatRecord& src);
    // nullptr when the record is not a well-formed integer PCM record.
    static std::unique_ptr<Converter> Create(const FormatRecord& src, const PcmTarget& target);

private:
    PcmConverter(const PcmTarget& target, uint16_t src_block_align, uint16_t src_bytes_per_sample)
        : SampleConverter(target, src_block_align), src_bytes_per_sample_(src_bytes_per_sample) {}
    void ConvertFrames(const uint8_t* src, size_t samples, uint8_t* dst) const override;

    uint16_t src_bytes_per_sample_;
};

}  // namespace acm
