// The disc a CUE sheet describes: its tracks laid out in disc addresses
// (pregaps and postgaps as silence the BIN does not hold) and raw sectors
// read from the BIN. The medium is "present" while the BIN can be opened.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/cdimage/CueSheet.hpp"

namespace cdimage {

constexpr int32_t kRawSector = 2352;

struct DiscTrack {
    int number = 0;
    uint8_t control = 0;
    int32_t start = 0;  // disc block address of INDEX 01 (block 0 is 00:02:00)
};

class ImageDisc {
public:
    explicit ImageDisc(CueSheet sheet);
    ~ImageDisc();
    ImageDisc(const ImageDisc&) = delete;
    ImageDisc& operator=(const ImageDisc&) = delete;

    // Opens the BIN when it is not open yet and lays the disc out; false when
    // the BIN is missing or shorter than the sheet says (no medium).
    bool Load();
    // Load for the reads of a playing disc: a BIN that was there a moment
    // ago is taken as still there, as a drive notices a disc taken out only
    // after a while. Saves two system calls per read.
    bool LoadForRead();
    const std::vector<DiscTrack>& Tracks() const { return tracks_; }
    int32_t LeadOut() const { return lead_out_; }
    // Raw sectors [lba, lba + count) into out (count * 2352 bytes); false when
    // any of them lies outside 0 .. lead-out or the BIN cannot be read.
    bool ReadSectors(int32_t lba, int32_t count, uint8_t* out);

private:
    struct Segment {
        int32_t disc_start = 0;
        int32_t count = 0;
        int32_t file_start = -1;  // -1: silence
    };
    bool Layout(int64_t bin_sectors);

    CueSheet sheet_;
    int fd_ = -1;
    std::chrono::steady_clock::time_point checked_{};
    std::vector<Segment> segments_;
    std::vector<DiscTrack> tracks_;
    int32_t lead_out_ = 0;
};

}  // namespace cdimage
