// A disc's table of contents: entries 1 to N are its tracks, entry N + 1 the
// lead-out. Slots below the disc's first track number stay empty.
#pragma once

#include <vector>

#include "engine/cd/CDTOCTrack.hpp"

namespace engine {

class CDTOC final : public com::Object<CDTOC, IDispatch> {
public:
    int32_t TrackCount() const { return int32_t(tracks_.size()); }
    // Sizes the table to entries 1..count, each a new empty track.
    void SetTrackCount(int32_t count);
    // Entry `index` (1-based); null outside 1..TrackCount.
    CDTOCTrack* Track(int32_t index) const;
    // Stores a descriptor by its track number, the lead-out (0xAA) last;
    // false when that number has no slot.
    bool AddEntry(const uint8_t descriptor[8]);

    HRESULT get_TrackCount(int32_t* out);
    HRESULT put_TrackCount(int32_t value);
    HRESULT get_track(int32_t NumTrack, IDispatch** out);
    static const com::DispatchTable& Dispatch();

private:
    std::vector<com::Ptr<CDTOCTrack>> tracks_;
};

}  // namespace engine
