// The limits the animated GIF control enforces on what a file, a stored
// property record or a download claims, in one place. Each is far beyond any
// real animation and keeps memory bounded whatever a hostile one says.
#pragma once

#include <cstddef>
#include <cstdint>

namespace anigif {

// No frame is accepted past this count: frames are counted in 16 bits.
constexpr size_t kMaxFrames = 32764;
// The logical screen: the composition buffer is three bytes per pixel, so
// this caps it at 48 MiB (4096 x 4096 pixels).
constexpr size_t kMaxScreenPixels = size_t{1} << 24;
// The frame strip: one byte per pixel of every frame side by side.
constexpr size_t kMaxStripBytes = size_t{256} << 20;

// A stored property record: no single value may claim more than this,
// whatever its size field says; a picture stored in it is a few megabytes.
constexpr uint32_t kMaxPropertyValueBytes = 64u << 20;

// A picture fetched from a URL: the transfer stops once its announced length
// or what has arrived passes this, and a chain of redirects ends after this many.
constexpr int64_t kMaxDownloadBytes = 8 << 20;
constexpr int kMaxRedirectsFollowed = 5;

}  // namespace anigif
