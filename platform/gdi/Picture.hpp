// A picture loaded from a one-frame GIF in memory (giflib decodes it): the
// first image's colour indices and its colour table, drawable onto any bitmap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/gdi/Gdi.hpp"

namespace gdi {

class Picture {
public:
    int Width() const { return width_; }
    int Height() const { return height_; }
    uint8_t Index(int x, int y) const;
    const std::vector<COLORREF>& Colors() const { return colors_; }
    // Rows the decoder delivered before the data ended or broke; the rest are index 0.
    int RowsDecoded() const;

    // Draws the top-left cx × cy pixels upright and unscaled at (x, y), each
    // pixel as its colour (on an indexed bitmap, the nearest table entry).
    // Pixels are decoded when first needed; drawn onto an 8-bit bitmap with
    // the picture's own colour table they are decoded straight into it.
    bool Render(DC& dc, int x, int y, int cx, int cy) const;

private:
    friend std::unique_ptr<Picture> PictureFromGifBytes(const uint8_t* data, size_t size);
    int DecodeRows(const std::function<uint8_t*(int)>& into) const;
    void EnsureDecoded() const;
    // The row's indices, or null for a row the data never reached (all index 0).
    const uint8_t* HeldRow(int y) const;

    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> data_;  // the GIF itself
    // The decoder as the load left it, at the first image's pixels; the first
    // decoding goes on from there.
    struct OpenState;
    mutable std::shared_ptr<OpenState> open_;
    std::vector<COLORREF> colors_;
    mutable bool decoded_ = false;
    mutable int rows_decoded_ = 0;
    mutable std::vector<uint8_t> indices_;  // the rows up to the last one decoded
};

// Null when the bytes hold no image a picture can be made of (no signature,
// no image descriptor, no colour table, an empty or oversized image). Damaged
// image data keeps the rows decoded before the damage.
std::unique_ptr<Picture> PictureFromGifBytes(const uint8_t* data, size_t size);

}  // namespace gdi
