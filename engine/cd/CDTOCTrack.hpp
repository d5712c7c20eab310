// One 8-byte descriptor of a disc's table of contents, as READ TOC returns
// it in block-address form: ADR and CONTROL, the track number (0xAA for the
// lead-out) and the start as a big-endian signed block address.
#pragma once

#include <array>
#include <cstdint>

#include "mellix/mellix.h"
#include "platform/com/ComObject.hpp"

namespace engine {

using namespace mellix;

class CDTOCTrack final : public com::Object<CDTOCTrack, IDispatch> {
public:
    void SetDescriptor(const uint8_t bytes[8]);
    // A slot no descriptor was stored in (a track below the disc's first).
    bool Empty() const { return empty_; }
    bool IsAudio() const { return (CTL() & 0x0C) != 0x04; }
    int32_t StartLBA() const;
    int32_t TrackNumber() const { return bytes_[2]; }
    int32_t ADR() const;
    int32_t CTL() const;

    HRESULT get_IsAudio(VARIANT_BOOL* out);
    HRESULT get_StartLBA(int32_t* out);
    HRESULT get_TrackNumber(int32_t* out);
    HRESULT get_ADR(int32_t* out);
    HRESULT get_CTL(int32_t* out);
    static const com::DispatchTable& Dispatch();

private:
    std::array<uint8_t, 8> bytes_{};
    bool empty_ = true;
};

}  // namespace engine
