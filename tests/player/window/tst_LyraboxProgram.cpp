// The real program on an X server of its own: it starts centred with its
// fixed outer size; a screenshot shows the black time panel with the green
// "00:00", the toolbar above it and the status bar at the bottom; a second
// start is refused with a message while the first runs on; SIGTERM closes it
// cleanly. Started with a file, it shows the file's facts and plays it; a
// second start with another file hands it over and ends at once, and the
// first window plays that one; the desktop's controls see it on the bus.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <csignal>

#include "PrivateSessionBus.hpp"
#include "PrivateXServer.hpp"
#include "player/window/Appearance.hpp"

namespace {

std::string g_no_server;  // why there is no X server, when there is none
bool g_have_bus = false;  // a private session bus runs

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

QString ProcessOutput(const QString& program, const QStringList& args) {
    return Output(program, args).trimmed();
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
    void startsWithAFileAndPlaysIt();
    void secondStartHandsItsFileOver();
    void cleanupTestCase();

private:
    void Start(QProcess& p, const QStringList& args = {});
    QImage Grab() const;
    // The time label matches this text as the window draws it (green on
    // black, pixel for pixel but for a few antialiased edges).
    bool ShowsTime(const QImage& shot, const QString& text) const;
    // The time shows one of the first seconds of a file, "00:01" to
    // "00:05" (a busy machine may miss one second's showing).
    bool TimeRuns(const QImage& shot) const {
        for (int s = 1; s <= 5; ++s)
            if (ShowsTime(shot, QStringLiteral("00:0%1").arg(s))) return true;
        return false;
    }
    // The facts label as drawn, with enough green in it to be text.
    QImage FactsArea(const QImage& shot) const;
    QString Metadata(const QString& key) const {
        return ProcessOutput("playerctl", {"--player=lyrabox", "metadata", key});
    }

    QString program_;
    QTemporaryDir data_;
    QProcess first_, playing_;
    QString song_, other_;
    QImage song_facts_;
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
    if (!QStandardPaths::findExecutable("sox").isEmpty()) {
        song_ = data_.filePath("first song.wav");
        other_ = data_.filePath("other.wav");
        QProcess::execute("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", song_, "synth", "20", "sine",
                                  "440", "vol", "0.2"});
        QProcess::execute("sox", {"-n", "-r", "22050", "-c", "1", "-b", "16", other_, "synth", "65", "sine",
                                  "300", "vol", "0.2"});
    }
}

QImage LyraboxProgram::Grab() const {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, geometry_.x(), geometry_.y(), geometry_.width(), geometry_.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

namespace {
// Green pixels of a label drawn as the window draws it, against where it
// stands in the screenshot: true when they agree but for a few edges.
bool Matches(const QImage& shot, const QPoint& at, QLabel& reference, QColor background) {
    QPalette palette;
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, QColor(lyrabox::BgrColor(lyrabox::kColorLightGreen)));
    reference.setPalette(palette);
    reference.setAutoFillBackground(true);
    const QImage expected = reference.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int differing = 0, green = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            if (!shot.valid(at.x() + x, at.y() + y)) return false;
            const bool want = Green(expected.pixel(x, y));
            green += want ? 1 : 0;
            differing += want != Green(shot.pixel(at.x() + x, at.y() + y)) ? 1 : 0;
        }
    return green > 100 && differing * 50 < green;
}

int PanelTop(const QImage& shot) {
    int top = 0;
    while (top < shot.height() && !Black(shot.pixel(248, top))) ++top;
    return top;
}
}  // namespace

QImage LyraboxProgram::FactsArea(const QImage& shot) const {
    return shot.copy(QRect(253, PanelTop(shot) + 4, 240, 117));
}

bool LyraboxProgram::ShowsTime(const QImage& shot, const QString& text) const {
    QLabel reference(text);
    reference.setFont(lyrabox::TahomaFont(48, true));
    reference.adjustSize();
    return Matches(shot, QPoint(16, PanelTop(shot) + 8), reference, Qt::black);
}

void LyraboxProgram::Start(QProcess& p, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_DATA_HOME", data_.path());  // no registered engine: the one in ../lib
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program_, args);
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

void LyraboxProgram::startsWithAFileAndPlaysIt() {
    if (song_.isEmpty() || !QFile::exists(song_)) QSKIP("sox is needed");
    QTRY_COMPARE_WITH_TIMEOUT(LyraboxWindows().size(), 0, 10000);
    Start(playing_, {song_});
    QTRY_COMPARE_WITH_TIMEOUT(LyraboxWindows().size(), 1, 20000);
    window_ = LyraboxWindows().front();
    QTRY_COMPARE_WITH_TIMEOUT(Geometry(window_).size(), QSize(510, 339), 5000);
    geometry_ = Geometry(window_);
    // The time runs on: the file plays.
    QTRY_VERIFY_WITH_TIMEOUT(TimeRuns(Grab()), 20000);
    // The facts are shown (the window test reads their text).
    song_facts_ = FactsArea(Grab());
    QVERIFY(Count(song_facts_, song_facts_.rect(), Green) > 300);
    if (g_have_bus && !QStandardPaths::findExecutable("playerctl").isEmpty()) {
        QCOMPARE(Metadata("xesam:url"), QString::fromLatin1(QUrl::fromLocalFile(song_).toEncoded()));
        QCOMPARE(Metadata("mpris:length"), QStringLiteral("20000000"));
    }
}

void LyraboxProgram::secondStartHandsItsFileOver() {
    if (playing_.state() != QProcess::Running) QSKIP("not playing");
    const bool playerctl = g_have_bus && !QStandardPaths::findExecutable("playerctl").isEmpty();
    for (const QString& file : {other_, song_}) {
        QProcess second;
        Start(second, {file});
        // The second start gives its file to the first window and ends at
        // once with success, without a window or message of its own.
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(LyraboxWindows(), QStringList{window_});
        QCOMPARE(playing_.state(), QProcess::Running);
        if (playerctl)
            QTRY_COMPARE_WITH_TIMEOUT(Metadata("xesam:url"),
                                      QString::fromLatin1(QUrl::fromLocalFile(file).toEncoded()), 10000);
        // The first window shows the file's facts (other ones for the other
        // file, the same as before for the song), and its time runs from the
        // start (opening reset it to 00:00 before the facts were shown).
        if (file == other_) {
            QTRY_VERIFY_WITH_TIMEOUT(FactsArea(Grab()) != song_facts_, 20000);
            if (playerctl) QCOMPARE(Metadata("mpris:length"), QStringLiteral("65000000"));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(FactsArea(Grab()) == song_facts_, 20000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(TimeRuns(Grab()), 20000);
    }
    if (playerctl) {
        ProcessOutput("playerctl", {"--player=lyrabox", "pause"});
        QCOMPARE(ProcessOutput("playerctl", {"--player=lyrabox", "status"}), QStringLiteral("Paused"));
    }
    ::kill(static_cast<pid_t>(playing_.processId()), SIGTERM);
    QVERIFY(playing_.waitForFinished(10000));
    QCOMPARE(playing_.exitCode(), 0);
}

void LyraboxProgram::cleanupTestCase() {
    for (QProcess* p : {&first_, &playing_}) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
}

int main(int argc, char** argv) {
    // The program under test reaches a bus of the test's own, never the desktop's.
    PrivateSessionBus bus;
    g_have_bus = bus.Start(nullptr);
    if (!g_have_bus) PrivateSessionBus::NoSessionBus();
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
