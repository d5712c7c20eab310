/*
 * Writes a minimal one-frame GIF89a from a picture: its 8-bit indexed form, a 256-entry global
 * table, a control extension marking the first mostly transparent colour, and image data of
 * literal codes only. That GIF is loaded into a design-mode AniGif and the bytes its
 * EncodeFrame(1) gives are returned, so the control's encoder does the real compression.
 */
#include "player/anigif/ImageToGif.hpp"

#include <QColor>

#include "player/anigif/AniGif.hpp"

namespace anigif {

namespace {

void Word(QByteArray& out, int v) {
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>((v >> 8) & 0xFF));
}

// The picture's indices with one literal code each and a clear code before
// the codes would widen: valid and simple; the encoder then compresses it.
void LiteralCodes(QByteArray& out, const QImage& indexed) {
    // Minimum code size 8 makes every code 9 bits, with clear 256 and end 257. Clearing every 250
    // codes keeps the decoder's table under 512 entries, the point where codes would widen to 10
    // bits.
    out.append(char{8});
    QByteArray data;
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](uint32_t code) {
        acc |= code << bits;
        for (bits += 9; bits >= 8; bits -= 8, acc >>= 8) data.append(static_cast<char>(acc & 0xFF));
    };
    put(256);
    int since_clear = 0;
    for (int y = 0; y < indexed.height(); ++y) {
        const uchar* row = indexed.constScanLine(y);
        for (int x = 0; x < indexed.width(); ++x) {
            if (++since_clear == 250) {
                put(256);
                since_clear = 1;
            }
            put(row[x]);
        }
    }
    put(257);
    if (bits > 0) data.append(static_cast<char>(acc & 0xFF));
    // Split into sub-blocks of at most 255 bytes: 300 data bytes become blocks of 255 and 45.
    for (qsizetype i = 0; i < data.size(); i += 255) {
        const qsizetype n = std::min<qsizetype>(255, data.size() - i);
        out.append(static_cast<char>(n));
        out.append(data.mid(i, n));
    }
    out.append(char{0});
}

}  // namespace

QByteArray GifFromImage(const QImage& picture) {
    if (picture.isNull() || picture.width() > 65535 || picture.height() > 65535) return {};
    const QImage indexed = picture.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    const QList<QRgb> colors = indexed.colorTable();
    int transparent = -1;
    for (int i = 0; i < colors.size() && transparent < 0; ++i) {
        if (qAlpha(colors[i]) < 128) transparent = i;
    }
    QByteArray gif("GIF89a");
    Word(gif, indexed.width());
    Word(gif, indexed.height());
    // 0xF7 sets the global table flag with size bits 7 (256 entries); background and aspect are 0.
    gif.append("\xF7\x00\x00", 3);
    for (int i = 0; i < 256; ++i) {
        const QRgb c = i < colors.size() ? colors[i] : 0;
        gif.append(static_cast<char>(qRed(c)));
        gif.append(static_cast<char>(qGreen(c)));
        gif.append(static_cast<char>(qBlue(c)));
    }
    if (transparent >= 0) {
        gif.append("\x21\xF9\x04\x01\x00\x00", 6);
        gif.append(static_cast<char>(transparent));
        gif.append(char{0});
    }
    gif.append(char{0x2C});
    Word(gif, 0);
    Word(gif, 0);
    Word(gif, indexed.width());
    Word(gif, indexed.height());
    gif.append(char{0});
    LiteralCodes(gif, indexed);
    gif.append(char{0x3B});

    AniGif still;
    // user_mode false takes the design-mode load path: frame 1 alone, file bytes kept.
    still.SetHost({false, nullptr, nullptr, nullptr});
    if (still.LoadFromBytes(std::vector<uint8_t>(gif.begin(), gif.end())) != 1) return {};
    const std::vector<uint8_t> packed = still.EncodeFrame(1);
    return QByteArray(reinterpret_cast<const char*>(packed.data()), static_cast<qsizetype>(packed.size()));
}

}  // namespace anigif
