// Loading: the parse, the frame strip built through the picture loader with
// the index palette, the staged build, mirroring, and releasing everything.
#include <algorithm>
#include <cstring>

#include "platform/gdi/Picture.hpp"
#include "player/anigif/AniGif.hpp"

namespace anigif {

namespace {

constexpr size_t kHeaderBytes = 13;
constexpr size_t kPaletteBytes = 768;
// A 256-entry table takes 768 bytes, so in the work buffer each frame's blocks start at 13 + 768 =
// 781, right after the copied header and the index table.
constexpr size_t kFirstBlock = kHeaderBytes + kPaletteBytes;

// Colour i is pure blue of level i, so a pixel drawn with it is its own index.
const std::vector<gdi::COLORREF>& IndexPalette() {
    static const std::vector<gdi::COLORREF> palette = [] {
        std::vector<gdi::COLORREF> p(256);
        for (uint32_t i = 0; i < 256; ++i) p[i] = i;
        return p;
    }();
    return palette;
}

// Writes the low 16 bits of v in little-endian order, the byte order of every GIF word field.
void PutWord(uint8_t* p, int32_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

}  // namespace

AniGif::AniGif() = default;

AniGif::~AniGif() { UnloadGIF(); }

// Records the failure in error_ with the operation's name in its source; each caller still returns
// its own failure value.
void AniGif::Fail(const char* operation) {
    error_.number = ControlError::kNumber;
    error_.source = std::string("Lyrabox.ucAniGIF.") + operation;
    error_.description = "ucAniGIF component failure";
}

void AniGif::Repaint() {
    if (host_.repaint) host_.repaint();
}

int AniGif::LoadFromBytes(std::vector<uint8_t> bytes) {
    file_bytes_ = std::move(bytes);
    return LoadGIF();
}

// Drops any previous animation first, then parses file_bytes_ and builds the strip; returns the
// frame count, or 0 after clearing the bytes and recording a failure. A lone frame in user mode is
// painted at once because ManageTimers never schedules a single frame.
int AniGif::LoadGIF() {
    UnloadGIF();
    screen_w_ = screen_h_ = 0;
    loops_ = 0;
    scale_x_ = scale_y_ = 0;
    int count = 0;
    if (!file_bytes_.empty()) {
        ParsedGif gif = ParseGif(file_bytes_);
        frames_ = std::move(gif.Frames);
        ranges_ = std::move(gif.Ranges);
        color_tables_ = std::move(gif.ColorTables);
        screen_w_ = gif.ScreenWidth;
        screen_h_ = gif.ScreenHeight;
        loops_ = gif.Loops;
        count = static_cast<int>(frames_.size());
        if (count > 0) {
            bool first_call = true;
            if (!BuildDIBstrip(first_call)) {
                count = 0;
            } else if (host_.user_mode && count == 1) {
                Repaint();
            }
        }
    }
    if (count == 0) {
        file_bytes_.clear();
        UnloadGIF();
        Fail("LoadGIF");
    }
    return count;
}

// The timer is killed before the frames go, since TimerProc and FrameDelay index frames_ by
// current_frame_; current_frame_ 0 is the nothing-loaded mark checked by the timer and property
// code. Each bitmap is selected out of its DC before it is released.
void AniGif::UnloadGIF() {
    ManageTimers(0);
    frames_.clear();
    action_ = 0;
    current_frame_ = 0;
    building_ = false;
    frame_one_mirrored_ = false;
    strip_dc_.SelectObject(nullptr);
    strip_bitmap_.reset();
    back_dc_.SelectObject(nullptr);
    back_bitmap_.reset();
    mask_bitmap_.reset();
    color_tables_.clear();
    mask_colors_.clear();
    ranges_.clear();
    work_.clear();
    saved_pixels_.clear();
    saved_mask_.clear();
    table_count_ = 0;
}

// Draws the frames side by side into one 8-bit strip whose pixels are colour indices. The first
// call sizes the strip and draws frame 1, then finishes, draws the rest at once through a
// recursive call, or leaves frames 2..n to the build-up timer with first_call still true; a later
// call with first_call false draws frames 2..n and finishes.
bool AniGif::BuildDIBstrip(bool& first_call) {
    const int n = static_cast<int>(frames_.size());
    if (first_call) {
        size_t total_width = 0;
        int32_t strip_height = 0;
        size_t longest = 0;
        bool any_transparent = false, all_dispose2 = true, need_mask = false;
        for (size_t i = 0; i < frames_.size(); ++i) {
            const GIFFrame& f = frames_[i];
            total_width += static_cast<size_t>(f.Width);
            strip_height = std::max(strip_height, f.Height);
            longest = std::max(longest, ranges_[i].Length);
            any_transparent |= f.TransFlag != 0;
            all_dispose2 &= f.Disposal == 2;
            need_mask |= f.Disposal >= 2;
        }
        const GIFFrame& one = frames_[0];
        // In design mode, or for a single frame, the strip holds frame 1 alone and needs no mask.
        if (!host_.user_mode || n == 1) {
            total_width = static_cast<size_t>(one.Width);
            strip_height = one.Height;
            need_mask = false;
        } else if (!all_dispose2) {
            bool one_covers =
                one.Left == 0 && one.Top == 0 && one.Width == screen_w_ && one.Height == screen_h_;
            // Wherever frame 1 does not paint, the control's background must show.
            need_mask = need_mask || one.TransFlag || !one_covers;
            BuildBackBuffer(need_mask);
        }
        gdi::BITMAPINFOHEADER h;
        // Both sizes are at least 1, so a strip of empty frames still gets a bitmap.
        h.biWidth = static_cast<int32_t>(std::max<size_t>(total_width, 1));
        h.biHeight = std::max(strip_height, 1);
        h.biBitCount = 8;
        h.biClrUsed = 256;
        strip_bitmap_ = gdi::CreateDIBSection(h, IndexPalette().data());
        if (!strip_bitmap_) {
            Fail("BuildDIBstrip");
            return false;
        }
        strip_dc_.SelectObject(strip_bitmap_.get());
        // One mask colour slot per index, made only when some frame is transparent or the back
        // buffer needs a mask.
        if (any_transparent || need_mask) mask_colors_.assign(256, 0);
        // 781 bytes of header and table, 8 for a synthesised control extension and 1 for the
        // trailer make the 790 added to the longest image range.
        work_.assign(longest + 790, 0);
        std::memcpy(work_.data(), file_bytes_.data(), kHeaderBytes);
        // The work GIF's table maps index i to blue level i (the third byte of each RGB triple),
        // matching IndexPalette, so each decoded pixel lands in the strip as its own index.
        for (size_t i = 0; i < 256; ++i) work_[kHeaderBytes + 3 * i + 2] = static_cast<uint8_t>(i);
        // Byte 10 is the screen descriptor's packed field: 0x80 turns on the global table and size
        // bits 7 give 2^(7+1) = 256 entries.
        work_[10] |= 0x87;
        building_ = n > 1 && host_.user_mode;
        BuildFrames(1, 1);
        current_frame_ = 1;
        int cx = client_w_, cy = client_h_;
        ScaleToDestination(&cx, &cy);
        if (host_.user_mode) {
            if (delay_animation_ != 0 && n > 1) {
                // Style 0 against mirrored_ applies a style recorded before loading to frame 1
                // now; frame_one_mirrored_ makes the later whole-strip pass start at frame 2 so
                // frame 1 is not flipped twice.
                MirrorGIF(0, true, false);
                frame_one_mirrored_ = true;
                // With the build-up timer set, first_call stays true and TimerProcBuildUp draws
                // the rest.
                if (ManageTimers(2)) return true;
                // Without a timer the rest is built at once rather than never.
                bool later = false;
                return BuildDIBstrip(later);
            }
            // Here a nonzero delay_animation_ implies a single frame, so a lone frame finishes
            // now, while several frames with no delay are all drawn by the recursive call.
            if (delay_animation_ != 0 || n == 1) {
                first_call = false;
            } else {
                bool later = false;
                return BuildDIBstrip(later);
            }
        } else {
            first_call = false;
        }
    } else if (n > 1 && building_) {
        gdi::SetDIBColorTable(*strip_bitmap_, 0, 256, IndexPalette().data());
        BuildFrames(2, n);
    }
    if (!first_call) FinishBuild();
    return true;
}

// Decodes frames first..last (1-based) in order: each becomes a standalone GIF in work_ made of
// the file's header, the index table, an optional control extension and the frame's own blocks,
// which the picture loader renders into the frame's slot of the strip.
void AniGif::BuildFrames(int first, int last) {
    table_count_ = -1;
    for (int i = first; i <= last; ++i) {
        GIFFrame& f = frames_[static_cast<size_t>(i - 1)];
        const FrameRange& range = ranges_[static_cast<size_t>(i - 1)];
        size_t p = kFirstBlock;
        // Offset differs from Start only when the parser saw a control extension before this
        // image, since Offset then holds the extension's position.
        if (static_cast<size_t>(f.Offset) != range.Start) {
            // Transparency is drawn with masks, so the picture must keep every
            // index: the extension goes in without its transparency flag.
            const uint8_t gce[8] = {0x21,
                                    0xF9,
                                    0x04,
                                    static_cast<uint8_t>(f.Disposal << 2),
                                    static_cast<uint8_t>((f.DelayMs / 10) & 0xFF),
                                    static_cast<uint8_t>(((f.DelayMs / 10) >> 8) & 0xFF),
                                    f.TransIndex,
                                    0};
            std::memcpy(work_.data() + p, gce, sizeof gce);
            p += sizeof gce;
        }
        std::memcpy(work_.data() + p, file_bytes_.data() + range.Start, range.Length);
        // Zeroes the image's left and top words so it decodes at the work screen's origin.
        std::memset(work_.data() + p + 1, 0, 4);
        // A frame reaching beyond the screen is decoded only as far as it shows
        // (an interlaced one needs every row, so it keeps its own height).
        int32_t rows = range.Interlaced ? range.FileHeight : std::max(f.Height, 1);
        // The height word sits 7 bytes into the image descriptor, after separator, left, top and
        // width.
        PutWord(work_.data() + p + 7, rows);
        // Copies the image's width and height words into the screen descriptor at bytes 6..9, so
        // the work screen is exactly the decoded image.
        std::memcpy(work_.data() + 6, work_.data() + p + 5, 4);
        if (f.TableIndex != 0) {
            // A local table is overwritten in place with the first entries of the index table:
            // size bits 3 mean 2^4 = 16 entries, 48 bytes, so local indices also decode to
            // themselves.
            size_t bytes = 3 * (size_t{1} << ((work_[p + 9] & 7) + 1));
            std::memcpy(work_.data() + p + 10, work_.data() + kHeaderBytes, bytes);
        }
        p += range.Length;
        work_[p] = 0x3B;
        // From here Offset is the strip x position: widths 10, 20, 5 give 0, 10, 30. Frame i-1
        // must already be built, so frames 2..n rely on frame 1 from the first call.
        f.Offset =
            i == 1 ? 0
                   : frames_[static_cast<size_t>(i - 2)].Offset + frames_[static_cast<size_t>(i - 2)].Width;
        if (auto picture = gdi::PictureFromGifBytes(work_.data(), p + 1)) {
            picture->Render(strip_dc_, f.Offset, 0, f.Width, f.Height);
        }
    }
}

// Drops the work buffer and applies the current mirror style to the strip, frame 1 only in design
// mode. Design mode keeps the file bytes; user mode releases them and starts the animation unless
// delay_animation_ bit 2 is set.
void AniGif::FinishBuild() {
    building_ = false;
    work_.clear();
    work_.shrink_to_fit();
    MirrorGIF(0, !host_.user_mode, false);
    if (!host_.user_mode) return;
    file_bytes_.clear();
    file_bytes_.shrink_to_fit();
    if ((delay_animation_ & 2) == 0) ManageTimers(1);
}

// Draws the remaining frames at once when a staged build is pending, cancelling its timer first,
// so property changes act on a complete strip.
void AniGif::CompleteBuild() {
    if (!building_) return;
    if (host_.timers) host_.timers->Kill(TimerId());
    action_ = 0;
    bool later = false;
    BuildDIBstrip(later);
}

// Mirrors from the orientation in mirrored_ to style: bit 1 flips horizontally, bit 2 vertically,
// so mirrored_ 1 to style 2 flips both ways. mirrored_ itself is left for the caller to update.
void AniGif::MirrorGIF(int32_t style, bool first_frame_only, bool with_back_buffer) {
    int start = 1;
    // The flag is consumed even when nothing is flipped, so it skips frame 1 on the next call
    // alone.
    if (frame_one_mirrored_) {
        frame_one_mirrored_ = false;
        start = 2;
    }
    if (style == mirrored_) return;
    const int last = first_frame_only ? 1 : static_cast<int>(frames_.size());
    const bool flip_x = ((style ^ mirrored_) & 1) != 0;
    const bool flip_y = ((style ^ mirrored_) & 2) != 0;
    for (int i = start; i <= last; ++i) {
        GIFFrame& f = frames_[static_cast<size_t>(i - 1)];
        int sx = f.Offset, sw = f.Width, sy = 0, sh = f.Height;
        if (flip_x) {
            // The frame's place mirrors within the screen: screen width 100, Left 10, Width 30
            // gives Left 60.
            f.Left = screen_w_ - f.Width - f.Left;
            sx = f.Offset + f.Width - 1;
            sw = -f.Width;
        }
        if (flip_y) {
            f.Top = screen_h_ - f.Height - f.Top;
            sy = f.Height - 1;
            sh = -f.Height;
        }
        // A negative source extent makes StretchBlt copy the slot reversed onto itself.
        gdi::StretchBlt(strip_dc_, f.Offset, 0, f.Width, f.Height, strip_dc_, sx, sy, sw, sh, gdi::SRCCOPY);
    }
    if (!with_back_buffer || !back_bitmap_) return;
    auto mirror_whole = [&](gdi::DC& dc) {
        gdi::StretchBlt(dc, 0, 0, screen_w_, screen_h_, dc, flip_x ? screen_w_ - 1 : 0,
                        flip_y ? screen_h_ - 1 : 0, flip_x ? -screen_w_ : screen_w_,
                        flip_y ? -screen_h_ : screen_h_, gdi::SRCCOPY);
    };
    mirror_whole(back_dc_);
    // The mask is mirrored through back_dc_ as well, which then gets the back buffer selected
    // again.
    if (mask_bitmap_) {
        back_dc_.SelectObject(mask_bitmap_.get());
        mirror_whole(back_dc_);
        back_dc_.SelectObject(back_bitmap_.get());
    }
}

}  // namespace anigif
