// The desktop's media controls: the main window on a session bus of the
// test's own, driven from outside by playerctl and dbus-send as media keys and
// sound menus drive it. What they read (status, metadata, position, volume)
// must be what the engine says; what they ask for must move the engine and
// the window's commands as the window's own buttons do.
#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QUrl>
#include <cmath>

#include "EngineSetup.hpp"
#include "MsgBoxRecorder.hpp"
#include "PrivateSessionBus.hpp"
#include "player/window/AppInfo.hpp"
#include "player/window/EngineQueue.hpp"
#include "player/window/MprisService.hpp"
#include "player/window/PlayerEvents.hpp"
#include "player/window/PlayerObject.hpp"
#include "player/window/frmMain.hpp"

using namespace lyrabox;
using namespace mellix;

namespace {

std::string g_no_bus;  // why there is no private bus, when there is none

struct Outcome {
    int code = -1;
    QString out;
};

// Runs a program while this process keeps serving the bus (the window
// answers the very calls the program makes).
Outcome Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted()) return {};
    QElapsedTimer clock;
    clock.start();
    while (p.state() != QProcess::NotRunning && clock.elapsed() < 20000) QTest::qWait(5);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()).trimmed()};
}

QString Ctl(const QStringList& args) {
    return Run(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=lyrabox")} + args).out;
}

// A property read with dbus-send: the quoted strings of the reply, or its
// last word for a number or a Boolean.
QStringList Property(const QString& interface, const QString& name) {
    const Outcome o =
        Run(QStringLiteral("dbus-send"),
            {"--session", "--print-reply", "--dest=" + MprisService::kServiceName, MprisService::kObjectPath,
             "org.freedesktop.DBus.Properties.Get", "string:" + interface, "string:" + name});
    if (o.code != 0) return {QStringLiteral("<failed>")};
    const QString body = o.out.section(QLatin1Char('\n'), 1);
    QStringList values;
    for (const auto& m : QRegularExpression(QStringLiteral("\"([^\"]*)\"")).globalMatch(body))
        values << m.captured(1);
    if (values.isEmpty()) values << body.split(QRegularExpression(QStringLiteral("\\s+"))).last();
    return values;
}

int CallMethod(const QString& interface, const QString& method, const QStringList& args = {}) {
    return Run(QStringLiteral("dbus-send"),
               QStringList{"--session", "--print-reply", "--dest=" + MprisService::kServiceName,
                           MprisService::kObjectPath, interface + "." + method} +
                   args)
        .code;
}

const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

}  // namespace

class LyraboxMpris : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void describesItselfBeforeAFileOpens();
    void metadataComesFromTheEnginesTagsAndFacts_data();
    void metadataComesFromTheEnginesTagsAndFacts();
    void playPauseAndStopDriveTheWindow();
    void positionAndSeekingMatchTheEngine();
    void volumeBothWays();
    void openUriPlaysALocalFileOnly();
    void changesAreSignalled();
    void raiseAndQuit();

public slots:
    void OnPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&);
    void OnSeeked(qlonglong position) { seeked_ << position; }

private:
    void Open(const QString& file);
    void Advance(int ms);
    // The track's object path from the Metadata property (a dictionary of
    // quoted keys and values in dbus-send's print-out).
    QString TrackId() {
        const QStringList m = Property(kPlayer, "Metadata");
        return m.value(m.indexOf(QStringLiteral("mpris:trackid")) + 1);
    }
    qint64 CtlPositionMs() { return std::llround(Ctl({"position"}).toDouble() * 1000); }
    QString Commands();
    QAction* Action(const char* name) { return w_->findChild<QAction*>(QLatin1String(name)); }

    EngineSetup setup_;
    QString wav75_, wav3_, tagged_mp3_;
    std::unique_ptr<MsgBoxRecorder> boxes_;
    std::unique_ptr<frmMain> w_;
    QStringList changed_keys_, statuses_, calls_;
    QList<qlonglong> seeked_;
};

void LyraboxMpris::initTestCase() {
    if (!g_no_bus.empty()) QSKIP(g_no_bus.c_str());
    QString why;
    if (!setup_.Register(&why)) QSKIP(qPrintable(why));
    for (const char* tool : {"sox", "lame", "playerctl", "dbus-send"})
        if (!EngineSetup::Have(QLatin1String(tool)))
            QSKIP(qPrintable(QStringLiteral("%1 is needed").arg(tool)));
    wav75_ = setup_.Wav("long.wav", "75.9");
    wav3_ = setup_.Wav("short.wav", "3");
    const QString source = setup_.Wav("tagged.source.wav", "10.5");
    tagged_mp3_ = setup_.media.filePath("tagged.mp3");
    QVERIFY(!wav75_.isEmpty() && !wav3_.isEmpty() && !source.isEmpty());
    QVERIFY(
        EngineSetup::Run("lame", {"--quiet", "-b", "128", "--cbr", "--tt", "Blue Line", "--ta", "The Walkers",
                                  "--tl", "Night Trains", "--id3v2-only", source, tagged_mp3_}));
    frmMain::SetDeviceForTests(QStringLiteral("virtual"));

    // A second connection of this process watches the signals on the bus.
    QDBusConnection watcher = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "watcher");
    QVERIFY(watcher.isConnected());
    QVERIFY(watcher.connect(QString(), MprisService::kObjectPath, "org.freedesktop.DBus.Properties",
                            "PropertiesChanged", this,
                            SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList))));
    QVERIFY(watcher.connect(QString(), MprisService::kObjectPath, kPlayer, "Seeked", this,
                            SLOT(OnSeeked(qlonglong))));
}

void LyraboxMpris::OnPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                       const QStringList&) {
    if (interface != kPlayer) return;
    changed_keys_ << changed.keys();
    if (changed.contains(QStringLiteral("PlaybackStatus")))
        statuses_ << changed.value(QStringLiteral("PlaybackStatus")).toString();
}

void LyraboxMpris::init() {
    boxes_ = std::make_unique<MsgBoxRecorder>();
    w_ = std::make_unique<frmMain>();
    w_->show();
    QVERIFY(QTest::qWaitForWindowExposed(w_.get()));
    QTRY_COMPARE_WITH_TIMEOUT(Ctl({"status"}), QStringLiteral("Stopped"), 10000);
    changed_keys_.clear();
    statuses_.clear();
    calls_.clear();
    seeked_.clear();
}

void LyraboxMpris::cleanup() {
    if (w_) w_->close();
    w_.reset();
    PlayerObject::SetCallHook(nullptr);
    boxes_.reset();
}

void LyraboxMpris::Open(const QString& file) {
    w_->OpenAndPlay(file);
    QCOMPARE(w_->CurrentFile(), file);
}

void LyraboxMpris::Advance(int ms) {
    for (int done = 0; done < ms; done += 250) {
        QCOMPARE(w_->Queue()->Host()->VirtualAdvance(std::min(250, ms - done)), S_OK);
        w_->DoEvents();
    }
}

QString LyraboxMpris::Commands() {
    QString s;
    for (const char* name : {"mnuPlay", "mnuPause", "mnuStop"})
        s += Action(name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

void LyraboxMpris::describesItselfBeforeAFileOpens() {
    QCOMPARE(Property(kRoot, "Identity"), QStringList{"Lyrabox"});
    QCOMPARE(Property(kRoot, "DesktopEntry"), QStringList{"lyrabox"});
    QCOMPARE(Property(kRoot, "SupportedUriSchemes"), QStringList{"file"});
    QCOMPARE(Property(kRoot, "SupportedMimeTypes"), kMimeTypes);
    QCOMPARE(Property(kRoot, "CanQuit"), QStringList{"true"});
    QCOMPARE(Property(kRoot, "HasTrackList"), QStringList{"false"});
    QCOMPARE(Property(kPlayer, "PlaybackStatus"), QStringList{"Stopped"});
    QCOMPARE(Property(kPlayer, "CanControl"), QStringList{"true"});
    QCOMPARE(Property(kPlayer, "CanPlay"), QStringList{"false"});
    QCOMPARE(Property(kPlayer, "CanGoNext"), QStringList{"false"});
    QCOMPARE(Property(kPlayer, "Position"), QStringList{"0"});
    QCOMPARE(TrackId(), QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    // Nothing to play: Play does nothing (no "Empty file." message).
    QCOMPARE(CallMethod(kPlayer, "Play"), 0);
    QCOMPARE(Ctl({"status"}), QStringLiteral("Stopped"));
    QCOMPARE(boxes_->Texts(), QStringList());
}

void LyraboxMpris::metadataComesFromTheEnginesTagsAndFacts_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("album");
    QTest::newRow("MP3 with ID3v2 tags") << "tagged.mp3"
                                         << "Blue Line"
                                         << "The Walkers"
                                         << "Night Trains";
    // Without a title the file's name stands in; no artist or album.
    QTest::newRow("WAV without tags") << "short.wav"
                                      << "short.wav"
                                      << ""
                                      << "";
}

void LyraboxMpris::metadataComesFromTheEnginesTagsAndFacts() {
    QFETCH(QString, file);
    QFETCH(QString, title);
    QFETCH(QString, artist);
    QFETCH(QString, album);
    const QString path = setup_.media.filePath(file);
    // What the engine itself reports for the file.
    QMap<QString, QString> engine_tags;
    connect(w_->Events(), &PlayerEvents::Tags, this,
            [&](const QString& name, const QString& value) { engine_tags.insert(name, value); });
    Open(path);
    if (!artist.isEmpty()) {
        QCOMPARE(engine_tags.value("title"), title);
        QCOMPARE(engine_tags.value("artist"), artist);
        QCOMPARE(engine_tags.value("album"), album);
    }
    const qlonglong length_us = static_cast<qlonglong>(w_->Player().FileDuration()) * 1000;
    QVERIFY(length_us > 0);

    QCOMPARE(Ctl({"metadata", "xesam:title"}), title);
    QCOMPARE(Ctl({"metadata", "xesam:artist"}), artist);
    QCOMPARE(Ctl({"metadata", "xesam:album"}), album);
    QCOMPARE(Ctl({"metadata", "mpris:length"}), QString::number(length_us));
    QCOMPARE(Ctl({"metadata", "xesam:url"}), QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded()));
    QVERIFY(TrackId().startsWith("/org/mpris/MediaPlayer2/lyrabox/track/"));
    QCOMPARE(Property(kPlayer, "CanSeek"), QStringList{"true"});
    QCOMPARE(boxes_->Texts(), QStringList());
}

void LyraboxMpris::playPauseAndStopDriveTheWindow() {
    QSignalSpy play(w_->Events(), &PlayerEvents::Play);
    Open(wav75_);
    QCOMPARE(Ctl({"status"}), QStringLiteral("Playing"));
    Advance(2000);
    QTRY_COMPARE_WITH_TIMEOUT(w_->Player().Position(), 2000, 10000);

    Ctl({"pause"});
    QCOMPARE(Ctl({"status"}), QStringLiteral("Paused"));
    QCOMPARE(Commands(), QStringLiteral("111"));  // as the window's own Pause leaves them
    Ctl({"pause"});                               // pausing twice stays paused
    QCOMPARE(Ctl({"status"}), QStringLiteral("Paused"));

    // Play while paused resumes where it paused, not from the top.
    Ctl({"play"});
    QCOMPARE(Ctl({"status"}), QStringLiteral("Playing"));
    QCOMPARE(w_->Player().Position(), 2000);

    Ctl({"play-pause"});
    QCOMPARE(Ctl({"status"}), QStringLiteral("Paused"));
    Ctl({"play-pause"});
    QCOMPARE(Ctl({"status"}), QStringLiteral("Playing"));

    Ctl({"stop"});
    QCOMPARE(Ctl({"status"}), QStringLiteral("Stopped"));
    QCOMPARE(Commands(), QStringLiteral("100"));
    QCOMPARE(w_->Player().Position(), 0);

    // From stopped, Play starts the file again from its beginning.
    const qsizetype plays = play.size();
    Ctl({"play"});
    QCOMPARE(Ctl({"status"}), QStringLiteral("Playing"));
    QCOMPARE(play.size(), plays + 1);
    QCOMPARE(Commands(), QStringLiteral("011"));
    QCOMPARE(boxes_->Texts(), QStringList());
}

void LyraboxMpris::positionAndSeekingMatchTheEngine() {
    Open(wav75_);
    Advance(3000);
    QTRY_COMPARE_WITH_TIMEOUT(w_->Player().Position(), 3000, 10000);
    QCOMPARE(CtlPositionMs(), 3000);
    QCOMPARE(Property(kPlayer, "Position"), QStringList{"3000000"});

    // Seek 5 s on: the engine seeks whole seconds, and says where it is now.
    Ctl({"position", "5+"});
    QCOMPARE(w_->Player().Position(), 8000);
    QCOMPARE(CtlPositionMs(), 8000);
    QTRY_COMPARE_WITH_TIMEOUT(seeked_, QList<qlonglong>{8000000}, 5000);
    // Backwards past the start lands on the start.
    Ctl({"position", "20-"});
    QCOMPARE(w_->Player().Position(), 0);

    // SetPosition of the current track.
    Ctl({"position", "30"});
    QCOMPARE(w_->Player().Position(), 30000);
    Advance(1000);
    QTRY_COMPARE_WITH_TIMEOUT(CtlPositionMs(), 31000, 5000);
    // SetPosition naming another track, or beyond the end, is ignored.
    QCOMPARE(CallMethod(kPlayer, "SetPosition",
                        {"objpath:/org/mpris/MediaPlayer2/lyrabox/track/999", "int64:10000000"}),
             0);
    QCOMPARE(w_->Player().Position(), 31000);
    Ctl({"position", "500"});
    QCOMPARE(w_->Player().Position(), 31000);

    // Moving the window's seek slider is a seek the desktop hears of.
    seeked_.clear();
    QSlider* slider = w_->findChild<QSlider*>(QStringLiteral("sldTime"));
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(3, slider->height() / 2));
    slider->setSliderPosition(50000);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(3, slider->height() / 2));
    QTRY_COMPARE_WITH_TIMEOUT(seeked_, QList<qlonglong>{50000000}, 5000);

    // The farthest seeks a caller can ask for: back to the start, or past
    // the end, which ends playback.
    QCOMPARE(CallMethod(kPlayer, "Seek", {"int64:-9223372036854775808"}), 0);
    QCOMPARE(w_->Player().Position(), 0);
    QCOMPARE(CallMethod(kPlayer, "Seek", {"int64:9223372036854775807"}), 0);
    QCOMPARE(Ctl({"status"}), QStringLiteral("Stopped"));
    QCOMPARE(Commands(), QStringLiteral("100"));
    QCOMPARE(boxes_->Texts(), QStringList());
}

void LyraboxMpris::volumeBothWays() {
    Open(wav3_);
    QCOMPARE(Ctl({"volume"}).toDouble(), 0.5);  // the slider starts at 50
    PlayerObject::SetCallHook([this](const char* member) {
        calls_ << QString::fromLatin1(member);
        return S_OK;
    });
    Ctl({"volume", "0.7"});
    auto* volume = w_->findChild<QSlider*>(QStringLiteral("sldVolume"));
    QCOMPARE(volume->value(), 70);
    QVERIFY(calls_.contains(QStringLiteral("SetVolume")));
    QTRY_VERIFY_WITH_TIMEOUT(changed_keys_.contains(QStringLiteral("Volume")), 5000);
    // Out of range is held to the ends.
    Ctl({"volume", "3"});
    QCOMPARE(volume->value(), 100);
    // Not a number changes nothing.
    QCOMPARE(CallMethod("org.freedesktop.DBus.Properties", "Set",
                        {"string:" + kPlayer, "string:Volume", "variant:double:nan"}),
             0);
    QCOMPARE(volume->value(), 100);
    // The user's own change is what the desktop reads.
    volume->setFocus();
    QTest::keyClick(volume, Qt::Key_Down);
    QCOMPARE(Ctl({"volume"}).toDouble(), 0.99);
}

void LyraboxMpris::openUriPlaysALocalFileOnly() {
    QSignalSpy play(w_->Events(), &PlayerEvents::Play);
    Ctl({"open", QString::fromLatin1(QUrl::fromLocalFile(tagged_mp3_).toEncoded())});
    QTRY_COMPARE_WITH_TIMEOUT(w_->CurrentFile(), tagged_mp3_, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(play.size(), 1, 10000);
    QCOMPARE(Ctl({"metadata", "xesam:title"}), QStringLiteral("Blue Line"));
    // Other schemes are not opened.
    QCOMPARE(CallMethod(kPlayer, "OpenUri", {"string:https://lyrabox.example.org/a.mp3"}), 0);
    QTest::qWait(100);
    QCOMPARE(w_->CurrentFile(), tagged_mp3_);
    QCOMPARE(boxes_->Texts(), QStringList());
}

void LyraboxMpris::changesAreSignalled() {
    Open(wav75_);
    QTRY_VERIFY_WITH_TIMEOUT(statuses_.contains(QStringLiteral("Playing")), 5000);
    QVERIFY(changed_keys_.contains(QStringLiteral("Metadata")));
    QVERIFY(changed_keys_.contains(QStringLiteral("CanPlay")));
    // The window's own buttons are heard as well as the desktop's.
    Action("tbrMain_Pause")->trigger();
    Action("tbrMain_Stop")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(statuses_, (QStringList{"Playing", "Paused", "Stopped"}), 5000);
    // A file that cannot be opened empties the metadata.
    Open(setup_.media.filePath("missing.wav"));
    QCOMPARE(boxes_->calls.size(), 2);  // the error event and "Can't open current file..."
    QCOMPARE(TrackId(), QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    QCOMPARE(Property(kPlayer, "CanPlay"), QStringList{"false"});
}

void LyraboxMpris::raiseAndQuit() {
    Open(wav3_);
    w_->showMinimized();
    QCOMPARE(CallMethod(kRoot, "Raise"), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!w_->isMinimized(), 5000);
    // Quit closes the window the way its close box does: stopped, released,
    // and gone from the bus.
    QCOMPARE(CallMethod(kRoot, "Quit"), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!w_->isVisible(), 5000);
    QVERIFY(!w_->Queue()->Host());
    QCOMPARE(Run("playerctl", {"--player=lyrabox", "status"}).code == 0, false);
}

int main(int argc, char** argv) {
    PrivateSessionBus bus;
    if (!bus.Start(&g_no_bus)) PrivateSessionBus::NoSessionBus();
    int status;
    {
        QApplication app(argc, argv);
        LyraboxMpris test;
        status = QTest::qExec(&test, argc, argv);
    }
    bus.Stop();
    return status;
}

#include "tst_LyraboxMpris.moc"
