/*
 * Builds the player's main window and routes every command through it. The constructor creates the
 * menus, the toolbar and the widgets, then Form_Load creates the player object and attaches the
 * PlayerEvents relay and the EngineQueue to it. Menu actions run the Do* routines, which call
 * cPlayer1_; toolbar buttons only re-trigger the matching menu action, so each command has a
 * single path. The engine's reports come back through PlayerEvents signals to the cPlayer1_*
 * handlers, which update the time label, the seek slider and the enabled state of Play, Pause and
 * Stop. Closing runs Form_QueryUnload, then ReleasePlayer.
 */
#include "player/window/frmMain.hpp"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include "player/window/AppInfo.hpp"
#include "player/window/Appearance.hpp"
#include "player/window/ClickArea.hpp"
#include "player/window/EngineQueue.hpp"
#include "player/window/ErrorReport.hpp"
#include "player/window/Links.hpp"
#include "player/window/MessageBox.hpp"
#include "player/window/MprisService.hpp"
#include "player/window/PlayerEvents.hpp"
#include "player/window/Slider.hpp"
#include "player/anigif/ucAniGIF.hpp"
#include "player/window/frmAbout.hpp"

namespace lyrabox {

namespace {

const QString kOpenTitle = QStringLiteral("Open APE, MP3 File");
// Captions and patterns alternate, joined by '|'; the first pair covers all four kinds of file at
// once.
const QString kOpenFilter = QStringLiteral(
    "Audio Files (*.ape;*.mp3;*.ogg;*.wma)|*.ape;*.mp3;*.ogg;*.wma|"
    "APE File (*.APE)|*.APE|MP3 File (*.MP3)|*.MP3|Ogg Vorbis File (*.OGG)|*.OGG|WMA File (*.WMA)|*.WMA");
const QString kCantOpen = QStringLiteral("Can't open current file...");
const QString kStatusText = QStringLiteral("Lyrabox online: lyrabox.example.org");

// A function-local static, so one value is shared by every frmMain in the process; Form_Load reads
// it when the player is created.
QString& TestDevice() {
    static QString device;
    return device;
}

// Every size and position in this window is written in twips; these two convert it to pixels, one
// axis each.
int X(int twips) { return TwipsToPixelsX(twips); }
int Y(int twips) { return TwipsToPixelsY(twips); }

// Colours are given in BGR order and converted by BgrColor; a plain QWidget paints its Window
// colour only with auto-fill turned on.
void Fill(QWidget* w, uint32_t bgr) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, QColor(BgrColor(bgr)));
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// Only the text colour changes; auto-fill stays off, so the label shows its parent's background.
void TextColor(QWidget* w, uint32_t bgr) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, QColor(BgrColor(bgr)));
    w->setPalette(p);
}

// Two digits at least; a negative number keeps its sign in front.
QString TwoDigits(int n) {
    // The magnitude is taken as qint64 because negating the smallest int would overflow an int.
    // Examples: 7 gives "07", 123 gives "123", -5 gives "-05".
    const QString digits = QString::number(n < 0 ? -static_cast<qint64>(n) : n).rightJustified(2, u'0');
    return n < 0 ? QStringLiteral("-") + digits : digits;
}

// The first local file (not a folder) among the dragged items; "" if none.
QString DroppedFile(const QMimeData* data) {
    // A null payload or one without URLs yields "", and the drag handlers then ignore the drag.
    if (!data || !data->hasUrls()) return {};
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isDir()) return url.toLocalFile();
    return {};
}

}  // namespace

// Only players created after this call use the device, because Form_Load reads it while the window
// is being built.
void frmMain::SetDeviceForTests(const QString& device) { TestDevice() = device; }

// The order matters: events_ and queue_ must exist before CreateControls connects their signals
// and before Form_Load attaches them to the player. The desktop-controls service starts last
// because it is handed the finished window.
frmMain::frmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kAppTitle);
    setWindowIcon(QIcon(QStringLiteral(":/lyrabox/lyrabox.png")));
    // A fixed window: no maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(TahomaFont(8.25));
    // Turns on the drag and drop handlers at the end of this file.
    setAcceptDrops(true);
    events_ = new PlayerEvents(this);
    queue_ = new EngineQueue(this);
    CreateMenus();
    CreateToolbar();
    CreateControls();
    HoldOuterSize();
    Form_Load();
    mpris_ = MprisService::Start(*this);
}

// Runs the release again when the window is destroyed; after a close, mpris_ is already null, so
// the service is not unregistered twice.
frmMain::~frmMain() { ReleasePlayer(); }

void frmMain::CreateMenus() {
    // An empty key sequence leaves the action without a shortcut.
    auto add = [](QMenu* menu, const char* name, const QString& caption, const QKeySequence& keys) {
        auto* a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        if (!keys.isEmpty()) a->setShortcut(keys);
        return a;
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    mnuOpen_ = add(file, "mnuOpen", QStringLiteral("&Open"), QKeySequence(Qt::CTRL | Qt::Key_O));
    file->addSeparator();
    mnuExit_ = add(file, "mnuExit", QStringLiteral("E&xit"), {});
    QMenu* play = menuBar()->addMenu(QStringLiteral("&Play"));
    play->setObjectName(QStringLiteral("mnuPlayMenu"));
    mnuPlay_ = add(play, "mnuPlay", QStringLiteral("&Play"), QKeySequence(Qt::CTRL | Qt::Key_P));
    mnuPause_ = add(play, "mnuPause", QStringLiteral("Pa&use"), QKeySequence(Qt::CTRL | Qt::Key_U));
    mnuStop_ = add(play, "mnuStop", QStringLiteral("&Stop"), QKeySequence(Qt::CTRL | Qt::Key_S));
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    mnuWeb_ = add(help, "mnuWeb", QStringLiteral("&Lyrabox Online"), {});
    help->addSeparator();
    mnuAbout_ = add(help, "mnuAbout", QStringLiteral("&About Lyrabox"), {});

    // Each menu handler wraps its one routine in a Routine named after the Click handler it stands
    // for, as step 100.
    connect(mnuOpen_, &QAction::triggered, this, [this] {
        Routine r("frmMain", "mnuOpen_Click");
        r.Step(100, [&] { DoOpen(); });
    });
    connect(mnuExit_, &QAction::triggered, this, [this] {
        Routine r("frmMain", "mnuExit_Click");
        r.Step(100, [&] { close(); });
    });
    connect(mnuPlay_, &QAction::triggered, this, [this] {
        Routine r("frmMain", "mnuPlay_Click");
        r.Step(100, [&] { DoPlay(); });
    });
    connect(mnuPause_, &QAction::triggered, this, [this] {
        Routine r("frmMain", "mnuPause_Click");
        r.Step(100, [&] { DoPause(); });
    });
    connect(mnuStop_, &QAction::triggered, this, [this] {
        Routine r("frmMain", "mnuStop_Click");
        r.Step(100, [&] { DoStop(); });
    });
    connect(mnuWeb_, &QAction::triggered, this, [this] {
        Routine r("frmMain", "mnuWeb_Click");
        r.Step(100, [&] { DoWeb(); });
    });
    connect(mnuAbout_, &QAction::triggered, this, [this] {
        Routine r("frmMain", "mnuAbout_Click");
        r.Step(100, [&] {
            // Shown without waiting and owned by this window; one at a time.
            if (!about_) about_ = new frmAbout(this);
            about_->show();
            about_->raise();
            about_->activateWindow();
        });
    });
}

void frmMain::CreateToolbar() {
    // The toolbar cannot be moved, floated, hidden from a context menu or toggled off, so the
    // client area's height stays predictable for HoldOuterSize and Form_Resize.
    tbrMain_ = new QToolBar(QStringLiteral("tbrMain"), this);
    tbrMain_->setObjectName(QStringLiteral("tbrMain"));
    tbrMain_->setMovable(false);
    tbrMain_->setFloatable(false);
    tbrMain_->setContextMenuPolicy(Qt::PreventContextMenu);
    tbrMain_->toggleViewAction()->setEnabled(false);
    tbrMain_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    tbrMain_->setIconSize(QSize(24, 24));
    // The toolbar is as high as the time panel's distance from the top.
    tbrMain_->setFixedHeight(Y(570));
    addToolBar(Qt::TopToolBarArea, tbrMain_);

    // The key picks the icon (key "Open" loads ":/lyrabox/open.png") and is also stored in the
    // action's data and handed to tbrMain_ButtonClick.
    auto add = [this](const QString& key, const QString& tip) {
        auto* a =
            tbrMain_->addAction(QIcon(QStringLiteral(":/lyrabox/%1.png").arg(key.toLower())), QString());
        a->setObjectName(QStringLiteral("tbrMain_") + key);
        a->setData(key);
        a->setToolTip(tip);
        connect(a, &QAction::triggered, this, [this, key] { tbrMain_ButtonClick(key); });
        return a;
    };
    tbrOpen_ = add(QStringLiteral("Open"), QStringLiteral("Open"));
    tbrPlay_ = add(QStringLiteral("Play"), QStringLiteral("Play"));
    tbrPause_ = add(QStringLiteral("Pause"), QStringLiteral("Pause"));
    tbrStop_ = add(QStringLiteral("Stop"), QStringLiteral("Stop"));
    tbrWeb_ = add(QStringLiteral("Web"), QStringLiteral("Lyrabox Online"));
}

void frmMain::CreateControls() {
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("client"));
    Fill(client_, kColorDarkGrey);
    setCentralWidget(client_);
    // The filter catches the client area's resizes and hands them to Form_Resize.
    client_->installEventFilter(this);

    picTime_ = new QWidget(client_);
    picTime_->setObjectName(QStringLiteral("picTime"));
    Fill(picTime_, kColorBlack);
    picTime_->setGeometry(0, 0, X(3735), Y(1815));

    lblTime_ = new QLabel(QStringLiteral("00:00"), picTime_);
    lblTime_->setObjectName(QStringLiteral("lblTime"));
    lblTime_->setFont(TahomaFont(48, true));
    TextColor(lblTime_, kColorLightGreen);
    lblTime_->move(X(240), Y(120));
    // Sizes the label to its 48-point text; SetTimeCaption repeats this on every change of text.
    lblTime_->adjustSize();

    sldTime_ = new Slider(Qt::Horizontal, picTime_);
    sldTime_->setObjectName(QStringLiteral("sldTime"));
    sldTime_->setGeometry(X(0), Y(1470), X(3375), Y(345));
    sldTime_->setToolTip(QStringLiteral("Seeker"));
    sldTime_->setTickPosition(QSlider::NoTicks);
    // A placeholder range; DoPlay sets the maximum to the file's duration before playback starts.
    sldTime_->setRange(0, 10);

    sldVolume_ = new Slider(Qt::Vertical, picTime_);
    sldVolume_->setObjectName(QStringLiteral("sldVolume"));
    sldVolume_->setGeometry(X(3360), Y(0), X(345), Y(1815));
    sldVolume_->setToolTip(QStringLiteral("Volume"));
    sldVolume_->setTickPosition(QSlider::NoTicks);
    sldVolume_->setRange(0, 100);
    // The player gets this value when DoPlay runs, so a new file starts at the slider's level.
    sldVolume_->setValue(50);

    lblInfo_ = new QLabel(kDescription + QStringLiteral("\n\n") + kWebSiteLine, client_);
    lblInfo_->setObjectName(QStringLiteral("lblInfo"));
    lblInfo_->setFont(ArialFont(8.25));
    TextColor(lblInfo_, kColorLightGreen);
    lblInfo_->setWordWrap(true);
    lblInfo_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblInfo_->setTextFormat(Qt::PlainText);
    // Placed to the right of the time panel; Form_Resize moves it to the panel's right edge plus a
    // small gap.
    lblInfo_->setGeometry(X(3840), Y(120), X(3600), Y(1755));

    picAD_ = new QWidget(client_);
    picAD_->setObjectName(QStringLiteral("picAD"));
    ucAniGIF_ = new anigif::ucAniGIF(picAD_);
    ucAniGIF_->setObjectName(QStringLiteral("ucAniGIF"));
    ucAniGIF_->resize(X(7500), Y(1500));
    // The banner comes from the control's stored properties, kept as a resource.
    QFile banner(QStringLiteral(":/lyrabox/banner.lbxp"));
    // If the resource cannot be opened, the banner keeps its default properties and no error is
    // shown.
    if (banner.open(QIODevice::ReadOnly)) ucAniGIF_->ReadProperties(banner.readAll());
    // The pointer's hot spot is one pixel in from its top-left corner.
    ucAniGIF_->setCursor(QCursor(QPixmap(QStringLiteral(":/lyrabox/pointer.png")), 1, 1));

    stbMain_ = new QStatusBar(this);
    stbMain_->setObjectName(QStringLiteral("stbMain"));
    stbMain_->setSizeGripEnabled(false);
    auto* panel = new QLabel(kStatusText, stbMain_);
    panel->setObjectName(QStringLiteral("stbMain_Panel1"));
    // Stretch 1 lets the single panel take the status bar's full width.
    stbMain_->addWidget(panel, 1);
    setStatusBar(stbMain_);

    connect(sldTime_, &Slider::MouseDown, this, &frmMain::sldTime_MouseDown);
    connect(sldTime_, &Slider::MouseUp, this, &frmMain::sldTime_MouseUp);
    connect(sldVolume_, &Slider::Scroll, this, &frmMain::sldVolume_Scroll);
    // valueChanged fires for every change of value, whether from the mouse, the keyboard or
    // DoSetVolume, and is passed on as VolumeChanged.
    connect(sldVolume_, &QSlider::valueChanged, this, &frmMain::VolumeChanged);
    connect(ucAniGIF_, &anigif::ucAniGIF::Click, this, &frmMain::ucAniGIF_Click);

    // PlayerEvents turns the engine's reports into these signals; they only arrive once Form_Load
    // has connected it to the player.
    connect(events_, &PlayerEvents::Time, this, &frmMain::cPlayer1_Time);
    connect(events_, &PlayerEvents::position, this, &frmMain::cPlayer1_position);
    connect(events_, &PlayerEvents::Stoped, this, &frmMain::cPlayer1_Stoped);
    connect(events_, &PlayerEvents::Error, this, &frmMain::cPlayer1_Error);
}

// ---- sizes and places --------------------------------------------------------

void frmMain::HoldOuterSize() {
    // The outer size, frame included, is fixed; the frame's share is known
    // once the window manager has framed the window.
    const QSize outer(X(7650), Y(5085));
    // The frame's share is outer frame size minus client size; the method runs again on show,
    // resize and move, so each call re-reads it as the window manager sets the frame.
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize inner = outer - frame;
    // setFixedSize resizes the window and so calls resizeEvent, which calls this method again;
    // comparing first stops that from repeating without end.
    if (minimumSize() != inner || maximumSize() != inner) setFixedSize(inner);
}

void frmMain::CenterOnScreen() {
    // Falls back to the primary screen when the window has none yet; with no screen at all the
    // window stays where it is.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize outer(X(7650), Y(5085));
    // With an available area of 1920 by 1040 at the origin and an outer size of 510 by 339 pixels,
    // the window goes to (705, 350).
    move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
}

void frmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Centred on the first show only, so a later show, as from BringToFront, keeps the place the
    // user chose.
    if (!centred_) {
        centred_ = true;
        CenterOnScreen();
    }
    HoldOuterSize();
}

void frmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    HoldOuterSize();
}

void frmMain::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    HoldOuterSize();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    // The base filter's result is returned, so the resize still reaches the client widget.
    if (watched == client_ && event->type() == QEvent::Resize) Form_Resize();
    return QMainWindow::eventFilter(watched, event);
}

// The client area lies between the toolbar and the status bar.
void frmMain::Form_Resize() {
    try {
        // A minimised window has no useful client size, so the layout is left as it was.
        if (isMinimized()) return;
    } catch (...) {
    }
    try {
        HoldOuterSize();
    } catch (...) {
    }
    try {
        picTime_->move(0, 0);
    } catch (...) {
    }
    try {
        // The banner area fills the client below the time panel: with the panel at y 0 and 120
        // high and a client 300 high, it starts at y 120 and is 180 high.
        picAD_->setGeometry(0, picTime_->geometry().bottom() + 1, client_->width(),
                            client_->height() - (picTime_->geometry().bottom() + 1));
    } catch (...) {
    }
    try {
        // Centred vertically only when the banner is shorter than its area; otherwise it keeps its
        // y.
        if (ucAniGIF_->height() < picAD_->height())
            ucAniGIF_->move(ucAniGIF_->x(), (picAD_->height() - ucAniGIF_->height()) / 2);
    } catch (...) {
    }
    try {
        lblInfo_->move(picTime_->geometry().right() + 1 + X(60), Y(60));
    } catch (...) {
    }
    try {
        // Centred horizontally; a banner wider than its area gets a negative x and is cut off
        // equally at both sides.
        ucAniGIF_->move((picAD_->width() - ucAniGIF_->width()) / 2, ucAniGIF_->y());
    } catch (...) {
    }
}

// ---- life of the window --------------------------------------------------------

void frmMain::Form_Load() {
    Routine r("frmMain", "Form_Load");
    r.Step(100, [&] {
        // The player is created on the device set by SetDeviceForTests, and the event relay and
        // the message queue are attached to it before it is initialised.
        cPlayer1_.Create(TestDevice());
        Check(events_->Connect(cPlayer1_.Unknown()));
        Check(queue_->Attach(cPlayer1_.Unknown()));
    });
    r.Step(102, [&] { cPlayer1_.Init(); });
    r.Step(104, [&] {
        // No file is open yet, so only Open and the web commands stay available.
        EnablePlay(false);
        EnablePause(false);
        EnableStop(false);
    });
}

void frmMain::Form_QueryUnload() {
    Routine r("frmMain", "Form_QueryUnload");
    r.Step(100, [&] {
        // Playback is stopped before the player is deinitialised.
        if (cPlayer1_.IsPlaying()) DoStop();
    });
    r.Step(102, [&] { cPlayer1_.DeInit(); });
}

void frmMain::closeEvent(QCloseEvent* event) {
    // Closing is never cancelled.
    Form_QueryUnload();
    // Releasing here, after DeInit, detaches the relay and the queue before the window goes away;
    // the About box is closed with the main window.
    ReleasePlayer();
    if (about_) about_->close();
    event->accept();
}

void frmMain::ReleasePlayer() {
    // The desktop's controls go first: they may be in the middle of a call
    // (Quit closes the window), so the service is deleted later.
    if (mpris_) {
        mpris_->Unregister();
        mpris_->deleteLater();
        mpris_ = nullptr;
    }
    // The relay and the queue are detached before the player object itself is released.
    events_->Disconnect();
    queue_->Detach();
    cPlayer1_.Release();
}

// ---- commands --------------------------------------------------------------------

void frmMain::tbrMain_ButtonClick(const QString& key) {
    // Each step tests one key, so exactly one menu action fires for a known key and none for any
    // other. Triggering the menu action runs the same Routine the menu would.
    Routine r("frmMain", "tbrMain_ButtonClick");
    r.Step(100, [&] {
        if (key == QLatin1String("Open")) mnuOpen_->trigger();
    });
    r.Step(102, [&] {
        if (key == QLatin1String("Play")) mnuPlay_->trigger();
    });
    r.Step(104, [&] {
        if (key == QLatin1String("Pause")) mnuPause_->trigger();
    });
    r.Step(106, [&] {
        if (key == QLatin1String("Stop")) mnuStop_->trigger();
    });
    r.Step(108, [&] {
        if (key == QLatin1String("Web")) mnuWeb_->trigger();
    });
}

void frmMain::DoOpen() {
    // A cancelled dialog, or any failure here, ends the routine quietly.
    try {
        // The dialog's settings are set on every open because dlg_ is shared by every open.
        dlg_.Flags = kOfnLongNames | kOfnExplorer | kOfnAllowMultiSelect;
        dlg_.DialogTitle = kOpenTitle;
        dlg_.Filter = kOpenFilter;
        // ShowOpen returns false when the user cancels the dialog.
        if (!dlg_.ShowOpen(this)) return;
        OpenAndPlay(dlg_.FileName);
    } catch (...) {
    }
}

void frmMain::OpenAndPlay(const QString& file) {
    // Stored first because DoGetFileInfo reads current_file_; it keeps the name even when the open
    // fails.
    current_file_ = file;
    if (DoGetFileInfo()) {
        // Lets the updated file facts repaint before playback starts.
        DoEvents();
        DoPlay();
    }
}

bool frmMain::DoGetFileInfo() {
    Routine r("frmMain", "DoGetFileInfo");
    // A failed call counts as a failed open, never as success.
    int32_t result = -1;
    // OpenFile returns 0 when the file opened; any other value takes the failure path.
    r.Step(100, [&] { result = cPlayer1_.OpenFile(current_file_); });
    bool failed = false;
    r.Step(102, [&] {
        if (result != 0) {
            failed = true;
            // The message box is modal, so the label changes only after the user closes it.
            MsgBox(kCantOpen, MsgIcon::Critical, kAppTitle);
            lblInfo_->setText(kCantOpen);
        }
    });
    // FileInfoChanged(false) is emitted on this path as well, so listeners hear about every
    // attempt.
    if (failed) {
        emit FileInfoChanged(false);
        return false;
    }
    bool ok = false;
    r.Step(104, [&] {
        QString info = QStringLiteral("File: ") + current_file_ + QLatin1Char('\n');
        info += QStringLiteral("Channels: ") + QString::number(cPlayer1_.FileChannels()) + QLatin1Char('\n');
        info +=
            QStringLiteral("Sample Rate: ") + QString::number(cPlayer1_.FileSamplerate()) + QLatin1Char('\n');
        info += QStringLiteral("Bitrate: ") + QString::number(cPlayer1_.FileBitrate()) + QLatin1Char('\n');
        // The duration is divided by 1000 to give seconds: 75000 becomes 75, shown as "01:15".
        info += QStringLiteral("Duration: ") + DoFormatTime(cPlayer1_.FileDuration() / 1000);
        lblInfo_->setText(info);
        ok = true;
    });
    // ok stays false unless the step that builds the facts ran to its end.
    emit FileInfoChanged(ok);
    return ok;
}

void frmMain::DoPlay() {
    Routine r("frmMain", "DoPlay");
    r.Step(100, [&] {
        // A running playback is stopped before the new one starts.
        if (cPlayer1_.IsPlaying()) cPlayer1_.StopPlay();
    });
    r.Step(102, [&] { DoEvents(); });
    // Pan, volume and the seek range are all set before PlayFile, so the file starts centred, at
    // the slider's volume, with a slider that spans its duration.
    r.Step(104, [&] { cPlayer1_.SetPan(0); });
    r.Step(106, [&] { cPlayer1_.SetVolume(sldVolume_->value()); });
    r.Step(108, [&] { sldTime_->setMaximum(cPlayer1_.FileDuration()); });
    r.Step(110, [&] { cPlayer1_.PlayFile(); });
    r.Step(112, [&] {
        EnablePlay(false);
        // While playing, Play is off and Pause and Stop are on; cPlayer1_Stoped reverses this.
        EnablePause(true);
        EnableStop(true);
    });
}

void frmMain::DoPause() {
    Routine r("frmMain", "DoPause");
    r.Step(100, [&] { cPlayer1_.Pause(); });
    r.Step(102, [&] {
        EnablePlay(true);
        EnablePause(true);
        EnableStop(true);
    });
}

void frmMain::DoStop() {
    Routine r("frmMain", "DoStop");
    // Only the player is told to stop; the slider, the time label and the buttons are reset when
    // the player reports Stoped.
    r.Step(100, [&] { cPlayer1_.StopPlay(); });
}

void frmMain::DoWeb() {
    Routine r("frmMain", "DoWeb");
    r.Step(100, [&] { OpenAddress(kWebSiteUrl); });
}

void frmMain::ucAniGIF_Click() {
    Routine r("frmMain", "ucAniGIF_Click");
    r.Step(100, [&] { OpenAddress(kProductPageUrl); });
}

// Minutes are not wrapped into hours, and being static the method needs no window.
QString frmMain::DoFormatTime(int seconds) {
    // 75 gives 01:15, 6000 gives 100:00.
    return TwoDigits(seconds / 60) + QLatin1Char(':') + TwoDigits(seconds % 60);
}

// ---- sliders -----------------------------------------------------------------------

void frmMain::sldTime_MouseDown() {
    Routine r("frmMain", "sldTime_MouseDown");
    // Position reports would move the slider under the user's hand.
    r.Step(100, [&] { cPlayer1_.SetMovePosition(false); });
    // Lets the engine's queued messages be handled before the drag begins.
    r.Step(102, [&] { DoEvents(); });
}

void frmMain::sldTime_MouseUp() {
    Routine r("frmMain", "sldTime_MouseUp");
    r.Step(100, [&] {
        // The slider's value is in the same units as the duration that set its maximum; Seeked
        // follows the move.
        cPlayer1_.ChangePosition(sldTime_->value());
        emit Seeked();
    });
    // Position reports resume only after the new position has been sent, so the slider is not
    // pulled back to the old place.
    r.Step(102, [&] { cPlayer1_.SetMovePosition(true); });
    r.Step(104, [&] { DoEvents(); });
}

void frmMain::sldVolume_Scroll() {
    Routine r("frmMain", "sldVolume_Scroll");
    // sliderPosition follows the handle during a drag even when value() has not yet caught up.
    r.Step(100, [&] { cPlayer1_.SetVolume(sldVolume_->sliderPosition()); });
    r.Step(102, [&] { DoEvents(); });
}

// ---- player events -------------------------------------------------------------------

void frmMain::cPlayer1_Time(int Sec) {
    Routine r("frmMain", "cPlayer1_Time");
    // Sec is whole seconds, shown as minutes and seconds.
    r.Step(100, [&] { SetTimeCaption(DoFormatTime(Sec)); });
    r.Step(102, [&] { DoEvents(); });
}

void frmMain::cPlayer1_position(int lVal) {
    Routine r("frmMain", "cPlayer1_position");
    // While the user holds the seek slider the player does not send these reports, so the handle
    // is not moved under the hand.
    r.Step(100, [&] { sldTime_->setValue(lVal); });
    r.Step(102, [&] { DoEvents(); });
}

void frmMain::cPlayer1_Stoped() {
    Routine r("frmMain", "cPlayer1_Stoped");
    // Resets the seek slider and the time caption, stops the player again, then leaves only Play
    // enabled among the playback commands.
    r.Step(100, [&] { sldTime_->setValue(0); });
    r.Step(102, [&] { SetTimeCaption(QStringLiteral("00:00")); });
    r.Step(104, [&] { cPlayer1_.StopPlay(); });
    r.Step(106, [&] { EnablePlay(true); });
    r.Step(108, [&] {
        EnablePause(false);
        EnableStop(false);
    });
}

void frmMain::cPlayer1_Error(int lErrNum, const QString& sErrDescription) {
    Routine r("frmMain", "cPlayer1_Error");
    r.Step(100, [&] {
        // An error numbered 5 with description "x" shows "Error Event: x(5)".
        MsgBox(QStringLiteral("Error Event: %1(%2)").arg(sErrDescription, QString::number(lErrNum)),
               MsgIcon::Critical, kAppTitle);
    });
}

// ---- files from outside the dialog -------------------------------------------------------

void frmMain::dragEnterEvent(QDragEnterEvent* event) {
    // A drag is accepted only if it carries at least one local file that is not a folder; the
    // file's extension is not checked.
    if (!DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void frmMain::dragMoveEvent(QDragMoveEvent* event) {
    if (!DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void frmMain::dropEvent(QDropEvent* event) {
    const QString file = DroppedFile(event->mimeData());
    if (file.isEmpty()) return;
    event->acceptProposedAction();
    // Opened once the drop is over, so the drag's source is not kept
    // waiting by a message box.
    QTimer::singleShot(0, this, [this, file] { OpenAndPlay(file); });
}

void frmMain::BringToFront() {
    // A minimised window is restored first, so raising and activating it has a visible window to
    // act on.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

void frmMain::DoSetVolume(int value) {
    Routine r("frmMain", "DoSetVolume");
    // QSlider keeps the value within 0 to 100, so 150 sets 100; the player then receives the
    // slider's value, not the argument.
    r.Step(100, [&] { sldVolume_->setValue(value); });
    r.Step(102, [&] { cPlayer1_.SetVolume(sldVolume_->value()); });
}

int frmMain::Volume() const { return sldVolume_->value(); }

// ---- helpers ---------------------------------------------------------------------------

void frmMain::DoEvents() { queue_->DoEvents(); }

void frmMain::SetTimeCaption(const QString& text) {
    lblTime_->setText(text);
    lblTime_->adjustSize();  // the label is sized to its text
}

// The menu item and the toolbar button are always enabled and disabled together; EnablePause and
// EnableStop do the same.
void frmMain::EnablePlay(bool on) {
    mnuPlay_->setEnabled(on);
    tbrPlay_->setEnabled(on);
}

void frmMain::EnablePause(bool on) {
    mnuPause_->setEnabled(on);
    tbrPause_->setEnabled(on);
}

void frmMain::EnableStop(bool on) {
    mnuStop_->setEnabled(on);
    tbrStop_->setEnabled(on);
}

}  // namespace lyrabox
