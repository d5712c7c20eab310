// The limits the APE header check enforces on what a file claims, in one
// place: the demuxer sizes its frame list and seek table from these fields,
// so a count the file cannot hold is refused before it allocates.
#pragma once

#include <cstdint>

namespace apelib {

// The fewest bytes a frame takes (its seek entry and its checksum): a frame
// count whose frames cannot fit in the file is no real file.
constexpr int64_t kMinBytesPerFrame = 8;

}  // namespace apelib
