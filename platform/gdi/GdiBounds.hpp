// The limits the drawing services enforce on what a bitmap header or a
// picture file claims, in one place.
#pragma once

#include <cstddef>

namespace gdi {

// Bitmaps larger than this are refused, so no header can ask for unbounded
// memory: twice the largest animation strip at a byte per pixel, far beyond
// any picture shown in a window.
constexpr size_t kMaxBitmapBytes = size_t{512} << 20;

}  // namespace gdi
