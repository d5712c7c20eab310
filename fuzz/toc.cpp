// READ TOC replies as a drive returns them: the reply on its own (exactly as
// many bytes as came back) and in the zero-filled buffer the engine reads
// into, then every track's facts from the table that was accepted.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cd/modCDAccess.hpp"

namespace {

void Walk(const com::Ptr<engine::CDTOC>& toc) {
    if (!toc) return;
    for (int32_t i = 1; i <= toc->TrackCount(); ++i) {
        engine::CDTOCTrack* track = toc->Track(i);
        if (!track || track->Empty()) continue;
        track->IsAudio();
        track->StartLBA();
        track->ADR();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> exact(data, data + size);  // on the heap, so a read past the reply is caught
    Walk(engine::TocFromReply(exact.data(), int32_t(std::min<size_t>(size, INT32_MAX))));

    std::vector<uint8_t> buffer(engine::kTocBytes, 0);
    std::memcpy(buffer.data(), data, std::min<size_t>(size, buffer.size()));
    Walk(engine::TocFromReply(buffer.data(), engine::kTocBytes));
    return 0;
}
