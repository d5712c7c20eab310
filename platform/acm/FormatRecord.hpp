// A source wave format record as the caller hands it over: the 18 fixed bytes
// and the cbSize extra bytes that follow them in the same memory. Extra bytes
// are read only inside cbSize, and only as far as a converter needs them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/acm/AcmBounds.hpp"
#include "platform/acm/Converter.hpp"

namespace acm {

class FormatRecord {
public:
    explicit FormatRecord(const WAVEFORMATEX& wfx)
        : fields_(wfx), extra_(reinterpret_cast<const uint8_t*>(&wfx) + sizeof(WAVEFORMATEX)) {}

    const WAVEFORMATEX& Fields() const { return fields_; }
    bool HasExtra(size_t offset, size_t count) const { return offset + count <= fields_.cbSize; }
    uint16_t ExtraU16(size_t offset) const { return GetLeU16(extra_ + offset); }
    int16_t ExtraI16(size_t offset) const { return GetLe16(extra_ + offset); }
    const uint8_t* Extra(size_t offset) const { return extra_ + offset; }

    // Channels, rate and block alignment every converter needs before it looks further.
    bool CommonFieldsSane() const {
        return fields_.nChannels >= 1 && fields_.nChannels <= kMaxChannels &&
               fields_.nSamplesPerSec >= kMinSamplesPerSec && fields_.nSamplesPerSec <= kMaxSamplesPerSec &&
               fields_.nBlockAlign != 0;
    }

private:
    WAVEFORMATEX fields_;
    const uint8_t* extra_;
};

}  // namespace acm
