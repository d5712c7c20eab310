// The control's frame encoder as a round trip: every frame of a GIF the
// control took, encoded as shown and decoded again by giflib, must give back
// the strip's indices and the frame's colours, pixel for pixel.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/support/GifLoad.hpp"
#include "platform/gdi/Picture.hpp"
#include "player/anigif/AniGif.hpp"

namespace {

constexpr int kFramesEncoded = 8;

[[noreturn]] void Mismatch(const char* what, int frame, int x, int y) {
    std::fprintf(stderr, "frame %d does not round-trip: %s at %d,%d\n", frame, what, x, y);
    std::abort();
}

void RoundTrip(const anigif::AniGif& gif, int k) {
    const anigif::GIFFrame& f = gif.Frame(k);
    std::vector<uint8_t> encoded = gif.EncodeFrame(k);
    if (f.Width < 1 || f.Height < 1) {
        if (!encoded.empty()) Mismatch("an empty frame encoded", k, 0, 0);
        return;
    }
    auto picture = gdi::PictureFromGifBytes(encoded.data(), encoded.size());
    if (!picture) Mismatch("giflib refused the encoded file", k, 0, 0);
    if (picture->Width() != f.Width || picture->Height() != f.Height || picture->RowsDecoded() != f.Height)
        Mismatch("size", k, picture->Width(), picture->Height());
    const anigif::ColorTable& table = gif.Colors(f.TableIndex);
    for (int y = 0; y < f.Height; ++y) {
        for (int x = 0; x < f.Width; ++x) {
            const auto index = static_cast<uint8_t>(gif.Strip()->PixelValue(f.Offset + x, y));
            if (picture->Index(x, y) != index) Mismatch("index", k, x, y);
            if (picture->Colors()[index] != (index < table[256] ? table[index] : 0u))
                Mismatch("colour", k, x, y);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    anigif::AniGif gif;
    if (!fuzz::LoadSmallGif(gif, data, size)) return 0;
    for (int k = 1; k <= std::min(gif.FrameCount(), kFramesEncoded); ++k) RoundTrip(gif, k);
    return 0;
}
