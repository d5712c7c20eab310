// Bitmaps, colour tables and block transfers: raster operations across
// formats, mirroring through negative extents, the stretch modes, clipping.
#include <gtest/gtest.h>

#include "platform/gdi/Gdi.hpp"

namespace gdi {
namespace {

// Sets only width, height, depth and colour count on the header, and passes the table only when it
// has entries, so an empty list becomes nullptr. biClrUsed is the number of entries, for example 2
// for the black-and-white table a 1-bit mask uses.
std::unique_ptr<Bitmap> Make(int w, int h, int bits, std::vector<COLORREF> colors = {}) {
    BITMAPINFOHEADER hd;
    hd.biWidth = w;
    hd.biHeight = h;
    hd.biBitCount = static_cast<uint16_t>(bits);
    hd.biClrUsed = static_cast<uint32_t>(colors.size());
    return CreateDIBSection(hd, colors.empty() ? nullptr : colors.data());
}

// Each case breaks one rule: zero width, zero height, 16 bits per pixel, nonzero compression,
// negative width, or a size too large to hold. 65535 × 65535 pixels × 4 bytes comes to
// 17,179,344,900 bytes.
TEST(Gdi, HeadersOutsideTheSupportedFormsAreRefused) {
    struct Case {
        int32_t w, h;
        uint16_t bits;
        uint32_t compression;
    };
    for (Case c : {Case{0, 4, 8, 0}, Case{4, 0, 8, 0}, Case{4, 4, 16, 0}, Case{4, 4, 8, 1},
                   Case{65535, 65535, 32, 0}, Case{-4, 4, 8, 0}}) {
        BITMAPINFOHEADER hd;
        hd.biWidth = c.w;
        hd.biHeight = c.h;
        hd.biBitCount = c.bits;
        hd.biCompression = c.compression;
        EXPECT_EQ(CreateDIBSection(hd, nullptr), nullptr) << c.w << "x" << c.h << "x" << c.bits;
    }
}

TEST(Gdi, RowsAreDwordAlignedAndBottomUpUnlessTheHeightIsNegative) {
    // Row bytes are the bits in a row rounded up to a multiple of four. 24 × 5 = 120 bits is 15
    // bytes, which rounds to 16. 1 × 33 bits is 5 bytes, which rounds to 8. 8 × 4 bits is exactly
    // 4 bytes and stays 4.
    EXPECT_EQ(ByteAlignOnWord(24, 5), 16u);
    EXPECT_EQ(ByteAlignOnWord(1, 33), 8u);
    EXPECT_EQ(ByteAlignOnWord(8, 4), 4u);
    auto up = Make(3, 2, 8);
    up->SetPixelValue(0, 0, 7);  // top row
    // With a positive height, row y = 0 is the last row in memory. For a height of 2 it begins one
    // stride in.
    EXPECT_EQ(up->Bits()[up->Stride()], 7);
    auto down = Make(3, -2, 8);
    down->SetPixelValue(0, 0, 7);
    // A negative height stores rows top-down, so row 0 begins at byte 0.
    EXPECT_EQ(down->Bits()[0], 7);
}

TEST(Gdi, ColourTablesAreReplacedInPart) {
    auto b = Make(2, 2, 8);
    const COLORREF c[] = {0x112233, 0x445566};
    // The table has 256 entries, so a start of 254 leaves room for 2 of the 5 requested. The count
    // returned is the number of entries actually written.
    EXPECT_EQ(SetDIBColorTable(*b, 254, 5, c), 2u);
    EXPECT_EQ(b->ColorTable()[255], 0x445566u);
    // A start at 256 lies past the table and writes nothing.
    EXPECT_EQ(SetDIBColorTable(*b, 256, 1, c), 0u);
}

TEST(Gdi, RasterOperationsAcrossFormats) {
    const std::vector<COLORREF> palette = {0x000000, 0xFFFFFF, 0x00FF00, 0x0000FF};
    struct Case {
        int dst_bits;
        uint32_t rop;
        COLORREF before, after;  // destination pixel before and after drawing palette entry 2
    };
    // Palette entry 2 is 0x00FF00. AND: 0xFFFF00 & 0x00FF00 = 0x00FF00. OR: 0xFF0000 | 0x00FF00 =
    // 0xFFFF00. On 24 bits: 0x0F0F0F & 0x00FF00 = 0x000F00. NOTSRCCOPY inverts the source within
    // 24 bits: ~0x00FF00 = 0xFF00FF.
    for (Case c : {Case{32, SRCCOPY, 0xFF0000, 0x00FF00}, Case{32, SRCAND, 0xFFFF00, 0x00FF00},
                   Case{32, SRCPAINT, 0xFF0000, 0xFFFF00}, Case{24, SRCAND, 0x0F0F0F, 0x000F00},
                   Case{24, SRCPAINT, 0x0000FF, 0x00FFFF}, Case{32, NOTSRCCOPY, 0, 0xFF00FF},
                   Case{1, SRCCOPY, 0xFFFFFF, 0x000000}}) {
        auto src = Make(1, 1, 8, palette);
        src->SetPixelValue(0, 0, 2);
        // A 1-bit target needs its two-colour table. The deeper targets are created without one.
        auto dst = c.dst_bits == 1 ? Make(1, 1, 1, {0x000000, 0xFFFFFF}) : Make(1, 1, c.dst_bits);
        DC sdc, ddc;
        sdc.SelectObject(src.get());
        ddc.SelectObject(dst.get());
        // Filling first gives the raster operation a known destination to combine with.
        FillSolid(ddc, 0, 0, 1, 1, c.before);
        ASSERT_TRUE(BitBlt(ddc, 0, 0, 1, 1, sdc, 0, 0, c.rop));
        EXPECT_EQ(dst->PixelColor(0, 0), c.after) << c.dst_bits << " " << std::hex << c.rop;
    }
}

TEST(Gdi, ABlackAndWhitePaletteMakesAMask) {
    // Index 3 white, every other index black: AND leaves painted pixels black.
    std::vector<COLORREF> mask_palette(256, 0);
    mask_palette[3] = 0xFFFFFF;
    auto src = Make(4, 1, 8, mask_palette);
    for (int x = 0; x < 4; ++x) src->SetPixelValue(x, 0, static_cast<uint32_t>(x + 1));
    auto mask = Make(4, 1, 1, {0x000000, 0xFFFFFF});
    DC sdc, mdc;
    sdc.SelectObject(src.get());
    mdc.SelectObject(mask.get());
    FillSolid(mdc, 0, 0, 4, 1, 0xFFFFFF);
    BitBlt(mdc, 0, 0, 4, 1, sdc, 0, 0, SRCAND);
    // Pixel 0 holds index 1, which is black, so AND clears the white mask bit. Pixel 2 holds index
    // 3, which is white, so its bit stays 1.
    EXPECT_EQ(mask->PixelValue(0, 0), 0u);
    EXPECT_EQ(mask->PixelValue(1, 0), 0u);
    EXPECT_EQ(mask->PixelValue(2, 0), 1u);
    EXPECT_EQ(mask->PixelValue(3, 0), 0u);
}

TEST(Gdi, NegativeSourceExtentsMirrorAlsoOntoTheSameBitmap) {
    auto b = Make(4, 3, 8);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) b->SetPixelValue(x, y, static_cast<uint32_t>(10 * y + x));
    }
    DC dc;
    dc.SelectObject(b.get());
    // Negative extents walk the source from (3,2) leftward and upward. Source and target are the
    // same bitmap, so each result must be read from the original pixels, not from ones already
    // overwritten. Target (0,0) receives source (3,2), whose value is 10·2 + 3 = 23.
    ASSERT_TRUE(StretchBlt(dc, 0, 0, 4, 3, dc, 3, 2, -4, -3, SRCCOPY));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) EXPECT_EQ(b->PixelValue(x, y), uint32_t(10 * (2 - y) + (3 - x)));
    }
}

TEST(Gdi, StretchModesDecideWhatShrinkingKeeps) {
    // Two source pixels per target pixel: black and white, red and blue.
    auto src = Make(4, 1, 32);
    const COLORREF px[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x0000FF};
    for (int x = 0; x < 4; ++x) src->SetPixelValue(x, 0, px[x]);
    struct Case {
        int mode;
        COLORREF first, second;
    };
    // Pixels pair up as (black, white) and (0xFF0000, 0x0000FF). BLACKONWHITE ANDs each pair,
    // giving 0 and 0. WHITEONBLACK ORs them, giving 0xFFFFFF and 0xFF00FF. COLORONCOLOR keeps the
    // first pixel of each pair. HALFTONE averages each channel rounded up: (0 + 255 + 1) / 2 = 128
    // = 0x80.
    for (Case c : {Case{BLACKONWHITE, 0x000000, 0x000000}, Case{WHITEONBLACK, 0xFFFFFF, 0xFF00FF},
                   Case{COLORONCOLOR, 0x000000, 0xFF0000}, Case{HALFTONE, 0x808080, 0x800080}}) {
        auto dst = Make(2, 1, 32);
        DC sdc, ddc;
        sdc.SelectObject(src.get());
        ddc.SelectObject(dst.get());
        // A nonzero return means the mode was accepted.
        EXPECT_NE(ddc.SetStretchBltMode(c.mode), 0);
        StretchBlt(ddc, 0, 0, 2, 1, sdc, 0, 0, 4, 1, SRCCOPY);
        EXPECT_EQ(dst->PixelColor(0, 0), c.first) << c.mode;
        EXPECT_EQ(dst->PixelColor(1, 0), c.second) << c.mode;
    }
    DC dc;
    // An unknown mode returns 0 and leaves a fresh DC at BLACKONWHITE.
    EXPECT_EQ(dc.SetStretchBltMode(9), 0);
    EXPECT_EQ(dc.StretchMode(), BLACKONWHITE);
}

TEST(Gdi, EnlargingRepeatsPixelsAndEverythingIsClipped) {
    auto src = Make(2, 1, 32);
    src->SetPixelValue(0, 0, 0x111111);
    src->SetPixelValue(1, 0, 0x222222);
    auto dst = Make(3, 2, 32);
    DC sdc, ddc;
    sdc.SelectObject(src.get());
    ddc.SelectObject(dst.get());
    ddc.SetStretchBltMode(HALFTONE);
    // Four target columns starting one left of the bitmap; rows beyond it are dropped.
    ASSERT_TRUE(StretchBlt(ddc, -1, 0, 4, 4, sdc, 0, 0, 2, 1, SRCCOPY));
    // Four target columns from two source columns doubles each one. Columns −1 and 0 get 0x111111;
    // columns 1 and 2 get 0x222222. Even under HALFTONE, enlarging copies pixels rather than
    // blending them.
    EXPECT_EQ(dst->PixelColor(0, 0), 0x111111u);
    EXPECT_EQ(dst->PixelColor(1, 1), 0x222222u);
    EXPECT_EQ(dst->PixelColor(2, 1), 0x222222u);
    // A source rectangle beyond the source leaves the target as it was.
    FillSolid(ddc, 0, 0, 3, 2, 0x333333);
    // A source origin of (5,5) lies outside the 2 × 1 source. The call still succeeds but copies
    // nothing.
    ASSERT_TRUE(BitBlt(ddc, 0, 0, 3, 2, sdc, 5, 5, SRCCOPY));
    EXPECT_EQ(dst->PixelColor(2, 1), 0x333333u);
    DC empty;
    // A DC with no bitmap selected cannot serve as a source.
    EXPECT_FALSE(BitBlt(ddc, 0, 0, 1, 1, empty, 0, 0, SRCCOPY));
    // An unrecognised raster code is refused.
    EXPECT_FALSE(BitBlt(ddc, 0, 0, 1, 1, sdc, 0, 0, 0x12345678));
}

TEST(Gdi, TheClipRectangleBoundsEveryDrawing) {
    auto src = Make(4, 4, 32);
    DC sdc, ddc;
    sdc.SelectObject(src.get());
    FillSolid(sdc, 0, 0, 4, 4, 0xABCDEF);
    auto dst = Make(4, 4, 32);
    ddc.SelectObject(dst.get());
    // The clip keeps columns 1–2 and rows 1 onward; its bottom of 9 is cut to the bitmap's 4 rows.
    // A fresh bitmap reads 0 outside the clip.
    ddc.IntersectClipRect(1, 1, 3, 9);
    FillSolid(ddc, 0, 0, 4, 4, 0x111111);
    BitBlt(ddc, 0, 0, 2, 4, sdc, 0, 0, SRCCOPY);
    EXPECT_EQ(dst->PixelColor(0, 0), 0u);         // outside
    EXPECT_EQ(dst->PixelColor(1, 1), 0xABCDEFu);  // blitted inside
    // The blit covers only columns 0–1, so column 2 shows just the fill.
    EXPECT_EQ(dst->PixelColor(2, 3), 0x111111u);  // filled inside
    // Column 3 is excluded: the right edge, 3, is exclusive.
    EXPECT_EQ(dst->PixelColor(3, 3), 0u);
    ddc.RemoveClip();
    FillSolid(ddc, 0, 0, 4, 4, 0x222222);
    EXPECT_EQ(dst->PixelColor(0, 0), 0x222222u);
}

}  // namespace
}  // namespace gdi
