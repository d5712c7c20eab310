// Checks the counts and offsets of an APE header against the file before the
// demuxer believes them: it allocates its frame list and seek table from
// these fields and reads each frame as one packet of the size they imply.
#pragma once

#include <cstdint>

namespace apelib {

// True when the file at `fd` (of `file_size` bytes) starts, after any ID3v2
// tags, with an APE header whose frame count, seek table size and seek
// positions all fit inside the file.
bool HeaderFitsFile(int fd, int64_t file_size);

}  // namespace apelib
