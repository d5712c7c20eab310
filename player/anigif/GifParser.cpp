/*
 * Walks a GIF held in memory with a bounds-checked Reader that throws EndOfFile instead of reading
 * past the end; ParseGif catches that and bad_alloc and returns the frames completed so far. A
 * graphic control extension fills a Pending frame that the next image descriptor takes over, the
 * NETSCAPE2.0 application block gives the loop count, and other extensions are skipped. A
 * zero-sized screen is grown from the frames, otherwise frames are clipped to it, and screen and
 * strip sizes are capped so a huge file ends the walk.
 */
#include "player/anigif/GifParser.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace anigif {

namespace {

// A read past the end ends the walk, as a damaged file does.
struct EndOfFile {};

class Reader {
public:
    explicit Reader(std::span<const uint8_t> file) : file_(file) {}

    size_t Pos() const { return pos_; }
    size_t Size() const { return file_.size(); }
    void Seek(size_t pos) { pos_ = pos; }
    bool AtEnd() const { return pos_ >= file_.size(); }

    uint8_t Byte() {
        if (pos_ >= file_.size()) throw EndOfFile{};
        return file_[pos_++];
    }
    uint16_t Word() {
        // Both bytes must exist, so pos_ + 1 must still be a valid index.
        if (pos_ + 1 >= file_.size()) throw EndOfFile{};
        uint16_t v = static_cast<uint16_t>(file_[pos_] | (file_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    // n bytes as text; fewer remaining gives an empty text and no advance.
    std::string Text(size_t n) {
        if (n > file_.size() - std::min(pos_, file_.size())) return std::string(n, '\0');
        std::string s(reinterpret_cast<const char*>(file_.data() + pos_), n);
        pos_ += n;
        return s;
    }
    void ColorTableInto(ColorTable& table, int bits) {
        size_t entries = size_t{1} << bits;
        // bits is 1..8, so a table holds 2 to 256 entries; slots past the count stay zero.
        if (pos_ + 3 * entries > file_.size()) throw EndOfFile{};
        table.fill(0);
        for (size_t i = 0; i < entries; ++i) {
            const uint8_t* c = file_.data() + pos_ + 3 * i;
            table[i] = (uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2];
        }
        table[256] = static_cast<uint32_t>(entries);
        pos_ += 3 * entries;
    }
    // A chain of data sub-blocks and its terminator; stops at the end of the file.
    void SkipBlocks() {
        while (pos_ < file_.size() && file_[pos_] != 0) pos_ += file_[pos_] + 1u;
        // A block length can jump pos_ past the end; it is held at most one past it, which AtEnd
        // reports and ReadImage clips.
        pos_ = std::min(pos_ + 1, file_.size() + 1);
    }

private:
    std::span<const uint8_t> file_;
    size_t pos_ = 0;
};

// Bytes pass through unsigned char because the ctype functions accept only non-negative values or
// EOF.
std::string Fold(std::string s, int (*f)(int)) {
    for (char& c : s) c = static_cast<char>(f(static_cast<unsigned char>(c)));
    return s;
}

// A control extension waiting for the next image; a newer extension replaces it and each image
// clears it.
struct Pending {
    GIFFrame frame;
    bool has_gce = false;
};

void ReadApplication(Reader& r, ParsedGif& gif) {
    uint8_t n = r.Byte();
    if (n == 0) throw EndOfFile{};  // an empty identifier cannot be held
    if (Fold(r.Text(n), std::toupper) == "NETSCAPE2.0") {
        // A loop sub-block is 3 bytes: an id byte, skipped, then the count. Any other size steps
        // back so SkipBlocks reads that byte as a sub-block length.
        if (r.Byte() == 3) {
            r.Byte();
            gif.Loops = r.Word();
        } else {
            r.Seek(r.Pos() - 1);
        }
    }
    r.SkipBlocks();
}

void ReadGraphicControl(Reader& r, Pending& pending, bool any_frame) {
    pending = Pending{};
    pending.has_gce = true;
    // Introducer and label are already read, so this is the extension's own position, later used
    // to tell frames that had one.
    pending.frame.Offset = static_cast<int32_t>(r.Pos() - 2);
    r.Byte();  // block size
    uint8_t packed = r.Byte();
    pending.frame.Disposal = (packed >> 2) & 3;
    // Restoring the previous state means nothing before any frame exists, so it becomes 0.
    if (pending.frame.Disposal == 3 && !any_frame) pending.frame.Disposal = 0;
    // The file counts hundredths of a second: 5 becomes 50 ms.
    pending.frame.DelayMs = r.Word() * 10;
    pending.frame.TransFlag = packed & 1;
    if (pending.frame.TransFlag) {
        pending.frame.TransIndex = r.Byte();
    } else {
        // Offset + 7 is the block terminator, the same place reading the transparent index leaves.
        r.Seek(static_cast<size_t>(pending.frame.Offset) + 7);
    }
    r.SkipBlocks();
}

// Keeps the frame inside the logical screen; a file whose screen is empty
// gets the screen its frames span instead.
void Clip(GIFFrame& f, ParsedGif& gif, bool grow) {
    // Growing: a 0x0 screen with a 20x20 frame at 10,5 becomes 30x25.
    if (grow) {
        int32_t w = std::max(gif.ScreenWidth, f.Left + f.Width);
        int32_t h = std::max(gif.ScreenHeight, f.Top + f.Height);
        if (static_cast<size_t>(w) * static_cast<size_t>(h) > kMaxScreenPixels) throw EndOfFile{};
        gif.ScreenWidth = w;
        gif.ScreenHeight = h;
        return;
    }
    // Clipping: screen width 100, Left 90, Width 30 gives Width 10; Left 120 becomes 100 with
    // Width 0.
    f.Left = std::min(f.Left, gif.ScreenWidth);
    f.Top = std::min(f.Top, gif.ScreenHeight);
    f.Width = std::min(f.Width, gif.ScreenWidth - f.Left);
    f.Height = std::min(f.Height, gif.ScreenHeight - f.Top);
}

// False when the file must be rejected whole (no colour table at all).
bool ReadImage(Reader& r, ParsedGif& gif, Pending& pending, bool grow, size_t* strip_width,
               int32_t* strip_height) {
    FrameRange range;
    // The separator byte is already read.
    range.Start = r.Pos() - 1;
    GIFFrame f = pending.frame;
    // Without an extension Offset equals Start, which BuildFrames reads as no extension to
    // synthesise.
    if (!pending.has_gce) f.Offset = static_cast<int32_t>(range.Start);
    f.Left = r.Word();
    f.Top = r.Word();
    f.Width = r.Word();
    f.Height = r.Word();
    range.FileWidth = f.Width;
    range.FileHeight = f.Height;
    uint8_t packed = r.Byte();
    range.Interlaced = (packed & 0x40) != 0;
    if (packed & 0x80) {
        ColorTable table;
        r.ColorTableInto(table, (packed & 7) + 1);
        gif.ColorTables.push_back(table);
        // Local tables follow the global slot 0, so their index is at least 1.
        f.TableIndex = static_cast<int32_t>(gif.ColorTables.size() - 1);
    } else if (!gif.HasGlobalTable) {
        return false;
    }
    r.Byte();  // LZW minimum code size
    r.SkipBlocks();
    // Data that runs past the end of the file ends there.
    range.Length = std::min(r.Pos(), r.Size()) - range.Start;
    pending = Pending{};
    if (range.Length <= 2) return true;
    Clip(f, gif, grow);
    size_t width = *strip_width + static_cast<size_t>(f.Width);
    int32_t height = std::max(*strip_height, f.Height);
    // The strip takes one byte per pixel, so the sum of widths times the tallest height is capped;
    // going over ends the walk with earlier frames kept.
    if (width * static_cast<size_t>(std::max(height, 1)) > kMaxStripBytes) throw EndOfFile{};
    *strip_width = width;
    *strip_height = height;
    gif.Frames.push_back(f);
    gif.Ranges.push_back(range);
    return true;
}

}  // namespace

ParsedGif ParseGif(std::span<const uint8_t> file) {
    ParsedGif gif;
    Reader r(file);
    // The signature is compared case-insensitively.
    std::string signature = Fold(r.Text(6), std::tolower);
    if (signature != "gif89a" && signature != "gif87a") return gif;
    size_t strip_width = 0;
    int32_t strip_height = 0;
    try {
        gif.ScreenWidth = r.Word();
        gif.ScreenHeight = r.Word();
        uint8_t packed = r.Byte();
        // Skips the background colour and aspect bytes after the packed field.
        r.Seek(13);
        // Slot 0 is always created, zeroed when the file has no global table, so local tables
        // start at 1.
        gif.ColorTables.emplace_back().fill(0);
        if (packed & 0x80) {
            r.ColorTableInto(gif.ColorTables[0], (packed & 7) + 1);
            gif.HasGlobalTable = true;
        }
        if (static_cast<size_t>(gif.ScreenWidth) * static_cast<size_t>(gif.ScreenHeight) > kMaxScreenPixels) {
            return ParsedGif{};
        }
        const bool grow = gif.ScreenWidth == 0 || gif.ScreenHeight == 0;
        // Either dimension zero makes both grow from the frames.
        if (grow) gif.ScreenWidth = gif.ScreenHeight = 0;
        Pending pending;
        for (;;) {
            uint8_t introducer = r.Byte();
            // Stray zero bytes between blocks are skipped.
            if (introducer == 0x00) continue;
            if (introducer == 0x21) {
                uint8_t label = r.Byte();
                if (label == 0xFF) {
                    ReadApplication(r, gif);
                } else if (label == 0xF9) {
                    ReadGraphicControl(r, pending, !gif.Frames.empty());
                } else {
                    r.SkipBlocks();
                }
            } else if (introducer == 0x2C) {
                if (gif.Frames.size() >= kMaxFrames) break;
                if (!ReadImage(r, gif, pending, grow, &strip_width, &strip_height)) return ParsedGif{};
            } else {
                // Any other byte, the trailer included, ends the walk.
                break;
            }
        }
    } catch (const EndOfFile&) {
    } catch (const std::bad_alloc&) {
    }
    return gif;
}

}  // namespace anigif
