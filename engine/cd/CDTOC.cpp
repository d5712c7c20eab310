/*
 * Keeps a disc's table of contents as a vector of track objects addressed from 1 and exposes it by
 * late binding. AddEntry only writes into slots that SetTrackCount already made, so the count must
 * be set first. TocFromReply sizes the table to the last track plus one, so the lead-out fills the
 * final slot.
 */
#include "engine/cd/CDTOC.hpp"

#include "engine/Bounds.hpp"
#include "engine/core/StreamContract.hpp"

namespace engine {

namespace {
constexpr int32_t kMaxEntries = bounds::kMaxTocEntries;
}

void CDTOC::SetTrackCount(int32_t count) {
    tracks_.clear();
    // Drops any earlier descriptors; a count above the bound is cut to it, and a negative count
    // leaves the table empty.
    for (int32_t i = 0; i < count && i < kMaxEntries; ++i) tracks_.push_back(com::Make<CDTOCTrack>());
}

CDTOCTrack* CDTOC::Track(int32_t index) const {
    if (index < 1 || index > TrackCount()) return nullptr;
    return tracks_[size_t(index - 1)].get();
}

bool CDTOC::AddEntry(const uint8_t descriptor[8]) {
    // A track number of 0 or above the count finds no slot, so the entry fails.
    int32_t index = descriptor[2] == 0xAA ? TrackCount() : descriptor[2];
    CDTOCTrack* slot = Track(index);
    if (!slot) return false;
    slot->SetDescriptor(descriptor);
    return true;
}

HRESULT CDTOC::get_TrackCount(int32_t* out) { return ReturnValue(TrackCount(), out); }
HRESULT CDTOC::put_TrackCount(int32_t value) {
    if (value < 0 || value > kMaxEntries) return E_INVALIDARG;
    SetTrackCount(value);
    return S_OK;
}
HRESULT CDTOC::get_track(int32_t NumTrack, IDispatch** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    CDTOCTrack* track = Track(NumTrack);
    if (!track) return DISP_E_BADINDEX;
    *out = com::Ptr<IDispatch>(track).detach();
    return S_OK;
}

const com::DispatchTable& CDTOC::Dispatch() {
    static const com::DispatchTable table{{
                                              com::Get<&CDTOC::get_TrackCount>("TrackCount", 1),
                                              com::Put<&CDTOC::put_TrackCount>("TrackCount", 1),
                                              com::Get<&CDTOC::get_track>("track", 2),
                                          },
                                          "Mellix.CDTOC"};
    return table;
}

}  // namespace engine
