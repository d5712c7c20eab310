// GIFs as the animated control takes them: the parser on every input, then
// (for files small enough) a load that builds every frame's indices into the
// strip through the picture loader, and the first frames composed (palette,
// transparency, disposal, mirror, stretch) into a small 32-bit target. The mirror and stretch modes follow
// from the input's length, so every mode meets every kind of file.
#include <vector>

#include "fuzz/support/GifLoad.hpp"
#include "platform/gdi/Gdi.hpp"
#include "player/anigif/AniGif.hpp"
#include "player/anigif/GifParser.hpp"

namespace {

// Composing is the slow part; a few frames show every path.
constexpr int kFramesDrawn = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    anigif::AniGif gif;
    gif.SetStretch(int32_t(size / 4 % 5));
    if (!fuzz::LoadSmallGif(gif, data, size)) return 0;

    gdi::BITMAPINFOHEADER header;
    header.biWidth = 40;
    header.biHeight = -24;
    header.biBitCount = 32;
    auto target = gdi::CreateDIBSection(header, nullptr);
    gdi::DC dc;
    dc.SelectObject(target.get());
    int cx = 40, cy = 24;
    gif.ScaleToDestination(&cx, &cy);
    gif.Resize(40, 24);
    for (int frame = 1; frame <= std::min(gif.FrameCount(), kFramesDrawn); ++frame)
        gif.RenderFrame(frame, dc);
    return 0;
}
