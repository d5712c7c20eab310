// Drawing on plain memory: device-independent bitmaps with colour tables,
// memory device contexts that hold one selected bitmap, block transfers with
// raster operations, stretching with the stretch modes, and solid fills.
// Coordinates are logical and top-down whatever the bitmap's row order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdi/GdiBounds.hpp"

namespace gdi {

// 0x00RRGGBB: an RGBQUAD read as a little-endian 32-bit value.
using COLORREF = uint32_t;

constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr uint32_t SRCAND = 0x008800C6;    // source AND destination
constexpr uint32_t SRCPAINT = 0x00EE0086;  // source OR destination
constexpr uint32_t NOTSRCCOPY = 0x00330008;
constexpr uint32_t BLACKNESS = 0x00000042;
constexpr uint32_t WHITENESS = 0x00FF0062;

constexpr int BLACKONWHITE = 1;  // shrinking keeps dark pixels (AND)
constexpr int WHITEONBLACK = 2;  // shrinking keeps light pixels (OR)
constexpr int COLORONCOLOR = 3;  // shrinking drops pixels
constexpr int HALFTONE = 4;      // shrinking averages the covered pixels

// The header of a bitmap as CreateDIBSection takes it. A negative height
// makes a top-down bitmap.
struct BITMAPINFOHEADER {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;  // BI_RGB only
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

// Bytes in one DWORD-aligned row of `width` pixels of `bits` bits.
constexpr size_t ByteAlignOnWord(int bits, int width) {
    return ((static_cast<size_t>(width) * static_cast<size_t>(bits) + 31) & ~size_t{31}) / 8;
}

// A DIB section: 1, 8, 24 or 32 bits per pixel, bottom-up unless the header's
// height was negative. The pixels live in the bitmap, or in memory the caller
// lends (which must outlive it).
class Bitmap {
public:
    int Width() const { return width_; }
    int Height() const { return height_; }
    int BitCount() const { return bit_count_; }
    bool TopDown() const { return top_down_; }
    size_t Stride() const { return stride_; }
    uint8_t* Bits() { return bits_; }
    const uint8_t* Bits() const { return bits_; }
    // Row `y` counted from the top.
    uint8_t* Row(int y) { return bits_ + RowOffset(y); }
    const uint8_t* Row(int y) const { return bits_ + RowOffset(y); }
    // The colour table of a 1- or 8-bit bitmap (2^bits entries); empty otherwise.
    const std::vector<COLORREF>& ColorTable() const { return colors_; }
    std::vector<COLORREF>& ColorTable() { return colors_; }

    // The colour of one pixel (through the colour table when indexed).
    COLORREF PixelColor(int x, int y) const;
    uint32_t PixelValue(int x, int y) const;  // the raw index or colour
    void SetPixelValue(int x, int y, uint32_t value);
    // A copy that owns its pixels.
    std::unique_ptr<Bitmap> Clone() const;

private:
    friend std::unique_ptr<Bitmap> CreateDIBSection(const BITMAPINFOHEADER&, const COLORREF*, void*);
    size_t RowOffset(int y) const { return static_cast<size_t>(top_down_ ? y : height_ - 1 - y) * stride_; }

    int width_ = 0;
    int height_ = 0;
    int bit_count_ = 0;
    bool top_down_ = false;
    size_t stride_ = 0;
    std::vector<uint8_t> own_;
    uint8_t* bits_ = nullptr;
    std::vector<COLORREF> colors_;
};

// Null when the header is not one of the supported forms or the bitmap
// would be too large. `colors` supplies biClrUsed entries (all 2^bits when 0)
// of the colour table of an indexed bitmap; the rest stay black. `memory`,
// when given, holds the pixels (height × stride bytes).
std::unique_ptr<Bitmap> CreateDIBSection(const BITMAPINFOHEADER& header, const COLORREF* colors,
                                         void* memory = nullptr);

// Replaces `count` entries of an indexed bitmap's colour table from `start`;
// returns how many were set.
unsigned SetDIBColorTable(Bitmap& bitmap, unsigned start, unsigned count, const COLORREF* colors);

// Right and bottom exclusive.
struct ClipRect {
    int left, top, right, bottom;
};

// A memory device context: the bitmap selected into it is what it draws on.
// It never owns that bitmap; whoever selects one restores the previous one.
class DC {
public:
    Bitmap* Selected() const { return bitmap_; }
    // Returns the bitmap selected before.
    Bitmap* SelectObject(Bitmap* bitmap) {
        Bitmap* old = bitmap_;
        bitmap_ = bitmap;
        return old;
    }
    int StretchMode() const { return stretch_mode_; }
    // Drawing reaches only this rectangle of the bitmap (and the bitmap).
    void IntersectClipRect(int left, int top, int right, int bottom) {
        clip_ = clipped_ ? ClipRect{std::max(left, clip_.left), std::max(top, clip_.top),
                                    std::min(right, clip_.right), std::min(bottom, clip_.bottom)}
                         : ClipRect{left, top, right, bottom};
        clipped_ = true;
    }
    void RemoveClip() { clipped_ = false; }
    ClipRect Clip() const;
    int SetStretchBltMode(int mode);  // returns the previous mode, 0 for an invalid one
    void SetBrushOrg(int x, int y, int* old_x, int* old_y);

private:
    Bitmap* bitmap_ = nullptr;
    bool clipped_ = false;
    ClipRect clip_{};
    int stretch_mode_ = BLACKONWHITE;
    int brush_x_ = 0;
    int brush_y_ = 0;
};

// Copies `w` × `h` pixels; false when either context holds no bitmap or the
// operation is unknown. Rectangles are clipped to both bitmaps.
bool BitBlt(DC& dst, int x, int y, int w, int h, DC& src, int sx, int sy, uint32_t rop);
// Maps the source rectangle onto the destination rectangle. A negative source
// width runs leftwards from `sx` (sx, sx−1, …), a negative height upwards,
// which mirrors; likewise for the destination. Source and destination may be
// the same bitmap.
bool StretchBlt(DC& dst, int x, int y, int w, int h, DC& src, int sx, int sy, int sw, int sh, uint32_t rop);
// Fills a rectangle (right and bottom exclusive) with one colour; on an
// indexed bitmap the nearest entry of its colour table is used.
bool FillSolid(DC& dc, int left, int top, int right, int bottom, COLORREF color);

// The index of the colour table entry nearest to `color` (first of equals).
int NearestIndex(const std::vector<COLORREF>& table, COLORREF color);

}  // namespace gdi
