// Writes small GIF files for tests: any screen, colour tables, frames with
// graphic control extensions, loop counts. The LZW data holds every pixel as
// a literal code with a clear code before the table would widen, so the
// writer stays simple and independent of the encoder under test.
#pragma once

#include <cstdint>
#include <vector>

namespace anigif::test {

// Geometry is written as 16-bit words, so values above 65535 keep only their low 16 bits.
struct TestFrame {
    int left = 0, top = 0, width = 1, height = 1;
    std::vector<uint8_t> pixels;  // width × height indices, top row first
    std::vector<uint32_t> local;  // a local colour table (0x00RRGGBB), none when empty
    int delay_cs = -1;            // -1: no graphic control extension
    // Shifted into bits 2 to 4 of the extension's packed byte without masking.
    int disposal = 0;
    // -1 clears the transparency flag and writes 0 as the index.
    int transparent = -1;
    // When set, Stored reorders the rows and the descriptor gets flag 0x40.
    bool interlaced = false;
};

// Bytes accumulate in out_ in call order: the constructor writes header, screen descriptor and
// global table, Loops and Frame append blocks where they are called, and Finish adds the trailer.
class GifWriter {
public:
    // The header is 13 bytes: six of signature, two size words, the packed byte, background index
    // 0 and aspect 0; tests count offsets from that and from 3 bytes per table entry.
    GifWriter(int screen_w, int screen_h, std::vector<uint32_t> global = {}) {
        Text("GIF89a");
        Word(screen_w);
        Word(screen_h);
        if (global.empty()) {
            out_.push_back(0);
        } else {
            // 0x80 flags a global table, and the low three bits hold Bits minus 1 because a size
            // field n means 2^(n+1) entries: four colours give Bits 2, field 1, 4 entries.
            out_.push_back(static_cast<uint8_t>(0x80 | (Bits(global.size()) - 1)));
        }
        out_.push_back(0);
        out_.push_back(0);
        Table(global);
    }
    // An application extension of 19 bytes: 0x21 0xFF, block size 11, the identifier, a 3-byte
    // sub-block with id 1 and the loop count, then the terminator.
    GifWriter& Loops(int count) {
        out_.insert(out_.end(), {0x21, 0xFF, 11});
        Text("NETSCAPE2.0");
        out_.insert(out_.end(), {3, 1});
        Word(count);
        out_.push_back(0);
        return *this;
    }
    GifWriter& Frame(const TestFrame& f) {
        // The extension is 8 bytes and the image descriptor after it 10, which is where tests find
        // a frame's fields.
        if (f.delay_cs >= 0) {
            out_.insert(out_.end(), {0x21, 0xF9, 4});
            out_.push_back(static_cast<uint8_t>((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0)));
            Word(f.delay_cs);
            out_.push_back(static_cast<uint8_t>(f.transparent >= 0 ? f.transparent : 0));
            out_.push_back(0);
        }
        out_.push_back(0x2C);
        Word(f.left);
        Word(f.top);
        Word(f.width);
        Word(f.height);
        uint8_t packed = f.interlaced ? 0x40 : 0;
        // Same size coding as the global table's flag.
        if (!f.local.empty()) packed |= static_cast<uint8_t>(0x80 | (Bits(f.local.size()) - 1));
        out_.push_back(packed);
        Table(f.local);
        Lzw(Stored(f));
        return *this;
    }
    std::vector<uint8_t> Finish() {
        out_.push_back(0x3B);
        return out_;
    }

private:
    // Smallest b of at least 1 with 2^b not below entries: 1 and 2 give 1, 4 gives 2, 5 gives 3.
    static int Bits(size_t entries) {
        int b = 1;
        while ((size_t{1} << b) < entries) ++b;
        return b;
    }
    void Text(const char* s) {
        while (*s) out_.push_back(static_cast<uint8_t>(*s++));
    }
    // Little-endian, low byte first.
    void Word(int v) {
        out_.push_back(static_cast<uint8_t>(v & 0xFF));
        out_.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    // Pads to 2^Bits entries with zeros and writes each 0x00RRGGBB colour as R, G, B, so three
    // colours become 4 entries, 12 bytes.
    void Table(const std::vector<uint32_t>& t) {
        if (t.empty()) return;
        size_t entries = size_t{1} << Bits(t.size());
        for (size_t i = 0; i < entries; ++i) {
            uint32_t c = i < t.size() ? t[i] : 0;
            out_.insert(out_.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                     static_cast<uint8_t>(c)});
        }
    }
    // Rows in the order an interlaced image stores them.
    static std::vector<uint8_t> Stored(const TestFrame& f) {
        if (!f.interlaced) return f.pixels;
        std::vector<uint8_t> out;
        // Interlace pass starts and steps; for 12 rows they give 0 and 8, then 4, then 2, 6 and
        // 10, then the odd rows.
        const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (int y = start[pass]; y < f.height; y += step[pass]) {
                out.insert(out.end(), f.pixels.begin() + y * f.width, f.pixels.begin() + (y + 1) * f.width);
            }
        }
        return out;
    }
    // Minimum code size 8 makes 256 the clear code and 257 the end code, both 9 bits wide.
    void Lzw(const std::vector<uint8_t>& pixels) {
        out_.push_back(8);
        std::vector<uint8_t> data;
        uint32_t acc = 0;
        int bits = 0;
        // Packs codes least significant bit first; acc never holds more than 7 pending bits plus
        // one 9-bit code.
        auto put = [&](uint32_t code) {
            acc |= code << bits;
            bits += 9;
            while (bits >= 8) {
                data.push_back(static_cast<uint8_t>(acc));
                acc >>= 8;
                bits -= 8;
            }
        };
        put(256);
        int since_clear = 0;
        for (uint8_t p : pixels) {
            // After a clear, each literal but the first adds a decoder entry from 258 up; 250
            // literals reach 507, below 512 where codes would widen to 10 bits, so 9 bits stay
            // right.
            if (since_clear == 250) {
                put(256);
                since_clear = 0;
            }
            put(p);
            ++since_clear;
        }
        put(257);
        // Flushes the partial last byte: 16 pixels give 18 codes, 162 bits, 21 bytes.
        if (bits > 0) data.push_back(static_cast<uint8_t>(acc));
        // Splits the data into sub-blocks of at most 255 bytes, each led by its length, closed by
        // a zero-length block.
        for (size_t i = 0; i < data.size(); i += 255) {
            size_t n = std::min<size_t>(255, data.size() - i);
            out_.push_back(static_cast<uint8_t>(n));
            out_.insert(out_.end(), data.begin() + i, data.begin() + i + n);
        }
        out_.push_back(0);
    }

    std::vector<uint8_t> out_;
};

}  // namespace anigif::test
