/*
 * Converts twip measures to pixels at the primary screen's logical resolution, one axis at a time,
 * and builds the two window fonts from a family, a point size and, for the first, a semi-condensed
 * stretch and optional bold.
 */
#include "player/window/Appearance.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace lyrabox {

namespace {
double Dpi(bool horizontal) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen, or with a reading of zero or less, 96 dots per inch is assumed.
    if (!screen) return 96.0;
    const double dpi = horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
    return dpi > 0 ? dpi : 96.0;
}
int Convert(int twips, bool horizontal) {
    // There are 1440 twips to an inch: at 96 dpi, 300 twips give 300 × 96 / 1440 = 20 pixels,
    // rounded to the nearest.
    return static_cast<int>(std::lround(twips * Dpi(horizontal) / 1440.0));
}
}  // namespace

int TwipsToPixelsX(int twips) { return Convert(twips, true); }
int TwipsToPixelsY(int twips) { return Convert(twips, false); }

QFont TahomaFont(double points, bool bold) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStretch(QFont::SemiCondensed);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QFont ArialFont(double points) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSizeF(points);
    return font;
}

}  // namespace lyrabox
