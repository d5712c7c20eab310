// A CUE sheet of the common single-file form: one BIN of raw 2352-byte
// sectors, its tracks with their INDEX 01 (and INDEX 00) positions, pregaps
// that are not in the file, and the FLAGS that set a track's control bits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cdimage {

struct CueTrack {
    int number = 0;       // 1..99, ascending
    bool audio = true;    // AUDIO; MODE1/2352 and MODE2/2352 are data
    uint8_t control = 0;  // CONTROL nibble: 0x04 data, 0x02 copy, 0x01 pre-emphasis, 0x08 four channels
    int32_t pregap = 0;   // PREGAP sectors, silence not held in the file
    int32_t postgap = 0;  // POSTGAP sectors, likewise
    int32_t index0 = -1;  // file sector of INDEX 00, -1 when absent
    int32_t index1 = -1;  // file sector of INDEX 01
};

struct CueSheet {
    std::string bin_path;  // resolved beside the sheet when relative
    std::vector<CueTrack> tracks;
};

// Parses the sheet at `path`. On failure returns false and says why in *error
// (a sheet that is unreadable, too large, names more than one file or a
// non-binary one, numbers tracks out of order, lacks an INDEX 01, or moves
// its indexes backwards).
bool ParseCueFile(const std::string& path, CueSheet* sheet, std::string* error);
bool ParseCueText(const std::string& text, const std::string& folder, CueSheet* sheet, std::string* error);

// "mm:ss:ff" as a sector count; -1 when malformed or out of range.
int32_t ParseCueTime(const std::string& text);

}  // namespace cdimage
