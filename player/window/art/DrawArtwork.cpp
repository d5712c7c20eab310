// Draws Lyrabox's pictures: the toolbar buttons, the program icon in the
// sizes a desktop asks for, the About picture and the banner pointer. The
// pictures are kept in resources/; run this (target lyrabox_artwork) to draw
// them again after a change here.
//     lyrabox_draw_artwork OUTPUT_FOLDER
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using Drawing = std::function<void(QPainter&)>;

// Every picture is drawn on a 48-unit square and scaled to its size.
bool Save(const QString& folder, const QString& name, int size, const Drawing& draw) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 48.0, size / 48.0);
    draw(p);
    p.end();
    const QString path = folder + QLatin1Char('/') + name;
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

QPen Outline(QColor c, double width = 2.0) {
    QPen pen(c, width);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

QLinearGradient Vertical(double y0, double y1, QColor top, QColor bottom) {
    QLinearGradient g(0, y0, 0, y1);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

void DrawOpen(QPainter& p) {
    // A folder with its front flap opened.
    QPainterPath back;
    back.moveTo(4, 12);
    back.lineTo(17, 12);
    back.lineTo(21, 16);
    back.lineTo(40, 16);
    back.lineTo(40, 38);
    back.lineTo(4, 38);
    back.closeSubpath();
    p.setPen(Outline(QColor(0x8a, 0x5a, 0x10)));
    p.setBrush(Vertical(12, 38, QColor(0xf6, 0xc4, 0x5a), QColor(0xd8, 0x92, 0x20)));
    p.drawPath(back);
    QPainterPath flap;
    flap.moveTo(9, 21);
    flap.lineTo(45, 21);
    flap.lineTo(40, 38);
    flap.lineTo(4, 38);
    flap.closeSubpath();
    p.setBrush(Vertical(21, 38, QColor(0xff, 0xe2, 0x8a), QColor(0xf0, 0xb0, 0x38)));
    p.drawPath(flap);
}

void DrawPlay(QPainter& p) {
    QPainterPath triangle;
    triangle.moveTo(13, 7);
    triangle.lineTo(41, 24);
    triangle.lineTo(13, 41);
    triangle.closeSubpath();
    p.setPen(Outline(QColor(0x1e, 0x6b, 0x2a)));
    p.setBrush(Vertical(7, 41, QColor(0x9c, 0xf5, 0x8e), QColor(0x2e, 0xa8, 0x3c)));
    p.drawPath(triangle);
}

void DrawPause(QPainter& p) {
    p.setPen(Outline(QColor(0x1f, 0x3f, 0x6e)));
    p.setBrush(Vertical(8, 40, QColor(0x9e, 0xc6, 0xf5), QColor(0x3a, 0x70, 0xc0)));
    p.drawRoundedRect(QRectF(11, 8, 10, 32), 2.5, 2.5);
    p.drawRoundedRect(QRectF(27, 8, 10, 32), 2.5, 2.5);
}

void DrawStop(QPainter& p) {
    p.setPen(Outline(QColor(0x7a, 0x16, 0x16)));
    p.setBrush(Vertical(10, 38, QColor(0xf8, 0x9a, 0x8a), QColor(0xc8, 0x30, 0x28)));
    p.drawRoundedRect(QRectF(10, 10, 28, 28), 4, 4);
}

void DrawWeb(QPainter& p) {
    // A globe: a sphere with two meridians and three parallels.
    QRadialGradient sphere(QPointF(18, 17), 26);
    sphere.setColorAt(0, QColor(0xc8, 0xec, 0xff));
    sphere.setColorAt(1, QColor(0x1c, 0x6c, 0xb8));
    p.setPen(Outline(QColor(0x10, 0x3e, 0x70)));
    p.setBrush(sphere);
    p.drawEllipse(QPointF(24, 24), 18, 18);
    p.setBrush(Qt::NoBrush);
    p.setPen(Outline(QColor(0x10, 0x3e, 0x70, 200), 1.5));
    p.drawEllipse(QPointF(24, 24), 8, 18);
    p.drawLine(QPointF(24, 6), QPointF(24, 42));
    p.drawLine(QPointF(6, 24), QPointF(42, 24));
    p.drawLine(QPointF(9.5, 14), QPointF(38.5, 14));
    p.drawLine(QPointF(9.5, 34), QPointF(38.5, 34));
}

void DrawLyrabox(QPainter& p) {
    // A dark box, the window's own grey, holding a green lyre.
    p.setPen(Outline(QColor(0x20, 0x20, 0x20), 1.5));
    p.setBrush(Vertical(2, 46, QColor(0x5a, 0x5a, 0x5a), QColor(0x30, 0x30, 0x30)));
    p.drawRoundedRect(QRectF(2, 2, 44, 44), 9, 9);
    const QColor green(0x80, 0xff, 0x80);
    // Two arms curving out from the sound box and back in to the yoke.
    QPainterPath arms;
    arms.moveTo(17, 38);
    arms.cubicTo(8, 32, 7, 18, 13, 10);
    arms.moveTo(31, 38);
    arms.cubicTo(40, 32, 41, 18, 35, 10);
    p.setBrush(Qt::NoBrush);
    p.setPen(Outline(green, 3.2));
    p.drawPath(arms);
    p.drawLine(QPointF(11.5, 13), QPointF(36.5, 13));  // the yoke
    p.setBrush(green);
    p.drawRoundedRect(QRectF(14, 35, 20, 6), 2.5, 2.5);  // the sound box
    p.setPen(Outline(green, 1.4));
    for (double x : {19.0, 24.0, 29.0}) p.drawLine(QPointF(x, 13), QPointF(x, 35));
}

void DrawPointer(QPainter& p) {
    // An arrow pointer with a small globe beside it: the banner leads to the web.
    QPainterPath arrow;
    arrow.moveTo(1.5, 1.5);
    arrow.lineTo(1.5, 31);
    arrow.lineTo(9, 24.5);
    arrow.lineTo(14, 36);
    arrow.lineTo(19, 34);
    arrow.lineTo(14, 22.5);
    arrow.lineTo(23.5, 22.5);
    arrow.closeSubpath();
    p.setPen(Outline(Qt::black, 2.2));
    p.setBrush(Qt::white);
    p.drawPath(arrow);
    p.save();
    p.translate(22, 22);
    p.scale(0.5, 0.5);
    DrawWeb(p);
    p.restore();
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    bool ok = true;
    const struct {
        const char* name;
        Drawing draw;
    } buttons[] = {
        {"open", DrawOpen}, {"play", DrawPlay}, {"pause", DrawPause}, {"stop", DrawStop}, {"web", DrawWeb}};
    for (const auto& b : buttons) {
        ok &= Save(out, QStringLiteral("%1.png").arg(QLatin1String(b.name)), 24, b.draw);
        ok &= Save(out, QStringLiteral("%1@2x.png").arg(QLatin1String(b.name)), 48, b.draw);
    }
    ok &= Save(out, QStringLiteral("lyrabox.png"), 64, DrawLyrabox);
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        ok &= Save(out, QStringLiteral("lyrabox-%1.png").arg(size), size, DrawLyrabox);
    ok &= Save(out, QStringLiteral("about.png"), 96, DrawLyrabox);
    ok &= Save(out, QStringLiteral("pointer.png"), 32, DrawPointer);
    return ok ? 0 : 1;
}
