/*
 * Holds one raw table-of-contents descriptor and derives each field from its bytes on every call.
 * SetDescriptor is the only step that fills the bytes and clears the empty flag, and the getters
 * below wrap those results for late-bound callers.
 */
#include "engine/cd/CDTOCTrack.hpp"

#include <cstring>

#include "engine/core/StreamContract.hpp"
#include "engine/decoders/modFunctions.hpp"

namespace engine {

void CDTOCTrack::SetDescriptor(const uint8_t bytes[8]) {
    std::memcpy(bytes_.data(), bytes, 8);
    empty_ = false;
}

int32_t CDTOCTrack::StartLBA() const {
    // Bytes 4 to 7 with byte 4 most significant, so 00 00 01 2C gives 300.
    return ShiftLeft(bytes_[4], 24) | ShiftLeft(bytes_[5], 16) | ShiftLeft(bytes_[6], 8) | bytes_[7];
}
// Both come from byte 1: 0x14 gives ADR 1 and CTL 4, which IsAudio treats as data because 4 & 0x0C
// is 4.
int32_t CDTOCTrack::ADR() const { return HighNibble(bytes_[1]); }
int32_t CDTOCTrack::CTL() const { return LowNibble(bytes_[1]); }

HRESULT CDTOCTrack::get_IsAudio(VARIANT_BOOL* out) { return ReturnBool(IsAudio(), out); }
HRESULT CDTOCTrack::get_StartLBA(int32_t* out) { return ReturnValue(StartLBA(), out); }
HRESULT CDTOCTrack::get_TrackNumber(int32_t* out) { return ReturnValue(TrackNumber(), out); }
HRESULT CDTOCTrack::get_ADR(int32_t* out) { return ReturnValue(ADR(), out); }
HRESULT CDTOCTrack::get_CTL(int32_t* out) { return ReturnValue(CTL(), out); }

const com::DispatchTable& CDTOCTrack::Dispatch() {
    static const com::DispatchTable table{{
                                              com::Get<&CDTOCTrack::get_IsAudio, VT_BOOL>("IsAudio", 1),
                                              com::Get<&CDTOCTrack::get_StartLBA>("StartLBA", 2),
                                              com::Get<&CDTOCTrack::get_TrackNumber>("TrackNumber", 3),
                                              com::Get<&CDTOCTrack::get_ADR>("ADR", 4),
                                              com::Get<&CDTOCTrack::get_CTL>("CTL", 5),
                                          },
                                          "Mellix.CDTOCTrack"};
    return table;
}

}  // namespace engine
