// The limits the image drive enforces on a CUE sheet and its BIN, in one
// place. Each is far beyond any real disc and ends a hostile sheet early.
#pragma once

#include <cstdint>
#include <ios>

namespace cdimage {

// The largest sheet read: a real one is a few kilobytes, so a larger file is
// not a sheet, and nothing is read into memory on the word of its size.
constexpr std::streamsize kMaxSheetBytes = 256 * 1024;
// Track and index numbers are two digits on a disc; a larger one is a bad
// line, which also caps the tracks a sheet can list (they must ascend).
constexpr int kMaxTrackNumber = 99;
constexpr int kMaxIndexNumber = 99;
// The largest lead-out a TOC can still give in minutes, seconds and frames:
// a BIN whose tracks end past it cannot be described and is refused.
constexpr int64_t kMaxLeadOut = 255 * 4500 + 59 * 75 + 74 - 150;

}  // namespace cdimage
