// Walks a GIF file in memory without decoding pixels: frames with geometry,
// timing, transparency and disposal; every colour table; the byte range of
// each frame's image; the logical screen; the loop count. Damage ends the
// walk and keeps the frames completed before it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "player/anigif/AniGifBounds.hpp"

namespace anigif {

struct GIFFrame {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;   // clipped to the logical screen
    int32_t Height = 0;  // clipped to the logical screen
    int32_t DelayMs = 0;
    int32_t TableIndex = 0;  // 0 = the global table, else the local table's number
    // While parsing: the file position of the frame's data (its graphic
    // control extension, else its image separator). Once the strip is built:
    // the frame's x position in the strip.
    int32_t Offset = 0;
    uint8_t TransIndex = 0;
    uint8_t TransFlag = 0;
    uint8_t Disposal = 0;
};

struct FrameRange {
    size_t Start = 0;       // file position (0-based) of the image separator
    size_t Length = 0;      // through the image data's block terminator
    int32_t FileWidth = 0;  // the image's own size, before clipping
    int32_t FileHeight = 0;
    bool Interlaced = false;
};

// Slot i (0..255) holds colour i as 0x00RRGGBB; slot 256 the entry count.
using ColorTable = std::array<uint32_t, 257>;

struct ParsedGif {
    std::vector<GIFFrame> Frames;
    std::vector<FrameRange> Ranges;       // parallel to Frames
    std::vector<ColorTable> ColorTables;  // [0] global (all zero without one), then local tables
    bool HasGlobalTable = false;
    int32_t ScreenWidth = 0;
    int32_t ScreenHeight = 0;
    int32_t Loops = 0;  // 0 = endless
};

// Frames is empty when the file is not a usable GIF.
ParsedGif ParseGif(std::span<const uint8_t> file);

}  // namespace anigif
