// The audio frames of an open MP3 file, found by walking frame headers from
// the first audio frame on. The walk goes only as far as a question needs and
// keeps what it found, so a seek or a position reading costs one pass at most.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/decoders/MPEGFrameHeader.hpp"
#include "engine/decoders/modFileAccess.hpp"

namespace engine {

class MP3FrameIndex {
public:
    // Starts over for `file`, whose audio frames begin at `audioStart` with
    // frames like `first`. The index reads through the file's own handle and
    // leaves its file pointer wherever it was.
    void Reset(const FileRecord* file, int64_t fileLength, int64_t audioStart, const MPEGFrameHeader& first);
    void Clear() { Reset(nullptr, 0, 0, MPEGFrameHeader{}); }

    // The file offset of audio frame `number` (from 0); -1 when the stream has
    // fewer frames.
    int64_t FrameOffset(uint64_t number);

    // How many audio frames begin before `offset`.
    uint64_t FramesBefore(int64_t offset);

    // The first audio frame beginning at or after `offset`: its number and
    // offset; false when there is none.
    bool FirstFrameFrom(int64_t offset, uint64_t* number, int64_t* frameOffset);

    uint64_t KnownFrames() const { return offsets_.size(); }

private:
    // Walks until the last known frame begins at or after `offset` or
    // `frames` frames are known, or the file ends.
    void WalkUntil(int64_t offset, uint64_t frames);
    bool HeaderAt(int64_t offset, MPEGFrameHeader* header);
    bool Continues(int64_t offset, int32_t* length);

    const FileRecord* file_ = nullptr;
    int64_t file_length_ = 0;
    MPEGFrameHeader first_{};
    std::vector<uint32_t> offsets_;
    int64_t next_ = 0;     // where the walk goes on
    bool in_sync_ = true;  // next_ is where the previous frame ended
    bool done_ = true;
    std::vector<uint8_t> window_;  // a stretch of the file read in one go
    int64_t window_at_ = 0;
};

}  // namespace engine
