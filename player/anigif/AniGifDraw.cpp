// Drawing: frames get their colours by swapping the strip's colour table
// around each block transfer, their transparency from a black-and-white mask
// made the same way; frames that build on each other are composed in a
// 24-bit back buffer with a 1-bit mask of what has been painted.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "player/anigif/AniGif.hpp"

namespace anigif {

namespace {

// In the 1-bit mask white marks a pixel not yet painted and black one a frame has covered.
constexpr gdi::COLORREF kWhite = 0xFFFFFF;

// Rounds in the current rounding mode, halves to even by default: Nearest(2.5) is 2.
int Nearest(double v) { return static_cast<int>(std::lrint(v)); }

}  // namespace

// Does nothing until a GIF is loaded with a positive screen size, so cx and cy come back
// unchanged. rx and ry are client-to-screen ratios: a 300x100 client over a 200x200 screen gives
// rx 1.5 and ry 0.5.
void AniGif::ScaleToDestination(int* cx, int* cy) {
    if (current_frame_ == 0 || screen_w_ <= 0 || screen_h_ <= 0) return;
    const double w = screen_w_, h = screen_h_;
    const double rx = *cx / w, ry = *cy / h;
    switch (stretch_) {
        // No scaling; the control is cut to the smaller of client and screen on each axis.
        case 0:
            scale_x_ = scale_y_ = 1;
            *cx = std::min(*cx, screen_w_);
            *cy = std::min(*cy, screen_h_);
            break;
        // Keeps the aspect ratio with the smaller ratio: in the example f is 0.5 and the size
        // becomes 100x100.
        case 1: {
            float f = static_cast<float>(std::min(rx, ry));
            scale_x_ = scale_y_ = f;
            *cx = Nearest(f * w);
            *cy = Nearest(f * h);
            break;
        }
        // Fills the client, each axis by its own ratio, and leaves cx and cy as given.
        case 2:
            scale_x_ = static_cast<float>(rx);
            scale_y_ = static_cast<float>(ry);
            break;
        // Only shrinks: the scale stays 1 when the client is larger on both axes, otherwise the
        // smaller ratio is used, 0.5 in the example, as in mode 1.
        case 3:
            if (rx > 1 && ry > 1) {
                scale_x_ = scale_y_ = 1;
            } else {
                scale_x_ = scale_y_ = static_cast<float>(std::min(rx, ry));
            }
            *cx = Nearest(scale_x_ * w);
            *cy = Nearest(scale_y_ * h);
            break;
        // Any other value shows the screen at its own size.
        default:
            scale_x_ = scale_y_ = 1;
            *cx = screen_w_;
            *cy = screen_h_;
            break;
    }
}

// Only the scale factors ScaleToDestination sets are kept; the adjusted size it hands back is
// dropped.
void AniGif::Resize(int client_w, int client_h) {
    client_w_ = client_w;
    client_h_ = client_h;
    int cx = client_w, cy = client_h;
    ScaleToDestination(&cx, &cy);
}

// The composition buffer covers the whole logical screen at 24 bits per pixel; the mask, when
// asked for, has the same size at one bit per pixel with a black and white table.
bool AniGif::BuildBackBuffer(bool need_mask) {
    gdi::BITMAPINFOHEADER h;
    h.biWidth = screen_w_;
    h.biHeight = screen_h_;
    h.biBitCount = 24;
    back_bitmap_ = gdi::CreateDIBSection(h, nullptr);
    if (!back_bitmap_) return false;
    if (need_mask) {
        h.biBitCount = 1;
        h.biClrUsed = h.biClrImportant = 2;
        const gdi::COLORREF bw[2] = {0, kWhite};
        mask_bitmap_ = gdi::CreateDIBSection(h, bw);
        // With a mask requested, either both bitmaps exist or neither does.
        if (!mask_bitmap_) {
            back_bitmap_.reset();
            return false;
        }
    }
    // Stays selected between transfers; the mask is swapped in only briefly and the back buffer
    // selected again.
    back_dc_.SelectObject(back_bitmap_.get());
    return true;
}

void AniGif::LoadPalette(const ColorTable& table, int trans_black) {
    // All 256 entries: indices a table does not have show black, never a
    // colour left over from another frame.
    gdi::COLORREF colors[256];
    // Black at the transparent index lets the frame's colours be ORed over masked pixels without
    // changing them.
    std::memcpy(colors, table.data(), sizeof colors);
    if (trans_black >= 0) colors[trans_black] = 0;
    gdi::SetDIBColorTable(*strip_bitmap_, 0, 256, colors);
}

// Only the transparent index is white and every other index black, so a transfer through this
// table turns the frame into its own mask.
void AniGif::LoadMaskPalette(const GIFFrame& f) {
    if (mask_colors_.size() != 256) mask_colors_.assign(256, 0);
    if (f.TransFlag) mask_colors_[f.TransIndex] = kWhite;
    gdi::SetDIBColorTable(*strip_bitmap_, 0, 256, mask_colors_.data());
    // Puts the entry back to black, so mask_colors_ is all black again for the next frame's index.
    mask_colors_[f.TransIndex] = 0;
}

// Called with after_display false before a frame is drawn into the back buffer and true afterwards
// for its disposal. mask_bytes spans the mask bytes holding columns Left to Left+Width-1: Left 10,
// Width 20 gives bytes 1 to 3, three bytes.
void AniGif::UpdateMask(int frame, bool after_display) {
    const GIFFrame& f = frames_[static_cast<size_t>(frame - 1)];
    const size_t row_bytes = 3 * static_cast<size_t>(f.Width);
    const size_t mask_first = static_cast<size_t>(f.Left) / 8;
    const size_t mask_bytes =
        f.Width > 0 ? (static_cast<size_t>(f.Left + f.Width - 1) / 8 - mask_first + 1) : 0;
    if (!after_display) {
        // Frame 1 starts from a black buffer and an all-white mask: nothing painted.
        if (frame == 1) {
            std::memset(back_bitmap_->Bits(), 0, back_bitmap_->Stride() * static_cast<size_t>(screen_h_));
            if (mask_bitmap_) {
                std::memset(mask_bitmap_->Bits(), 0xFF,
                            mask_bitmap_->Stride() * static_cast<size_t>(screen_h_));
            }
        }
        // Disposal 3 saves the frame's rectangle of pixels and mask before drawing, to be put back
        // once the frame has been shown.
        if (f.Disposal == 3 && row_bytes > 0) {
            saved_pixels_.resize(row_bytes * static_cast<size_t>(f.Height));
            saved_mask_.resize(mask_bitmap_ ? mask_bytes * static_cast<size_t>(f.Height) : 0);
            for (int r = 0; r < f.Height; ++r) {
                std::memcpy(saved_pixels_.data() + r * row_bytes, back_bitmap_->Row(f.Top + r) + 3 * f.Left,
                            row_bytes);
                if (mask_bitmap_) {
                    std::memcpy(saved_mask_.data() + r * mask_bytes,
                                mask_bitmap_->Row(f.Top + r) + mask_first, mask_bytes);
                }
            }
        }
        if (mask_bitmap_) {
            back_dc_.SelectObject(mask_bitmap_.get());
            LoadMaskPalette(f);
            // Without transparency the whole rectangle is copied as black, painted; with it, AND
            // keeps the old mask bits under transparent pixels and clears the rest.
            gdi::BitBlt(back_dc_, f.Left, f.Top, f.Width, f.Height, strip_dc_, f.Offset, 0,
                        f.TransFlag ? gdi::SRCAND : gdi::SRCCOPY);
            back_dc_.SelectObject(back_bitmap_.get());
            // The strip's table now holds the mask palette, so the next colour transfer has to
            // reload its own table.
            table_count_ = -1;
        }
        return;
    }
    // Disposal 2 clears the rectangle to black and marks it unpainted again.
    if (f.Disposal == 2) {
        gdi::FillSolid(back_dc_, f.Left, f.Top, f.Left + f.Width, f.Top + f.Height, 0);
        if (mask_bitmap_) {
            back_dc_.SelectObject(mask_bitmap_.get());
            gdi::FillSolid(back_dc_, f.Left, f.Top, f.Left + f.Width, f.Top + f.Height, kWhite);
            back_dc_.SelectObject(back_bitmap_.get());
        }
    } else if (f.Disposal == 3 && row_bytes > 0 &&
               saved_pixels_.size() == row_bytes * static_cast<size_t>(f.Height)) {
        // Restores only when the saved size matches this frame's rectangle; edge mask bytes also
        // hold neighbouring columns, but those were saved at the same moment.
        for (int r = 0; r < f.Height; ++r) {
            std::memcpy(back_bitmap_->Row(f.Top + r) + 3 * f.Left, saved_pixels_.data() + r * row_bytes,
                        row_bytes);
            if (mask_bitmap_ && saved_mask_.size() == mask_bytes * static_cast<size_t>(f.Height)) {
                std::memcpy(mask_bitmap_->Row(f.Top + r) + mask_first, saved_mask_.data() + r * mask_bytes,
                            mask_bytes);
            }
        }
    }
}

// A positive index draws that frame from the strip, a negative one the whole composed back buffer;
// nothing is drawn for a width or height below 1.
void AniGif::TransferFrame(int index, gdi::DC& dc, bool stretch, int x, int y, int cx, int cy) {
    if (cx < 1 || cy < 1) return;
    int old_mode = 0, old_x = 0, old_y = 0;
    if (stretch) {
        // Halftone stretching needs the brush origin reset after the mode is set; both are
        // restored at the end.
        old_mode = dc.SetStretchBltMode(gdi::HALFTONE);
        dc.SetBrushOrg(0, 0, &old_x, &old_y);
    }
    auto blit = [&](gdi::DC& src, int sx, int sw, int sh, uint32_t rop) {
        if (stretch) {
            gdi::StretchBlt(dc, x, y, cx, cy, src, sx, 0, sw, sh, rop);
        } else {
            gdi::BitBlt(dc, x, y, cx, cy, src, sx, 0, rop);
        }
    };
    if (index < 0) {
        uint32_t rop = gdi::SRCCOPY;
        // The mask ANDed in first blacks the painted pixels on the target; the back buffer ORed on
        // after leaves unpainted pixels alone, since they are black there.
        if (mask_bitmap_) {
            back_dc_.SelectObject(mask_bitmap_.get());
            blit(back_dc_, 0, screen_w_, screen_h_, gdi::SRCAND);
            back_dc_.SelectObject(back_bitmap_.get());
            rop = gdi::SRCPAINT;
        }
        blit(back_dc_, 0, screen_w_, screen_h_, rop);
    } else {
        const GIFFrame& f = frames_[static_cast<size_t>(index - 1)];
        uint32_t rop = gdi::SRCCOPY;
        // The same two passes for a transparent frame: its mask from the strip, then its colours
        // ORed with the transparent index loaded as black.
        if (f.TransFlag) {
            LoadMaskPalette(f);
            blit(strip_dc_, f.Offset, f.Width, f.Height, gdi::SRCAND);
            rop = gdi::SRCPAINT;
        }
        // table_count_ tracks the table in the strip, so it is reloaded only when the frame's
        // table differs or transparency has changed an entry.
        if (f.TransFlag || f.TableIndex != table_count_) {
            table_count_ = f.TableIndex;
            LoadPalette(color_tables_[static_cast<size_t>(f.TableIndex)], f.TransFlag ? f.TransIndex : -1);
        }
        blit(strip_dc_, f.Offset, f.Width, f.Height, rop);
        // The table now holds black at the transparent index; the next frame
        // loads its own again.
        if (f.TransFlag) table_count_ = -1;
    }
    if (stretch) {
        dc.SetStretchBltMode(old_mode);
        dc.SetBrushOrg(old_x, old_y, nullptr, nullptr);
    }
}

// Fails for a frame out of range or before the strip exists, so Paint with current frame 0 draws
// nothing.
bool AniGif::RenderFrame(int frame, gdi::DC& dc) {
    if (frame <= 0 || frame > static_cast<int>(frames_.size()) || !strip_bitmap_) return false;
    // Scale factors of 0, as before the first resize, give zero sizes, and TransferFrame then
    // draws nothing.
    const bool stretch = scale_x_ != 1 || scale_y_ != 1;
    const GIFFrame& f = frames_[static_cast<size_t>(frame - 1)];
    // The frame is composed at its own position unscaled, the whole screen is drawn scaled to the
    // target, then the frame's disposal prepares the buffer for the next one.
    if (back_bitmap_) {
        UpdateMask(frame, false);
        TransferFrame(frame, back_dc_, false, f.Left, f.Top, f.Width, f.Height);
        TransferFrame(-frame, dc, stretch, 0, 0, Nearest(scale_x_ * screen_w_),
                      Nearest(scale_y_ * screen_h_));
        if (f.Disposal > 1) UpdateMask(frame, true);
    } else {
        // Without a back buffer each frame is drawn on its own at its scaled position.
        TransferFrame(frame, dc, stretch, Nearest(scale_x_ * f.Left), Nearest(scale_y_ * f.Top),
                      Nearest(scale_x_ * f.Width), Nearest(scale_y_ * f.Height));
    }
    return true;
}

bool AniGif::Paint(gdi::DC& dc) { return RenderFrame(current_frame_, dc); }

}  // namespace anigif
