// The main window driving the real engine (the engine's virtual sound device,
// moved on by the test): opening WAV and MP3 files through the path the open
// dialog feeds, the file's facts, the play commands' state table, time and
// position events, seeking with the slider, the end of a file, player errors,
// closing while playing, the error report of a failed engine call, and files
// dropped on the window.
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include "EngineSetup.hpp"
#include "MsgBoxRecorder.hpp"
#include "PrivateSessionBus.hpp"
#include "player/window/AppInfo.hpp"
#include "player/window/EngineQueue.hpp"
#include "player/window/OpenDialog.hpp"
#include "player/window/PlayerEvents.hpp"
#include "player/window/PlayerObject.hpp"
#include "player/window/frmMain.hpp"

using namespace lyrabox;
using namespace mellix;

// One frmMain is built and shown for each test in init and torn down in cleanup, while the media
// files and the choice of the virtual device are made once in initTestCase. Tests reach the
// window's widgets only by their object names, through Action, Label and Slider.
class LyraboxWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void openWavShowsItsFactsAndPlays();
    void openMp3ShowsItsFactsAndPlays();
    void openApeShowsItsFactsAndPlays();
    void playPauseStopFollowTheStateTable();
    void timeEventsUpdateTheTimeLabel();
    void releasingTheSeekSliderSeeks();
    void volumeSliderSetsTheVolume();
    void endOfFileRewindsAndEnablesPlay();
    void openingASecondFileWhilePlaying();
    void unknownExtensionShowsBothMessages();
    void severalFilesInOneNameCannotBeOpened();
    void closingWhilePlayingStopsBeforeDeInit();
    void failedEngineCallShowsTheReport();
    void theRealOpenDialog();
    void droppedFiles_data();
    void droppedFiles();

private:
    void Open(const QString& name);
    // Moves the virtual device's cursor on in steps, letting the engine
    // refill its buffer between them as it would while really playing.
    void Advance(int ms);
    QAction* Action(const char* name) { return w_->findChild<QAction*>(QLatin1String(name)); }
    QLabel* Label(const char* name) { return w_->findChild<QLabel*>(QLatin1String(name)); }
    QSlider* Slider(const char* name) { return w_->findChild<QSlider*>(QLatin1String(name)); }
    _cPlayerHost* Host() { return w_->Queue()->Host(); }
    // Play, Pause and Stop as "101": menu item and button must agree.
    QString Commands();

    // Owns the folder the media files are written into, so their paths stay usable for the whole
    // run.
    EngineSetup setup_;
    // wav75_ lasts 75.9 s, wav3_ 3 s and mp3_ 10.5 s. unknown_ holds the short WAV's own bytes
    // under an unknown extension, so a failure to open it comes from the name and not from the
    // content.
    QString wav75_, wav3_, mp3_, unknown_;
    // Recreated in each init, so every test starts with no recorded message boxes.
    std::unique_ptr<MsgBoxRecorder> boxes_;
    std::unique_ptr<frmMain> w_;
    // Names of the engine members seen by the call hook, plus marks a test adds itself; cleared in
    // init.
    QStringList trace_;
};

// If the engine cannot be registered, or sox or lame is missing, every test is skipped and the
// skip gives the reason.
void LyraboxWindow::initTestCase() {
    PrivateSessionBus::NoSessionBus();  // the window runs as it does without a desktop
    QString why;
    if (!setup_.Register(&why)) QSKIP(qPrintable(why));
    if (!EngineSetup::Have("sox") || !EngineSetup::Have("lame")) QSKIP("sox and lame are needed");
    wav75_ = setup_.Wav("long.wav", "75.9");
    wav3_ = setup_.Wav("short.wav", "3");
    mp3_ = setup_.Mp3("song.mp3", "10.5");
    QVERIFY(!wav75_.isEmpty() && !wav3_.isEmpty() && !mp3_.isEmpty());
    unknown_ = setup_.media.filePath("sound.xyz");
    QVERIFY(QFile::copy(wav3_, unknown_));
    // Set before init makes any window, so every window in this run plays on the virtual device
    // that Advance moves on.
    frmMain::SetDeviceForTests(QStringLiteral("virtual"));
}

void LyraboxWindow::init() {
    boxes_ = std::make_unique<MsgBoxRecorder>();
    trace_.clear();
    w_ = std::make_unique<frmMain>();
    w_->show();
    QVERIFY(QTest::qWaitForWindowExposed(w_.get()));
    // A fresh window must already hold a player host, and must have shown no message box.
    QVERIFY(Host());
    QCOMPARE(boxes_->Texts(), QStringList());
}

void LyraboxWindow::cleanup() {
    if (w_) w_->close();
    // The window goes before the recorder, so anything it shows while closing still reaches a live
    // recorder.
    w_.reset();
    // Both hooks are static, so a hook that a test leaves set would carry over into the next test.
    PlayerObject::SetCallHook(nullptr);
    OpenDialog::SetChooser(nullptr);
    boxes_.reset();
}

// The chooser answers the open dialog as a user picking name would. It is removed right after the
// trigger, so a later trigger shows the real dialog; theRealOpenDialog depends on that.
void LyraboxWindow::Open(const QString& name) {
    OpenDialog::SetChooser([name](OpenDialog& dlg) {
        dlg.FileName = name;
        return true;
    });
    Action("tbrMain_Open")->trigger();
    OpenDialog::SetChooser(nullptr);
}

void LyraboxWindow::Advance(int ms) {
    // Steps are at most 250 ms: Advance(1100) moves 250, 250, 250, 250, then 100. The window
    // handles its events after each step.
    for (int done = 0; done < ms; done += 250) {
        QCOMPARE(Host()->VirtualAdvance(std::min(250, ms - done)), S_OK);
        w_->DoEvents();
    }
}

// Example: Play disabled with Pause and Stop enabled gives "011". A disagreement returns a
// sentence instead, so the failing comparison names the command.
QString LyraboxWindow::Commands() {
    QString s;
    for (const char* key : {"Play", "Pause", "Stop"}) {
        const bool menu = Action(qPrintable(QStringLiteral("mnu%1").arg(QLatin1String(key))))->isEnabled();
        const bool button =
            Action(qPrintable(QStringLiteral("tbrMain_%1").arg(QLatin1String(key))))->isEnabled();
        if (menu != button) return QStringLiteral("menu and button differ for %1").arg(QLatin1String(key));
        s += menu ? QLatin1Char('1') : QLatin1Char('0');
    }
    return s;
}

void LyraboxWindow::openWavShowsItsFactsAndPlays() {
    QSignalSpy play(w_->Events(), &PlayerEvents::Play);
    Open(wav75_);
    QCOMPARE(boxes_->Texts(), QStringList());
    QCOMPARE(w_->CurrentFile(), wav75_);
    // 1411200 is 44100 samples × 2 channels × 16 bits. The 75.9 s file shows as 01:15, so the
    // fraction of a second is dropped.
    QCOMPARE(Label("lblInfo")->text(), QStringLiteral("File: %1\nChannels: 2\nSample Rate: 44100\n"
                                                      "Bitrate: 1411200\nDuration: 01:15")
                                           .arg(wav75_));
    // The seek slider counts milliseconds, so 75.9 s gives 75900.
    QCOMPARE(Slider("sldTime")->maximum(), 75900);
    QCOMPARE(play.size(), 1);
    QCOMPARE(Commands(), QStringLiteral("011"));
}

void LyraboxWindow::openMp3ShowsItsFactsAndPlays() {
    QSignalSpy play(w_->Events(), &PlayerEvents::Play);
    Open(mp3_);
    QCOMPARE(boxes_->Texts(), QStringList());
    const QStringList lines = Label("lblInfo")->text().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0], QStringLiteral("File: ") + mp3_);
    QCOMPARE(lines[1], QStringLiteral("Channels: 2"));
    QCOMPARE(lines[2], QStringLiteral("Sample Rate: 44100"));
    QCOMPARE(lines[3], QStringLiteral("Bitrate: 128000"));
    QCOMPARE(lines[4], QStringLiteral("Duration: 00:10"));
    // The encoded MP3 may run a little past the 10.5 s the tone was made with, so up to 199 ms
    // more is allowed.
    QVERIFY(Slider("sldTime")->maximum() >= 10500 && Slider("sldTime")->maximum() < 10700);
    QCOMPARE(play.size(), 1);
    QCOMPARE(Commands(), QStringLiteral("011"));
}

void LyraboxWindow::openApeShowsItsFactsAndPlays() {
    // The shared APE fixtures are generated separately; without them this test is skipped, not
    // failed.
    const QString ape = QStringLiteral(MELLIX_SOURCE_DIR "/../shared/fixtures/ape/gen/tagged-utf8.ape");
    if (!QFile::exists(ape)) QSKIP("the APE fixtures are absent");
    QSignalSpy play(w_->Events(), &PlayerEvents::Play);
    Open(ape);
    QCOMPARE(boxes_->Texts(), QStringList());
    QCOMPARE(Label("lblInfo")->text(), QStringLiteral("File: %1\nChannels: 2\nSample Rate: 44100\n"
                                                      "Bitrate: 351000\nDuration: 00:01")
                                           .arg(ape));
    QCOMPARE(Slider("sldTime")->maximum(), 1500);
    QCOMPARE(play.size(), 1);
    QCOMPARE(Commands(), QStringLiteral("011"));
}

void LyraboxWindow::playPauseStopFollowTheStateTable() {
    // The table as the test reads it: 000 before any file, 011 while playing, 111 while paused and
    // 100 once stopped.
    QCOMPARE(Commands(), QStringLiteral("000"));  // after start
    QSignalSpy play(w_->Events(), &PlayerEvents::Play), paused(w_->Events(), &PlayerEvents::Paused),
        stoped(w_->Events(), &PlayerEvents::Stoped);
    Open(wav75_);
    QCOMPARE(Commands(), QStringLiteral("011"));  // after DoPlay
    Action("tbrMain_Pause")->trigger();
    QCOMPARE(paused.size(), 1);
    QCOMPARE(Commands(), QStringLiteral("111"));  // paused
    // A second Pause, from the menu this time, resumes playback. That raises Play again, so the
    // count reaches 2.
    Action("mnuPause")->trigger();
    QCOMPARE(play.size(), 2);  // resumed
    QCOMPARE(Commands(), QStringLiteral("111"));
    Action("mnuStop")->trigger();
    QCOMPARE(stoped.size(), 1);
    QCOMPARE(Commands(), QStringLiteral("100"));  // after the Stoped event
    // Play with no new choice replays CurrentFile, so no dialog is involved.
    Action("mnuPlay")->trigger();                 // the same file again
    QCOMPARE(play.size(), 3);
    QCOMPARE(Commands(), QStringLiteral("011"));
    QCOMPARE(boxes_->Texts(), QStringList());
}

void LyraboxWindow::timeEventsUpdateTheTimeLabel() {
    Open(wav75_);
    QCOMPARE(Label("lblTime")->text(), QStringLiteral("00:00"));
    Advance(3000);
    // Time events reach the label through the event loop, so the test waits for them instead of
    // reading the label at once.
    QTRY_COMPARE_WITH_TIMEOUT(Label("lblTime")->text(), QStringLiteral("00:03"), 10000);
    // The label must have been resized to its size hint after its text changed.
    QCOMPARE(Label("lblTime")->size(), Label("lblTime")->sizeHint());
    QTRY_COMPARE_WITH_TIMEOUT(Slider("sldTime")->value(), 3000, 10000);
    // 3000 + 62000 = 65000 ms, which shows as 01:05.
    Advance(62000);
    QTRY_COMPARE_WITH_TIMEOUT(Label("lblTime")->text(), QStringLiteral("01:05"), 10000);
}

void LyraboxWindow::releasingTheSeekSliderSeeks() {
    Open(wav75_);
    // From here on, each engine member called is traced and answered with S_OK.
    PlayerObject::SetCallHook([this](const char* member) {
        trace_ << QString::fromLatin1(member);
        return S_OK;
    });
    QSlider* slider = Slider("sldTime");
    QTRY_COMPARE_WITH_TIMEOUT(slider->value(), 0, 10000);
    // Press on the handle (at the left end): position events stop moving it.
    const QPoint handle(3, slider->height() / 2);
    // Pressing the handle alone already calls MovePosition, as the next check requires.
    QTest::mousePress(slider, Qt::LeftButton, {}, handle);
    QVERIFY(trace_.contains(QStringLiteral("MovePosition")));
    // With the button held, at least three Time events arrive, yet the value stays where the test
    // put it. A held slider is therefore not moved by position events.
    slider->setSliderPosition(12345);
    QSignalSpy time(w_->Events(), &PlayerEvents::Time);
    QTRY_VERIFY_WITH_TIMEOUT(time.size() >= 3, 10000);
    QCOMPARE(slider->value(), 12345);

    // Released at 30000: the player seeks to second 30 and reports again.
    slider->setSliderPosition(30000);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, handle);
    // From the first ChangePosition, the next two traced calls must be ChangePosition and then
    // MovePosition.
    QCOMPARE(trace_.mid(trace_.indexOf("ChangePosition")).mid(0, 2),
             (QStringList{"ChangePosition", "MovePosition"}));
    QTRY_COMPARE_WITH_TIMEOUT(Label("lblTime")->text(), QStringLiteral("00:30"), 10000);
    // The seek put playback at 30000 ms, so one more second gives 31000 and 00:31.
    Advance(1000);
    QTRY_COMPARE_WITH_TIMEOUT(slider->value(), 31000, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(Label("lblTime")->text(), QStringLiteral("00:31"), 10000);
    QCOMPARE(boxes_->Texts(), QStringList());
}

void LyraboxWindow::volumeSliderSetsTheVolume() {
    Open(wav3_);
    PlayerObject::SetCallHook([this](const char* member) {
        trace_ << QString::fromLatin1(member);
        return S_OK;
    });
    QSlider* volume = Slider("sldVolume");
    volume->setFocus();
    // One key step moves the volume to 51, and the only engine call it makes is SetVolume.
    QTest::keyClick(volume, Qt::Key_Up);
    QCOMPARE(volume->value(), 51);
    QCOMPARE(trace_, QStringList{"SetVolume"});
    // Moving the seek slider with the keyboard does not seek.
    trace_.clear();
    // Only releasing the seek slider seeks, so a key press that moves it must not call
    // ChangePosition.
    QTest::keyClick(Slider("sldTime"), Qt::Key_Right);
    QVERIFY(!trace_.contains(QStringLiteral("ChangePosition")));
}

void LyraboxWindow::endOfFileRewindsAndEnablesPlay() {
    QSignalSpy stoped(w_->Events(), &PlayerEvents::Stoped), done(w_->Events(), &PlayerEvents::Done);
    Open(wav3_);
    Advance(1500);
    QTRY_COMPARE_WITH_TIMEOUT(Label("lblTime")->text(), QStringLiteral("00:02"), 10000);
    // In free run the virtual device plays to the end by itself, so the test need not step it up
    // to Done. Free run is switched off again so that the later Advance controls the device.
    QCOMPARE(Host()->put_VirtualFreeRun(VARIANT_TRUE), S_OK);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
    QCOMPARE(Host()->put_VirtualFreeRun(VARIANT_FALSE), S_OK);
    // Reaching the end raises Stoped once, rewinds the label and the slider to zero, and leaves
    // only Play enabled.
    QCOMPARE(stoped.size(), 1);
    QCOMPARE(Label("lblTime")->text(), QStringLiteral("00:00"));
    QCOMPARE(Slider("sldTime")->value(), 0);
    QCOMPARE(Commands(), QStringLiteral("100"));
    // Play starts the same file again from its beginning.
    Action("mnuPlay")->trigger();
    QCOMPARE(Commands(), QStringLiteral("011"));
    Advance(1000);
    QTRY_COMPARE_WITH_TIMEOUT(Label("lblTime")->text(), QStringLiteral("00:01"), 10000);
    QCOMPARE(boxes_->Texts(), QStringList());
}

void LyraboxWindow::openingASecondFileWhilePlaying() {
    QSignalSpy stoped(w_->Events(), &PlayerEvents::Stoped), play(w_->Events(), &PlayerEvents::Play);
    Open(wav75_);
    Advance(2000);
    QTRY_COMPARE_WITH_TIMEOUT(Label("lblTime")->text(), QStringLiteral("00:02"), 10000);
    Open(wav3_);
    // Opening a file while one plays stops the first file before the second one starts.
    QVERIFY(stoped.size() >= 1);  // the first file stopped, its handler ran
    QCOMPARE(play.size(), 2);     // and the second one plays
    QVERIFY(Label("lblInfo")->text().startsWith(QStringLiteral("File: ") + wav3_ + QLatin1Char('\n')));
    QVERIFY(Label("lblInfo")->text().endsWith(QStringLiteral("Duration: 00:03")));
    // The time label starts again from zero for the new file.
    QCOMPARE(Label("lblTime")->text(), QStringLiteral("00:00"));
    QCOMPARE(Commands(), QStringLiteral("011"));
    QCOMPARE(boxes_->Texts(), QStringList());
}

void LyraboxWindow::unknownExtensionShowsBothMessages() {
    // An unknown extension gives two boxes in order: the player's error event first, then the
    // window's own message, which the facts label also shows.
    Open(unknown_);
    QCOMPARE(boxes_->calls.size(), 2);
    QCOMPARE(boxes_->calls[0].text, QStringLiteral("Error Event: Format not support.(4)"));
    QCOMPARE(boxes_->calls[0].icon, MsgIcon::Critical);
    QCOMPARE(boxes_->calls[0].caption, QStringLiteral("Lyrabox"));
    QCOMPARE(boxes_->calls[1].text, QStringLiteral("Can't open current file..."));
    QCOMPARE(boxes_->calls[1].icon, MsgIcon::Critical);
    QCOMPARE(boxes_->calls[1].caption, QStringLiteral("Lyrabox"));
    QCOMPARE(Label("lblInfo")->text(), QStringLiteral("Can't open current file..."));
    QCOMPARE(Commands(), QStringLiteral("000"));  // nothing was played
}

void LyraboxWindow::severalFilesInOneNameCannotBeOpened() {
    const QString folder = QFileInfo(wav3_).absolutePath();
    // The name is joined with NUL characters: the folder first, then the two file names. The
    // window tries it as one file name and fails; only the first box's prefix is checked, since
    // its detail text is not fixed here.
    Open(folder + QChar(u'\0') + QStringLiteral("short.wav") + QChar(u'\0') + QStringLiteral("long.wav"));
    QCOMPARE(boxes_->calls.size(), 2);
    QVERIFY(boxes_->calls[0].text.startsWith(QStringLiteral("Error Event: ")));
    QCOMPARE(boxes_->calls[1].text, QStringLiteral("Can't open current file..."));
    QCOMPARE(Label("lblInfo")->text(), QStringLiteral("Can't open current file..."));
}

void LyraboxWindow::closingWhilePlayingStopsBeforeDeInit() {
    Open(wav75_);
    // The mark shows where the Stoped event falls among the engine calls traced by the hook below.
    connect(w_->Events(), &PlayerEvents::Stoped, this, [this] { trace_ << QStringLiteral("event Stoped"); });
    PlayerObject::SetCallHook([this](const char* member) {
        trace_ << QString::fromLatin1(member);
        return S_OK;
    });
    QVERIFY(w_->close());
    // DoStop's StopPlay raises Stoped at once; the window's handler (which
    // calls StopPlay again) runs before this test's slot. DeInit comes last.
    QCOMPARE(trace_, (QStringList{"IsPlaying", "StopPlay", "StopPlay", "event Stoped", "DeInit"}));
    // After closing, the queue no longer holds a host.
    QVERIFY(!w_->Queue()->Host());  // the player is released
    QCOMPARE(boxes_->Texts(), QStringList());
}

void LyraboxWindow::failedEngineCallShowsTheReport() {
    Open(wav3_);
    Action("mnuStop")->trigger();
    // Only SetPan fails, with E_FAIL; every other call succeeds. Play is pressed after Stop, so
    // DoPlay's SetPan call is the one that fails.
    PlayerObject::SetCallHook(
        [](const char* member) { return std::strcmp(member, "SetPan") == 0 ? E_FAIL : S_OK; });
    QSignalSpy play(w_->Events(), &PlayerEvents::Play);
    Action("mnuPlay")->trigger();
    QCOMPARE(boxes_->calls.size(), 1);
    QCOMPARE(boxes_->calls[0].caption, QStringLiteral("Application Error"));
    QCOMPARE(boxes_->calls[0].icon, MsgIcon::Exclamation);
    const QStringList lines = boxes_->calls[0].text.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0],
             QStringLiteral("Please send the message below to support@lyrabox.example.org. Thank you!"));
    QCOMPARE(lines[1], QString());
    QCOMPARE(lines[2], QStringLiteral("Lyrabox Version 1.2.1"));
    // E_FAIL appears both as a signed decimal and in hex.
    QCOMPARE(lines[3], QStringLiteral("Error: -2147467259, Unspecified error (0x80004005)"));
    QCOMPARE(lines[4], QStringLiteral("in Lyrabox.frmMain.DoPlay at line 104"));
    // The routine carried on: the file plays.
    QCOMPARE(play.size(), 1);
    QCOMPARE(Commands(), QStringLiteral("011"));
}

void LyraboxWindow::theRealOpenDialog() {
    // The dialog is modal, so what it showed is captured inside the timer and checked only after
    // the trigger has returned.
    struct Seen {
        QString title;
        QStringList filters;
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
    } seen;
    QString pick = wav3_;
    QTimer poll;
    // Polls every 20 ms for a modal file dialog. It stops before acting, so the dialog is answered
    // once only.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        poll.stop();
        seen = {dialog->windowTitle(), dialog->nameFilters(), dialog->fileMode()};
        // The user pastes the file's name and presses Enter (typing it would
        // open the name completer's popup, which takes the Enter).
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        edit->setText(pick);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    poll.start(20);
    // The checks below rely on the trigger returning only once the dialog has been answered.
    Action("mnuOpen")->trigger();
    QCOMPARE(seen.title, QStringLiteral("Open APE, MP3 File"));
    QCOMPARE(seen.filters, (QStringList{"Audio Files (*.ape *.mp3 *.ogg *.wma)", "APE File (*.APE)",
                                        "MP3 File (*.MP3)", "Ogg Vorbis File (*.OGG)", "WMA File (*.WMA)"}));
    // The dialog allows several files to be chosen; this test picks one.
    QCOMPARE(seen.mode, QFileDialog::ExistingFiles);
    QCOMPARE(w_->CurrentFile(), wav3_);
    QVERIFY(Label("lblInfo")->text().startsWith(QStringLiteral("File: ") + wav3_));
    QCOMPARE(Commands(), QStringLiteral("011"));

    // Cancelling ends the routine quietly and changes nothing.
    QTimer cancel;
    connect(&cancel, &QTimer::timeout, this, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            cancel.stop();
            dialog->reject();
        }
    });
    // Cleared so that only boxes raised by the cancel are counted.
    boxes_->calls.clear();
    cancel.start(20);
    Action("mnuOpen")->trigger();
    QCOMPARE(w_->CurrentFile(), wav3_);
    QCOMPARE(boxes_->Texts(), QStringList());
}

void LyraboxWindow::droppedFiles_data() {
    // Each row gives the URLs dropped, whether the drag is accepted on entry, and the file that
    // then plays (empty when none does).
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("plays");
    const QString wav = QUrl::fromLocalFile(wav3_).toString();
    const QString folder = QUrl::fromLocalFile(setup_.media.path()).toString();
    QTest::newRow("an audio file") << QStringList{wav} << true << wav3_;
    // The web address and the folder are passed over and the first local file plays; the long WAV
    // after it is ignored.
    QTest::newRow("the first local file of several")
        << QStringList{"https://lyrabox.example.org/a.mp3", folder, wav,
                       QUrl::fromLocalFile(wav75_).toString()}
        << true << wav3_;
    QTest::newRow("a folder") << QStringList{folder} << false << QString();
    QTest::newRow("a web address") << QStringList{"https://lyrabox.example.org/a.mp3"} << false << QString();
}

void LyraboxWindow::droppedFiles() {
    QFETCH(QStringList, urls);
    QFETCH(bool, accepted);
    QFETCH(QString, plays);
    QSignalSpy play(w_->Events(), &PlayerEvents::Play);
    QMimeData data;
    QList<QUrl> list;
    for (const QString& u : urls) list << QUrl(u);
    data.setUrls(list);
    // Through the window as the window system delivers a drag: onto the
    // facts label, which hands it to the window.
    QLabel* target = Label("lblInfo");
    // The events go to the QWindow, which hands them to the widget under the point, so the label's
    // centre is mapped into window coordinates.
    const QPoint at = target->mapTo(w_.get(), target->rect().center());
    QWindow* window = w_->windowHandle();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    // A refused drag ends here: no file is opened and CurrentFile stays empty.
    QCOMPARE(enter.isAccepted(), accepted);
    if (!accepted) {
        QCOMPARE(w_->CurrentFile(), QString());
        return;
    }
    QDragMoveEvent move(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &move);
    QVERIFY(move.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    QVERIFY(drop.isAccepted());
    // Opened once the drop is over, as the open dialog's choice would be.
    QTRY_COMPARE_WITH_TIMEOUT(play.size(), 1, 10000);
    QCOMPARE(w_->CurrentFile(), plays);
    QVERIFY(Label("lblInfo")->text().startsWith(QStringLiteral("File: ") + plays + QLatin1Char('\n')));
    QCOMPARE(Commands(), QStringLiteral("011"));
    QCOMPARE(boxes_->Texts(), QStringList());
}

QTEST_MAIN(LyraboxWindow)
#include "tst_LyraboxWindow.moc"
