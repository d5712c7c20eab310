// Measures, colours and fonts of the program's windows. Positions are kept in
// twips, as the windows were laid out, and turned into pixels at the screen's
// logical resolution (15 twips per pixel at 96 dots per inch).
#pragma once

#include <QColor>
#include <QFont>
#include <cstdint>

namespace lyrabox {

int TwipsToPixelsX(int twips);
int TwipsToPixelsY(int twips);

// A colour written as &H00BBGGRR&.
constexpr QRgb BgrColor(uint32_t bgr) {
    return qRgb(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}
constexpr uint32_t kColorDarkGrey = 0x00404040;    // main window background
constexpr uint32_t kColorLightGreen = 0x0080FF80;  // time and information text
constexpr uint32_t kColorBlack = 0x00000000;
constexpr uint32_t kColorGrey = 0x00808080;
constexpr uint32_t kColorWhite = 0x00FFFFFF;

// The windows were drawn in Tahoma and Arial, which a Debian desktop does not
// have. Tahoma becomes DejaVu Sans Condensed (the same humanist design, and its
// condensed width comes closest to Tahoma's); Arial becomes Liberation Sans,
// which has Arial's metrics.
QFont TahomaFont(double points, bool bold = false);
QFont ArialFont(double points);

}  // namespace lyrabox
