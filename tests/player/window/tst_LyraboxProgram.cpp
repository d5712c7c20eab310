// The real program on an X server of its own: it starts centred with its
// fixed outer size; a screenshot shows the black time panel with the green
// "00:00", the toolbar above it and the status bar at the bottom; a second
// start is refused with a message while the first runs on; SIGTERM closes it
// cleanly.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "PrivateXServer.hpp"
#include "player/window/Appearance.hpp"

namespace {

std::string g_no_server;  // why there is no X server, when there is none

QString Output(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The visible windows titled "Lyrabox".
QStringList LyraboxWindows() {
    return Output("xdotool", {"search", "--onlyvisible", "--name", "^Lyrabox$"})
        .split('\n', Qt::SkipEmptyParts);
}

QRect Geometry(const QString& id) {
    QRect r;
    for (const QString& line : Output("xdotool", {"getwindowgeometry", "--shell", id}).split('\n')) {
        const QString value = line.section('=', 1);
        if (line.startsWith("X=")) r.moveLeft(value.toInt());
        if (line.startsWith("Y=")) r.moveTop(value.toInt());
        if (line.startsWith("WIDTH=")) r.setWidth(value.toInt());
        if (line.startsWith("HEIGHT=")) r.setHeight(value.toInt());
    }
    return r;
}

bool Black(QRgb c) { return qRed(c) < 16 && qGreen(c) < 16 && qBlue(c) < 16; }
bool DarkGrey(QRgb c) {
    return std::abs(qRed(c) - 0x40) < 3 && std::abs(qGreen(c) - 0x40) < 3 && std::abs(qBlue(c) - 0x40) < 3;
}
// Light green (&H0080FF80&), alone or blended into black by antialiasing.
bool Green(QRgb c) { return qGreen(c) > 96 && qRed(c) < qGreen(c) * 3 / 4 && qBlue(c) < qGreen(c) * 3 / 4; }
bool Orange(QRgb c) { return qRed(c) > 200 && qGreen(c) > 120 && qGreen(c) < 235 && qBlue(c) < 140; }
bool Blue(QRgb c) { return qBlue(c) > 150 && qRed(c) < 120 && qBlue(c) > qGreen(c); }

int Count(const QImage& img, QRect area, bool (*test)(QRgb)) {
    area &= img.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += test(img.pixel(x, y)) ? 1 : 0;
    return n;
}

}  // namespace

class LyraboxProgram : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void startsCentredWithItsSize();
    void screenshotShowsPanelToolbarAndStatusBar();
    void secondStartIsRefused();
    void terminationClosesCleanly();
    void cleanupTestCase();

private:
    void Start(QProcess& p);

    QString program_;
    QTemporaryDir data_;
    QProcess first_;
    QString window_;
    QRect geometry_;
};

void LyraboxProgram::initTestCase() {
    program_ = QStringLiteral(MELLIX_BINARY_DIR "/bin/lyrabox");
    if (!g_no_server.empty()) QSKIP(g_no_server.c_str());
    if (!QFile::exists(program_)) QSKIP("the program has not been built");
    if (!QFile::exists(QStringLiteral(MELLIX_BINARY_DIR "/lib/libmellix.so")))
        QSKIP("the engine has not been built");
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) QSKIP("xdotool is needed");
    QVERIFY(data_.isValid());
}

void LyraboxProgram::Start(QProcess& p) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_DATA_HOME", data_.path());  // no registered engine: the one in ../lib
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program_, {});
    QVERIFY(p.waitForStarted());
}

void LyraboxProgram::startsCentredWithItsSize() {
    Start(first_);
    QTRY_COMPARE_WITH_TIMEOUT(LyraboxWindows().size(), 1, 20000);
    window_ = LyraboxWindows().front();
    // Without a window manager the outer size is the window's own.
    QTRY_COMPARE_WITH_TIMEOUT(Geometry(window_).size(), QSize(510, 339), 5000);
    geometry_ = Geometry(window_);
    QCOMPARE(geometry_.topLeft(), QPoint((1024 - 510) / 2, (768 - 339) / 2));
}

void LyraboxProgram::screenshotShowsPanelToolbarAndStatusBar() {
    if (window_.isEmpty()) QSKIP("no window");
    // Grab until the window has painted its panel and status bar (a busy
    // machine may take a while after the window is mapped).
    auto grab = [this] {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, geometry_.x(), geometry_.y(), geometry_.width(), geometry_.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    QImage shot = grab();
    for (int tries = 0; tries < 100; ++tries) {
        if (Count(shot, QRect(0, 0, 250, shot.height()), Black) > 20000 &&
            Count(shot, QRect(0, 0, 250, shot.height()), Green) > 1000 &&
            Count(shot, QRect(0, shot.height() - 12, 250, 12), [](QRgb c) { return qGray(c) < 90; }) > 30)
            break;
        QTest::qWait(100);
        shot = grab();
    }
    QDir(QStringLiteral(MELLIX_BINARY_DIR)).mkpath("test-output");
    shot.save(QStringLiteral(MELLIX_BINARY_DIR "/test-output/lyrabox_program.png"));

    // The time panel: 249 x 121 black pixels at the left edge.
    int top = 0;
    while (top < shot.height() && !Black(shot.pixel(248, top))) ++top;
    int bottom = top;
    while (bottom < shot.height() && Black(shot.pixel(248, bottom))) ++bottom;
    QCOMPARE(bottom - top, 121);
    QVERIFY2(top >= 38 + 15 && top <= 38 + 32, qPrintable(QString::number(top)));  // menu bar, then toolbar
    QVERIFY(Black(shot.pixel(0, top + 1)));
    QVERIFY(DarkGrey(shot.pixel(250, top + 60)));

    // "00:00" in light green where the label stands, drawn as this font draws it.
    QLabel reference(QStringLiteral("00:00"));
    reference.setFont(lyrabox::TahomaFont(48, true));
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, QColor(lyrabox::BgrColor(lyrabox::kColorLightGreen)));
    reference.setPalette(palette);
    reference.setAutoFillBackground(true);
    reference.adjustSize();
    const QImage expected = reference.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int differing = 0, green = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const bool want = Green(expected.pixel(x, y));
            const bool have = Green(shot.pixel(16 + x, top + 8 + y));
            green += have ? 1 : 0;
            differing += want != have ? 1 : 0;
        }
    QVERIFY2(green > 1000, qPrintable(QString::number(green)));
    QVERIFY2(differing * 50 < green, qPrintable(QString("%1 of %2").arg(differing).arg(green)));

    // The toolbar directly above the panel: the folder and the globe in
    // colour; Play, Pause and Stop are disabled at start, so no green play.
    const QRect toolbar(0, top - 38, 250, 38);
    QVERIFY(Count(shot, toolbar, Orange) > 20);
    QVERIFY(Count(shot, toolbar, Blue) > 20);
    QCOMPARE(Count(shot, toolbar, Green), 0);
    QCOMPARE(Count(shot, QRect(0, top - 38, 510, 38), DarkGrey), 0);

    // The status bar along the bottom, the empty banner area above it.
    int status_top = shot.height() - 1;
    while (status_top > bottom && !DarkGrey(shot.pixel(505, status_top))) --status_top;
    const int status_height = shot.height() - 1 - status_top;
    QVERIFY2(status_height >= 15 && status_height <= 32, qPrintable(QString::number(status_height)));
    QVERIFY(qGray(shot.pixel(505, shot.height() - 2)) > 150);
    QVERIFY(Count(shot, QRect(0, status_top + 1, 250, status_height), [](QRgb c) { return qGray(c) < 90; }) >
            30);
    // The banner in the area between panel and status bar: its first frame,
    // the name in green on charcoal, with the window's grey beside it.
    const QRect area(0, bottom, 510, status_top - bottom + 1);
    const QRect banner(5, bottom + std::max(0, (area.height() - 100) / 2), 500, std::min(100, area.height()));
    auto charcoal = [](QRgb c) {
        return std::abs(qRed(c) - 40) < 4 && std::abs(qGreen(c) - 40) < 4 && std::abs(qBlue(c) - 40) < 4;
    };
    QVERIFY(Count(shot, banner, charcoal) > banner.width() * banner.height() / 2);
    QVERIFY(Count(shot, QRect(banner.x(), banner.y(), 290, banner.height()), Green) > 1500);
    QVERIFY(Count(shot, QRect(0, bottom, 5, area.height()), DarkGrey) * 100 >= 5 * area.height() * 95);
    // A few frame delays later its level meters show another frame.
    const QRect meters(banner.x() + 300, banner.y() + 14, 184, std::max(1, std::min(72, banner.height() - 14)));
    int changed = 0;
    for (int tries = 0; tries < 60 && changed <= 100; ++tries) {
        QTest::qWait(100);
        const QImage later = grab();
        changed = 0;
        for (int y = meters.top(); y <= meters.bottom(); ++y)
            for (int x = meters.left(); x <= meters.right(); ++x) changed += later.pixel(x, y) != shot.pixel(x, y);
    }
    QVERIFY2(changed > 100, qPrintable(QString::number(changed)));
    // The information text in green to the right of the panel.
    QVERIFY(Count(shot, QRect(253, top + 4, 240, 117), Green) > 100);
}

void LyraboxProgram::secondStartIsRefused() {
    if (window_.isEmpty()) QSKIP("no window");
    QProcess second;
    Start(second);
    // The second copy shows its message and waits for OK.
    QTRY_COMPARE_WITH_TIMEOUT(LyraboxWindows().size(), 2, 20000);
    QStringList windows = LyraboxWindows();
    windows.removeAll(window_);
    QCOMPARE(windows.size(), 1);
    const QString message = windows.front();
    QVERIFY(Geometry(message).width() < 510);
    QCOMPARE(second.state(), QProcess::Running);
    Output("xdotool", {"windowfocus", "--sync", message});
    Output("xdotool", {"key", "--clearmodifiers", "Return"});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 1);
    // The first copy is undisturbed.
    QCOMPARE(first_.state(), QProcess::Running);
    QCOMPARE(LyraboxWindows(), QStringList{window_});
    QCOMPARE(Geometry(window_), geometry_);
}

void LyraboxProgram::terminationClosesCleanly() {
    if (first_.state() != QProcess::Running) QSKIP("not running");
    ::kill(static_cast<pid_t>(first_.processId()), SIGTERM);
    QVERIFY(first_.waitForFinished(10000));
    QCOMPARE(first_.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first_.exitCode(), 0);
}

void LyraboxProgram::cleanupTestCase() {
    if (first_.state() != QProcess::NotRunning) {
        first_.kill();
        first_.waitForFinished(5000);
    }
}

int main(int argc, char** argv) {
    PrivateXServer server;
    if (server.Start(&g_no_server)) {
        qputenv("DISPLAY", QByteArray::fromStdString(server.Display()));
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int status;
    {
        QApplication app(argc, argv);
        LyraboxProgram test;
        status = QTest::qExec(&test, argc, argv);
    }
    server.Stop();
    return status;
}

#include "tst_LyraboxProgram.moc"
