// What an MP3 file's first frames tell about the whole stream: Fraunhofer's
// VBRI header, whether an encoder's frame and byte counts can be believed,
// and the average bit rate of the frames themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/decoders/MPEGFrameHeader.hpp"

namespace engine {

// The "VBRI" header, 32 bytes after the first frame's header.
struct VBRIInfo {
    bool found = false;
    uint16_t version = 0;
    uint16_t delay = 0;
    uint16_t quality = 0;
    uint32_t bytes = 0;
    uint32_t frames = 0;
    uint32_t framesPerEntry = 0;
    // Bytes of each run of framesPerEntry frames (scale factor applied), from
    // the frame after the header frame on; empty when the table is unusable.
    std::vector<uint32_t> table;
    bool HasSeekTable() const { return found && framesPerEntry > 0 && !table.empty(); }
};

// `bytes` holds the first frame and what follows it (the table may run past
// the frame). A table that reaches past `length` or has entries of another
// width than 1 to 4 bytes is dropped; the counts stay.
VBRIInfo ReadVBRIHeader(const uint8_t* bytes, size_t length);

// True when an encoder's counts describe a stream like `first`: frames above
// 0 and, with a byte count, bytes per frame within what the version, layer and
// rate allow; without one, no more audio bytes in the file than that many
// frames can hold. A file cut short still agrees.
bool CountsAgree(const MPEGFrameHeader& first, uint32_t frames, uint32_t bytes, int64_t audioBytes);

// The bit rate (bit/s) of the frames that follow one another from the start
// of `bytes` in the version, layer and rate of `first`: the first of them's
// own rate when they all share it, else their average. 0 when no whole frame
// is there.
int32_t AverageBitrate(const uint8_t* bytes, size_t length, const MPEGFrameHeader& first);

}  // namespace engine
