// Which GIFs the control's targets load. Whatever a header claims, the
// control allocates its strip and back buffer up to the limits it enforces
// (hundreds of megabytes); the targets load only files small enough to run
// thousands of times a second, and leave the limits themselves to the
// hostile-file tests. The same goes for the frame count: each frame takes
// the same path through giflib, and a few hundred tiny frames fit in a
// dozen kilobytes. The parser still sees every input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "player/anigif/AniGif.hpp"
#include "player/anigif/GifParser.hpp"

namespace fuzz {

inline bool SmallEnoughToLoad(const anigif::ParsedGif& gif) {
    constexpr size_t kScreenPixels = size_t{1} << 12;
    constexpr size_t kStripBytes = size_t{1} << 16;
    constexpr size_t kFrames = 64;
    if (gif.Frames.size() > kFrames) return false;
    size_t width = 0, height = 0;
    for (const auto& frame : gif.Frames) {
        width += size_t(std::max(frame.Width, 0));
        height = std::max(height, size_t(std::max(frame.Height, 0)));
    }
    return size_t(gif.ScreenWidth) * size_t(gif.ScreenHeight) <= kScreenPixels &&
           width * height <= kStripBytes;
}

// Loads the input into `gif` as the control does in use, without timers and
// building every frame at once, in the mirror mode the input's length picks.
// False when the file is too large to load here or the control refused it.
inline bool LoadSmallGif(anigif::AniGif& gif, const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    if (!SmallEnoughToLoad(anigif::ParseGif(bytes))) return false;
    gif.SetHost({true, nullptr, nullptr, nullptr});
    gif.SetDelayAnimation(0);
    gif.SetMirrored(int32_t(size % 4));
    return gif.LoadFromBytes(std::move(bytes)) > 0;
}

}  // namespace fuzz
