/*
 * Implements device-independent bitmaps of 1, 8, 24 or 32 bits per pixel, with their colour
 * tables, and block transfers between the bitmaps selected into two DCs. StretchBlt maps each
 * destination pixel to a span of source pixels and clips to the destination's clip and the
 * source's bounds. It converts source values to destination values through a lookup table or the
 * nearest colour, then writes them through a raster operation. Fast paths cover common format and
 * operation pairs row by row, with ReadValue, WriteValue and ApplyRop as the general route. BitBlt
 * is StretchBlt at scale one.
 */
#include "platform/gdi/Gdi.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace gdi {

namespace {

bool SupportedBitCount(int bits) { return bits == 1 || bits == 8 || bits == 24 || bits == 32; }

// Values are raw pixel codes: a palette index at 1 and 8 bits, or a packed 24-bit colour at 24 and
// 32 bits, with the top byte of a 32-bit pixel dropped. 1-bit pixels start at the most significant
// bit: x = 10 reads bit 5 of byte 1.
uint32_t ReadValue(const uint8_t* row, int x, int bits) {
    switch (bits) {
        case 1:
            return (row[x >> 3] >> (7 - (x & 7))) & 1u;
        case 8:
            return row[x];
        case 24: {
            const uint8_t* p = row + 3 * static_cast<size_t>(x);
            return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
        }
        default: {
            uint32_t v;
            std::memcpy(&v, row + 4 * static_cast<size_t>(x), 4);
            return v & 0xFFFFFFu;
        }
    }
}

// Only the bits the format holds are stored. A 1-bit pixel takes v's lowest bit, and a 32-bit
// pixel always gets a zero top byte.
void WriteValue(uint8_t* row, int x, int bits, uint32_t v) {
    switch (bits) {
        case 1: {
            uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
            if (v & 1u) {
                row[x >> 3] |= bit;
            } else {
                row[x >> 3] &= static_cast<uint8_t>(~bit);
            }
            break;
        }
        case 8:
            row[x] = static_cast<uint8_t>(v);
            break;
        case 24: {
            uint8_t* p = row + 3 * static_cast<size_t>(x);
            p[0] = static_cast<uint8_t>(v);
            p[1] = static_cast<uint8_t>(v >> 8);
            p[2] = static_cast<uint8_t>(v >> 16);
            break;
        }
        default: {
            uint32_t w = v & 0xFFFFFFu;
            std::memcpy(row + 4 * static_cast<size_t>(x), &w, 4);
        }
    }
}

bool Indexed(const Bitmap& b) { return b.BitCount() <= 8; }

// The destination value that stands for a colour.
uint32_t ValueForColor(const Bitmap& dst, COLORREF c) {
    // Indexed destinations take the nearest table entry; direct ones keep the colour's low 24
    // bits.
    return Indexed(dst) ? static_cast<uint32_t>(NearestIndex(dst.ColorTable(), c)) : (c & 0xFFFFFFu);
}

// all_ones is the destination's full value, used by NOTSRCCOPY and WHITENESS. Any other operation
// returns false and leaves out untouched.
bool ApplyRop(uint32_t rop, uint32_t src, uint32_t dst, uint32_t all_ones, uint32_t* out) {
    switch (rop) {
        case SRCCOPY:
            *out = src;
            return true;
        case SRCAND:
            *out = src & dst;
            return true;
        case SRCPAINT:
            *out = src | dst;
            return true;
        case NOTSRCCOPY:
            *out = ~src & all_ones;
            return true;
        case BLACKNESS:
            *out = 0;
            return true;
        case WHITENESS:
            *out = all_ones;
            return true;
        default:
            return false;
    }
}

bool KnownRop(uint32_t rop) {
    uint32_t dummy;
    // Applies the operation to zeros only to learn whether it is one of the six handled.
    return ApplyRop(rop, 0, 0, 0, &dummy);
}

// Source pixels covered by destination pixel i of n along one axis, as the
// half-open range [lo, hi) of steps away from the source origin.
struct Span {
    int lo;
    int hi;
};

// Example: 3 destination pixels over 7 source pixels give [0,2), [2,4) and [4,7). Enlarging 2
// source pixels to 5 gives [0,1) three times, then [1,2) twice, because empty spans widen to one
// pixel.
Span Covered(int i, int n, int sn) {
    int64_t lo = static_cast<int64_t>(i) * sn / n;
    int64_t hi = static_cast<int64_t>(i + 1) * sn / n;
    if (hi <= lo) hi = lo + 1;
    return {static_cast<int>(lo), static_cast<int>(hi)};
}

COLORREF Combine(int mode, const std::vector<COLORREF>& block) {
    // COLORONCOLOR, and any one-pixel block, takes the first pixel. BLACKONWHITE ANDs the colours
    // starting from white, and WHITEONBLACK ORs them starting from black.
    if (block.size() == 1 || mode == COLORONCOLOR) return block.front();
    if (mode == BLACKONWHITE || mode == WHITEONBLACK) {
        COLORREF acc = mode == BLACKONWHITE ? 0xFFFFFFu : 0;
        for (COLORREF c : block) acc = mode == BLACKONWHITE ? (acc & c) : (acc | c);
        return acc;
    }
    // Any other mode averages each channel with rounding: reds of 10 and 11 give (21 + 1) / 2 =
    // 11.
    uint64_t r = 0, g = 0, b = 0;
    for (COLORREF c : block) {
        r += (c >> 16) & 0xFF;
        g += (c >> 8) & 0xFF;
        b += c & 0xFF;
    }
    uint64_t n = block.size();
    return static_cast<COLORREF>((((r + n / 2) / n) << 16) | (((g + n / 2) / n) << 8) | ((b + n / 2) / n));
}

// Writes one row of values through the raster operation.
void WriteRow(uint8_t* row, int bits, const std::vector<int>& dxs, const std::vector<uint32_t>& values,
              uint32_t rop, uint32_t all_ones) {
    const size_t n = dxs.size();
    // Fast paths for common format and operation pairs write straight into the row. 32-bit results
    // keep a zero top byte.
    if (bits == 32 && (rop == SRCCOPY || rop == SRCAND || rop == SRCPAINT)) {
        auto* px = reinterpret_cast<uint32_t*>(row);
        if (rop == SRCCOPY) {
            for (size_t k = 0; k < n; ++k) px[dxs[k]] = values[k];
        } else if (rop == SRCAND) {
            for (size_t k = 0; k < n; ++k) px[dxs[k]] = (px[dxs[k]] & values[k]) & 0xFFFFFFu;
        } else {
            for (size_t k = 0; k < n; ++k) px[dxs[k]] = (px[dxs[k]] | values[k]) & 0xFFFFFFu;
        }
        return;
    }
    if (bits == 24 && (rop == SRCCOPY || rop == SRCAND || rop == SRCPAINT)) {
        for (size_t k = 0; k < n; ++k) {
            uint8_t* p = row + 3 * static_cast<size_t>(dxs[k]);
            uint32_t v = values[k];
            if (rop == SRCAND) {
                v &= p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
            } else if (rop == SRCPAINT) {
                v |= p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
            }
            p[0] = static_cast<uint8_t>(v);
            p[1] = static_cast<uint8_t>(v >> 8);
            p[2] = static_cast<uint8_t>(v >> 16);
        }
        return;
    }
    // At 8 bits only the copy has a fast path; AND and OR fall through to the general loop.
    if (bits == 8 && rop == SRCCOPY) {
        for (size_t k = 0; k < n; ++k) row[dxs[k]] = static_cast<uint8_t>(values[k]);
        return;
    }
    if (bits == 1 && (rop == SRCCOPY || rop == SRCAND || rop == SRCPAINT)) {
        for (size_t k = 0; k < n; ++k) {
            uint8_t& byte = row[dxs[k] >> 3];
            const uint8_t bit = static_cast<uint8_t>(0x80u >> (dxs[k] & 7));
            const bool on = (values[k] & 1u) != 0;
            if (rop == SRCCOPY) {
                byte = on ? (byte | bit) : (byte & static_cast<uint8_t>(~bit));
            } else if (rop == SRCAND) {
                if (!on) byte &= static_cast<uint8_t>(~bit);
            } else if (on) {
                byte |= bit;
            }
        }
        return;
    }
    // The general route reads the old pixel only for operations that use it, combines through
    // ApplyRop, and stores with WriteValue.
    for (size_t k = 0; k < n; ++k) {
        uint32_t out = 0;
        ApplyRop(rop, values[k], rop == SRCCOPY ? 0 : ReadValue(row, dxs[k], bits), all_ones, &out);
        WriteValue(row, dxs[k], bits, out);
    }
}

// One row of an unscaled, unmirrored transfer: `read(k)` gives the
// destination value of the k-th pixel.
template <class Read>
void WriteRun(uint8_t* drow, int dx0, int n, int bits, uint32_t rop, Read read) {
    // Only SRCCOPY, SRCAND and SRCPAINT arrive here, because TransferRun checks first. Any
    // operation that is neither copy nor AND is therefore treated as OR.
    switch (bits) {
        case 32: {
            auto* px = reinterpret_cast<uint32_t*>(drow) + dx0;
            if (rop == SRCCOPY) {
                for (int k = 0; k < n; ++k) px[k] = read(k);
            } else if (rop == SRCAND) {
                for (int k = 0; k < n; ++k) px[k] = px[k] & read(k) & 0xFFFFFFu;
            } else {
                for (int k = 0; k < n; ++k) px[k] = (px[k] | read(k)) & 0xFFFFFFu;
            }
            break;
        }
        case 24: {
            auto run = [&](auto op) {
                uint8_t* p = drow + 3 * static_cast<size_t>(dx0);
                for (int k = 0; k < n; ++k, p += 3) {
                    uint32_t v = op(read(k), p);
                    p[0] = static_cast<uint8_t>(v);
                    p[1] = static_cast<uint8_t>(v >> 8);
                    p[2] = static_cast<uint8_t>(v >> 16);
                }
            };
            auto old = [](const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16); };
            if (rop == SRCCOPY) {
                run([](uint32_t v, const uint8_t*) { return v; });
            } else if (rop == SRCAND) {
                run([&](uint32_t v, const uint8_t* p) { return v & old(p); });
            } else {
                run([&](uint32_t v, const uint8_t* p) { return v | old(p); });
            }
            break;
        }
        case 8: {
            uint8_t* p = drow + dx0;
            for (int k = 0; k < n; ++k) {
                uint8_t v = static_cast<uint8_t>(read(k));
                p[k] = rop == SRCCOPY  ? v
                       : rop == SRCAND ? static_cast<uint8_t>(p[k] & v)
                                       : static_cast<uint8_t>(p[k] | v);
            }
            break;
        }
        // The remaining case is the 1-bit destination, addressed bit by bit from dx0.
        default:
            for (int k = 0; k < n; ++k) {
                const int x = dx0 + k;
                uint8_t& byte = drow[x >> 3];
                const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
                const bool on = (read(k) & 1u) != 0;
                if (rop == SRCCOPY) {
                    byte = on ? (byte | bit) : (byte & static_cast<uint8_t>(~bit));
                } else if (rop == SRCAND) {
                    if (!on) byte &= static_cast<uint8_t>(~bit);
                } else if (on) {
                    byte |= bit;
                }
            }
    }
}

// False when the formats need the general path.
bool TransferRun(const Bitmap& from, const uint8_t* srow, int sx0, uint8_t* drow, int dx0, int n,
                 int dst_bits, bool dst_indexed, uint32_t rop, const std::vector<uint32_t>& lut) {
    // Indexed sources read through lut, so any destination works. Direct sources pass their packed
    // colour unchanged, so an indexed destination returns false and goes the general way.
    if (rop != SRCCOPY && rop != SRCAND && rop != SRCPAINT) return false;
    switch (from.BitCount()) {
        case 8:
            WriteRun(drow, dx0, n, dst_bits, rop, [&](int k) { return lut[srow[sx0 + k]]; });
            return true;
        case 1:
            WriteRun(drow, dx0, n, dst_bits, rop, [&](int k) {
                const int x = sx0 + k;
                return lut[(srow[x >> 3] >> (7 - (x & 7))) & 1u];
            });
            return true;
        case 24:
            if (dst_indexed) return false;
            WriteRun(drow, dx0, n, dst_bits, rop, [&](int k) {
                const uint8_t* p = srow + 3 * static_cast<size_t>(sx0 + k);
                return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
            });
            return true;
        default:
            if (dst_indexed) return false;
            WriteRun(drow, dx0, n, dst_bits, rop,
                     [&](int k) { return reinterpret_cast<const uint32_t*>(srow)[sx0 + k] & 0xFFFFFFu; });
            return true;
    }
}

// Translation of every source value to a destination value, when the source is indexed.
std::vector<uint32_t> IndexMap(const Bitmap& src, const Bitmap& dst, bool* raw) {
    std::vector<uint32_t> map;
    *raw = Indexed(dst) && dst.BitCount() == src.BitCount() && dst.ColorTable() == src.ColorTable();
    if (!Indexed(src) || *raw) return map;
    map.resize(src.ColorTable().size());
    for (size_t i = 0; i < map.size(); ++i) map[i] = ValueForColor(dst, src.ColorTable()[i]);
    return map;
}

}  // namespace

COLORREF Bitmap::PixelColor(int x, int y) const {
    uint32_t v = PixelValue(x, y);
    // An index beyond the table reads as black.
    if (Indexed(*this)) return v < colors_.size() ? colors_[v] : 0;
    return v;
}

uint32_t Bitmap::PixelValue(int x, int y) const { return ReadValue(Row(y), x, bit_count_); }

void Bitmap::SetPixelValue(int x, int y, uint32_t value) { WriteValue(Row(y), x, bit_count_, value); }

std::unique_ptr<Bitmap> Bitmap::Clone() const {
    auto b = std::unique_ptr<Bitmap>(new Bitmap(*this));
    // The clone always owns a copy of the pixels, even when the original wraps caller memory.
    // Reads from it are therefore unaffected by writes to the original.
    b->own_.assign(bits_, bits_ + stride_ * static_cast<size_t>(height_));
    b->bits_ = b->own_.data();
    return b;
}

std::unique_ptr<Bitmap> CreateDIBSection(const BITMAPINFOHEADER& h, const COLORREF* colors, void* memory) {
    // Accepts only uncompressed, single-plane headers with a supported depth, a positive width and
    // a nonzero height. INT32_MIN is refused because negating it overflows.
    if (h.biSize < 40 || h.biPlanes != 1 || h.biCompression != 0 || !SupportedBitCount(h.biBitCount) ||
        h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == std::numeric_limits<int32_t>::min()) {
        return nullptr;
    }
    auto b = std::unique_ptr<Bitmap>(new Bitmap);
    b->width_ = h.biWidth;
    b->height_ = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // A negative height marks rows stored top down.
    b->top_down_ = h.biHeight < 0;
    b->bit_count_ = h.biBitCount;
    b->stride_ = ByteAlignOnWord(h.biBitCount, h.biWidth);
    size_t bytes = b->stride_ * static_cast<size_t>(b->height_);
    // The division detects a stride × height product that wrapped past size_t. A zero stride and
    // sizes above kMaxBitmapBytes are refused too.
    if (b->stride_ == 0 || bytes / b->stride_ != static_cast<size_t>(b->height_) || bytes > kMaxBitmapBytes) {
        return nullptr;
    }
    if (memory) {
        // Caller memory is used in place and not owned: it is read and written as height rows of
        // stride bytes and outlives nothing here.
        b->bits_ = static_cast<uint8_t*>(memory);
    } else {
        try {
            b->own_.assign(bytes, 0);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        b->bits_ = b->own_.data();
    }
    if (h.biBitCount <= 8) {
        size_t entries = size_t{1} << h.biBitCount;
        b->colors_.assign(entries, 0);
        // biClrUsed 0 means a full table; otherwise only that many entries are copied, and the
        // rest stay black. Example: an 8-bit header with biClrUsed 16 fills 16 of 256 entries.
        // Without colors, the whole table stays black.
        size_t given = h.biClrUsed == 0 ? entries : std::min<size_t>(h.biClrUsed, entries);
        if (colors) {
            for (size_t i = 0; i < given; ++i) b->colors_[i] = colors[i] & 0xFFFFFFu;
        }
    }
    return b;
}

unsigned SetDIBColorTable(Bitmap& bitmap, unsigned start, unsigned count, const COLORREF* colors) {
    auto& table = bitmap.ColorTable();
    if (start >= table.size() || !colors) return 0;
    // Writes stop at the table's end, and the number written is returned. Example: start 250 with
    // count 10 on a 256-entry table writes 6.
    unsigned n = std::min<unsigned>(count, static_cast<unsigned>(table.size()) - start);
    for (unsigned i = 0; i < n; ++i) table[start + i] = colors[i] & 0xFFFFFFu;
    return n;
}

ClipRect DC::Clip() const {
    // Without a selected bitmap the clip is empty. Otherwise a set clip can only shrink the
    // bitmap's bounds, never grow them.
    ClipRect c{0, 0, bitmap_ ? bitmap_->Width() : 0, bitmap_ ? bitmap_->Height() : 0};
    if (clipped_) {
        c.left = std::max(c.left, clip_.left);
        c.top = std::max(c.top, clip_.top);
        c.right = std::min(c.right, clip_.right);
        c.bottom = std::min(c.bottom, clip_.bottom);
    }
    return c;
}

int DC::SetStretchBltMode(int mode) {
    // A mode outside the range returns 0 and keeps the current one.
    if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
    int old = stretch_mode_;
    stretch_mode_ = mode;
    return old;
}

void DC::SetBrushOrg(int x, int y, int* old_x, int* old_y) {
    if (old_x) *old_x = brush_x_;
    if (old_y) *old_y = brush_y_;
    brush_x_ = x;
    brush_y_ = y;
}

// Uses squared RGB distance. Ties keep the lower index, and an exact match ends the search. An
// empty table gives 0.
int NearestIndex(const std::vector<COLORREF>& table, COLORREF c) {
    int best = 0;
    int64_t best_d = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < table.size(); ++i) {
        int64_t dr = int64_t((table[i] >> 16) & 0xFF) - ((c >> 16) & 0xFF);
        int64_t dg = int64_t((table[i] >> 8) & 0xFF) - ((c >> 8) & 0xFF);
        int64_t db = int64_t(table[i] & 0xFF) - (c & 0xFF);
        int64_t d = dr * dr + dg * dg + db * db;
        if (d < best_d) {
            best_d = d;
            best = static_cast<int>(i);
            if (d == 0) break;
        }
    }
    return best;
}

bool BitBlt(DC& dst, int x, int y, int w, int h, DC& src, int sx, int sy, uint32_t rop) {
    return StretchBlt(dst, x, y, w, h, src, sx, sy, w, h, rop);
}

bool StretchBlt(DC& dst_dc, int x, int y, int w, int h, DC& src_dc, int sx, int sy, int sw, int sh,
                uint32_t rop) {
    Bitmap* dst = dst_dc.Selected();
    Bitmap* src = src_dc.Selected();
    constexpr int kMin = std::numeric_limits<int>::min();
    // INT_MIN sizes are refused because std::abs of them overflows.
    if (!dst || !KnownRop(rop) || w == kMin || h == kMin || sw == kMin || sh == kMin) return false;
    // Only these four operations read the source. BLACKNESS and WHITENESS fill, so they need no
    // source bitmap.
    bool needs_source = rop == SRCCOPY || rop == SRCAND || rop == SRCPAINT || rop == NOTSRCCOPY;
    if (needs_source && !src) return false;
    // A zero-sized area draws nothing but still reports success.
    if (w == 0 || h == 0 || (needs_source && (sw == 0 || sh == 0))) return true;

    const ClipRect clip = dst_dc.Clip();
    const int n_x = std::abs(w), n_y = std::abs(h);
    // A negative size mirrors that axis: with w = -3 the destination columns are x, x-1 and x-2.
    const int step_dx = w > 0 ? 1 : -1, step_dy = h > 0 ? 1 : -1;
    // The full value is 1 at 1 bit, 255 at 8 bits and 0xFFFFFF at 24 or 32 bits.
    const uint32_t all_ones = dst->BitCount() >= 24 ? 0xFFFFFFu : (1u << dst->BitCount()) - 1;

    // Source-free operations write the same value to every clipped pixel.
    if (!needs_source) {
        for (int j = 0; j < n_y; ++j) {
            int dy = y + j * step_dy;
            if (dy < clip.top || dy >= clip.bottom) continue;
            uint8_t* row = dst->Row(dy);
            for (int i = 0; i < n_x; ++i) {
                int dx = x + i * step_dx;
                if (dx < clip.left || dx >= clip.right) continue;
                uint32_t out = 0;
                ApplyRop(rop, 0, 0, all_ones, &out);
                WriteValue(row, dx, dst->BitCount(), out);
            }
        }
        return true;
    }

    // Drawing a bitmap onto itself reads from a copy.
    const Bitmap* from = src;
    std::unique_ptr<Bitmap> copy;
    // On the same bitmap, overlapping areas would otherwise read pixels this call had already
    // overwritten.
    if (src == dst) {
        copy = src->Clone();
        from = copy.get();
    }

    const int n_sx = std::abs(sw), n_sy = std::abs(sh);
    const int step_sx = sw > 0 ? 1 : -1, step_sy = sh > 0 ? 1 : -1;
    bool raw = false;
    const std::vector<uint32_t> index_map = IndexMap(*from, *dst, &raw);
    // Turns a source value into a destination value. It is unchanged when raw, goes through
    // index_map for an indexed source, and otherwise takes the nearest colour or the low 24 bits.
    auto to_dst = [&](uint32_t v) -> uint32_t {
        if (raw) return v;
        if (!index_map.empty()) return v < index_map.size() ? index_map[v] : 0;
        return ValueForColor(*dst, v);
    };
    // Gives the colour of a source value, which combining needs because it works on colours, not
    // indices.
    auto color_of = [&](uint32_t v) -> COLORREF {
        if (!Indexed(*from)) return v;
        return v < from->ColorTable().size() ? from->ColorTable()[v] : 0;
    };
    // Pixels are combined only when shrinking along some axis and the mode is not COLORONCOLOR.
    // Enlarging takes one source pixel per destination pixel.
    const bool shrinking = (n_sx > n_x || n_sy > n_y) && dst_dc.StretchMode() != COLORONCOLOR;

    // Source column of each destination column (its first covered pixel).
    std::vector<Span> xs(n_x);
    for (int i = 0; i < n_x; ++i) xs[i] = Covered(i, n_x, n_sx);
    const bool combine = shrinking && n_sx > n_x;
    const bool combine_rows = shrinking && n_sy > n_y;

    // The columns that land inside both bitmaps.
    std::vector<int> dxs, sxs;
    std::vector<size_t> cols;
    for (int i = 0; i < n_x; ++i) {
        int dx = x + i * step_dx, sx0 = sx + xs[i].lo * step_sx;
        // A column is kept only when its destination lies in the clip and its first source pixel
        // lies inside the source. Mirrored sources count sx leftward.
        if (dx < clip.left || dx >= clip.right || sx0 < 0 || sx0 >= from->Width()) continue;
        dxs.push_back(dx);
        sxs.push_back(sx0);
        cols.push_back(static_cast<size_t>(i));
    }
    // Destination values of every source index, when the source is indexed.
    std::vector<uint32_t> lut;
    if (Indexed(*from)) {
        // Built once per call, with 2 entries at 1 bit and 256 at 8 bits, so rows index it
        // directly.
        lut.resize(size_t{1} << from->BitCount());
        for (size_t v = 0; v < lut.size(); ++v) lut[v] = to_dst(static_cast<uint32_t>(v));
    }
    std::vector<uint32_t> values(dxs.size());
    // Unscaled and unmirrored: the columns are one contiguous run.
    const bool unit = n_sx == n_x && step_sx == 1 && step_dx == 1;
    std::vector<COLORREF> block;

    for (int j = 0; j < n_y; ++j) {
        int dy = y + j * step_dy;
        if (dy < clip.top || dy >= clip.bottom) continue;
        Span ys = Covered(j, n_y, n_sy);
        int sy0 = sy + ys.lo * step_sy;
        // Rows whose first source row lies outside the source are skipped, leaving those
        // destination pixels as they were.
        if (sy0 < 0 || sy0 >= from->Height()) continue;
        const uint8_t* srow = from->Row(sy0);
        if (unit && !dxs.empty() &&
            TransferRun(*from, srow, sxs.front(), dst->Row(dy), dxs.front(), static_cast<int>(dxs.size()),
                        dst->BitCount(), Indexed(*dst), rop, lut)) {
            continue;
        }
        // Combines only when shrinking horizontally, or when this row's vertical span covers more
        // than one source row. Source pixels outside the bitmap are left out of the block.
        if (combine || (combine_rows && ys.hi - ys.lo > 1)) {
            for (size_t k = 0; k < dxs.size(); ++k) {
                const Span& xspan = xs[cols[k]];
                block.clear();
                for (int v = ys.lo; v < ys.hi; ++v) {
                    int syy = sy + v * step_sy;
                    if (syy < 0 || syy >= from->Height()) continue;
                    const uint8_t* r = from->Row(syy);
                    for (int u = xspan.lo; u < xspan.hi; ++u) {
                        int sxx = sx + u * step_sx;
                        if (sxx < 0 || sxx >= from->Width()) continue;
                        block.push_back(color_of(ReadValue(r, sxx, from->BitCount())));
                    }
                }
                // The combined colour is mapped like a solid colour, so an indexed destination
                // takes the nearest entry.
                values[k] = ValueForColor(*dst, Combine(dst_dc.StretchMode(), block));
            }
        } else if (from->BitCount() == 8) {
            for (size_t k = 0; k < dxs.size(); ++k) values[k] = lut[srow[sxs[k]]];
        } else if (from->BitCount() == 1) {
            for (size_t k = 0; k < dxs.size(); ++k) {
                values[k] = lut[(srow[sxs[k] >> 3] >> (7 - (sxs[k] & 7))) & 1u];
            }
        } else if (from->BitCount() == 24 && !Indexed(*dst)) {
            for (size_t k = 0; k < dxs.size(); ++k) {
                const uint8_t* p = srow + 3 * static_cast<size_t>(sxs[k]);
                values[k] = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
            }
        } else if (from->BitCount() == 32 && !Indexed(*dst)) {
            const auto* px = reinterpret_cast<const uint32_t*>(srow);
            for (size_t k = 0; k < dxs.size(); ++k) values[k] = px[sxs[k]] & 0xFFFFFFu;
        } else {
            for (size_t k = 0; k < dxs.size(); ++k)
                values[k] = to_dst(ReadValue(srow, sxs[k], from->BitCount()));
        }
        // The values, already in destination form, are combined with the existing row by the
        // raster operation.
        WriteRow(dst->Row(dy), dst->BitCount(), dxs, values, rop, all_ones);
    }
    return true;
}

bool FillSolid(DC& dc, int left, int top, int right, int bottom, COLORREF color) {
    // Only the selected bitmap is written, within the rectangle clipped to the DC's clip. The
    // colour becomes a destination value once, as the nearest index or the low 24 bits.
    Bitmap* b = dc.Selected();
    if (!b) return false;
    const ClipRect clip = dc.Clip();
    left = std::max(left, clip.left);
    top = std::max(top, clip.top);
    right = std::min(right, clip.right);
    bottom = std::min(bottom, clip.bottom);
    uint32_t v = ValueForColor(*b, color);
    // 32-bit and 8-bit rows fill with std::fill; 1-bit and 24-bit bitmaps are written pixel by
    // pixel.
    if (b->BitCount() == 32 || b->BitCount() == 8) {
        for (int yy = top; yy < bottom; ++yy) {
            if (b->BitCount() == 32) {
                auto* px = reinterpret_cast<uint32_t*>(b->Row(yy));
                std::fill(px + left, px + right, v);
            } else {
                std::fill(b->Row(yy) + left, b->Row(yy) + right, static_cast<uint8_t>(v));
            }
        }
        return true;
    }
    for (int yy = top; yy < bottom; ++yy) {
        uint8_t* row = b->Row(yy);
        for (int xx = left; xx < right; ++xx) WriteValue(row, xx, b->BitCount(), v);
    }
    return true;
}

}  // namespace gdi
