// The shown frame back to a one-frame GIF89a in memory: its colour indices
// from the strip, its colour table, its transparency, compressed by an LZW
// coder with an open-addressing hash table and 9- to 12-bit codes.
#include <array>
#include <cstring>

#include "player/anigif/AniGif.hpp"

namespace anigif {

namespace {

// At most 3838 strings (codes 258 to 4095) are stored in 5003 slots, so the table never fills and
// every probe ends at a free slot.
constexpr int kHashSize = 5003;
constexpr int kHashShift = 4;  // 5003 doubled 4 times reaches 65536
// With a minimum code size of 8, codes 0 to 255 are the bytes themselves, 256 clears and 257 ends.
constexpr int kClear = 256;
constexpr int kEnd = 257;
// Codes stay below 4096, the limit of 12 bits; reaching it forces a clear.
constexpr int kMaxCode = 4096;

// Packs codes least significant bit first into sub-blocks of 254 data bytes.
class CodePacker {
public:
    explicit CodePacker(std::vector<uint8_t>& out) : out_(out) {}
    int width = 9;

    // At most 7 bits wait in acc_ before a Put and a code has at most 12 bits, so no more than 19
    // bits ever sit in the accumulator.
    void Put(int code) {
        acc_ |= static_cast<uint32_t>(code) << bits_;
        bits_ += width;
        while (bits_ > 7) {
            Byte(static_cast<uint8_t>(acc_));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    // Pads the last partial byte with zero bits and writes the unfinished sub-block; the
    // zero-length terminator is left to the caller.
    void Flush() {
        if (bits_ > 0) Byte(static_cast<uint8_t>(acc_));
        acc_ = 0;
        bits_ = 0;
        if (used_ > 0) Emit();
    }

private:
    void Byte(uint8_t b) {
        // block_[0] is kept for the length byte Emit fills in.
        block_[1 + used_++] = b;
        if (used_ == 254) Emit();
    }
    void Emit() {
        block_[0] = static_cast<uint8_t>(used_);
        out_.insert(out_.end(), block_.begin(), block_.begin() + 1 + used_);
        used_ = 0;
    }

    std::vector<uint8_t>& out_;
    std::array<uint8_t, 255> block_{};
    int used_ = 0;
    uint32_t acc_ = 0;
    int bits_ = 0;
};

// GIF stores 16-bit fields low byte first.
void Word(std::vector<uint8_t>& out, int32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

}  // namespace

std::vector<uint8_t> AniGif::EncodeFrame(int frame) const {
    std::vector<uint8_t> out;
    if (frame < 1 || frame > static_cast<int>(frames_.size()) || !strip_bitmap_ || current_frame_ == 0)
        return out;
    const GIFFrame& f = frames_[static_cast<size_t>(frame - 1)];
    if (f.Width < 1 || f.Height < 1) return out;
    // One byte per pixel plus room for headers and table is only an estimate; the vector grows if
    // the output is larger.
    out.reserve(static_cast<size_t>(f.Width) * static_cast<size_t>(f.Height) + 800);

    const char* signature = "GIF89a";
    out.insert(out.end(), signature, signature + 6);
    Word(out, f.Width);
    Word(out, f.Height);
    // The logical screen descriptor's packed byte, background index and aspect ratio; the 256
    // three-byte entries that follow form its colour table.
    out.insert(out.end(), {0x87, 0x00, 0x00});
    const ColorTable& table = color_tables_[static_cast<size_t>(f.TableIndex)];
    for (uint32_t i = 0; i < 256; ++i) {
        // Entry 256 of the table is read as its colour count and indices past it are written
        // black; each colour goes out high byte first, in the file's red, green, blue order.
        uint32_t c = i < table[256] ? table[i] : 0;
        out.insert(out.end(),
                   {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
    }
    // A graphic control extension whose only set flag marks f.TransIndex as transparent, with zero
    // delay.
    if (f.TransFlag) out.insert(out.end(), {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, f.TransIndex, 0x00});
    // The image descriptor places the frame at 0,0 with its own size and no local table; the
    // minimum code size 8 follows.
    out.push_back(0x2C);
    Word(out, 0);
    Word(out, 0);
    Word(out, f.Width);
    Word(out, f.Height);
    out.push_back(0x00);
    out.push_back(8);

    // keys holds (pixel << 12) + prefix for each occupied slot and -1 for an empty one; codes
    // holds the code given to that string.
    std::vector<int32_t> keys(kHashSize, -1);
    std::vector<int32_t> codes(kHashSize, 0);
    CodePacker packer(out);
    int next = kClear + 2;
    int largest = 511;
    packer.Put(kClear);
    // Strip rows hold every frame side by side, each frame starting at column f.Offset; the first
    // pixel starts the string, so row 0 is scanned from column 1.
    int prefix = strip_bitmap_->Row(0)[f.Offset];
    for (int r = 0; r < f.Height; ++r) {
        const uint8_t* row = strip_bitmap_->Row(r) + f.Offset;
        for (int col = r == 0 ? 1 : 0; col < f.Width; ++col) {
            const int c = row[col];
            const int32_t key = (c << 12) + prefix;
            // With c up to 255 and prefix up to 4095, the index stays within 0 to 4095, inside the
            // table.
            int i = (c << kHashShift) ^ prefix;
            if (keys[static_cast<size_t>(i)] == key) {
                prefix = codes[static_cast<size_t>(i)];
                continue;
            }
            bool found = false;
            if (keys[static_cast<size_t>(i)] >= 0) {
                // Probing steps backwards by kHashSize - i, wrapping; 5003 is prime, so the step
                // visits every slot before repeating.
                const int step = i == 0 ? 1 : kHashSize - i;
                do {
                    i -= step;
                    if (i < 0) i += kHashSize;
                    if (keys[static_cast<size_t>(i)] == key) {
                        prefix = codes[static_cast<size_t>(i)];
                        found = true;
                        break;
                    }
                    // Every occupied slot is probed past, the one holding key 0 included.
                } while (keys[static_cast<size_t>(i)] >= 0);
            }
            if (found) continue;
            // No match: the longest known string is written, prefix+c gets code next, and c starts
            // the next string.
            packer.Put(prefix);
            prefix = c;
            codes[static_cast<size_t>(i)] = next;
            keys[static_cast<size_t>(i)] = key;
            // Width grows once next passes the largest code it can hold: code 512 needs 10 bits,
            // so width goes from 9 to 10 and largest to 1023.
            if (next > largest) {
                // At 4096 a clear goes out at 12 bits, the table is emptied and width returns to
                // 9; next is 257 here and 258, the first free code, after the increment.
                if (next == kMaxCode) {
                    packer.Put(kClear);
                    std::fill(keys.begin(), keys.end(), -1);
                    packer.width = 9;
                    next = kClear + 1;
                } else {
                    ++packer.width;
                }
                largest = (1 << packer.width) - 1;
            }
            ++next;
        }
    }
    // The pending string, then the end code, then the zero-length block and the trailer byte.
    packer.Put(prefix);
    packer.Put(kEnd);
    packer.Flush();
    out.push_back(0x00);
    out.push_back(0x3B);
    return out;
}

}  // namespace anigif
