// The main window: one player of the engine, the toolbar and menus that drive
// it, the elapsed-time panel with its seek and volume sliders, the file's
// facts, the banner area and the status bar.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include "player/window/OpenDialog.hpp"
#include "player/window/PlayerObject.hpp"

class QAction;
class QLabel;
class QStatusBar;
class QToolBar;

namespace anigif {
class ucAniGIF;
}

namespace lyrabox {

class ClickArea;
class EngineQueue;
class MprisService;
class PlayerEvents;
class Slider;
class frmAbout;

class frmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // Routines of the window.
    void DoOpen();
    bool DoGetFileInfo();
    void DoPlay();
    void DoPause();
    void DoStop();
    void DoWeb();
    static QString DoFormatTime(int seconds);

    // Handlers.
    void Form_Load();
    void Form_Resize();
    void Form_QueryUnload();
    void tbrMain_ButtonClick(const QString& key);
    void ucAniGIF_Click();
    void sldTime_MouseDown();
    void sldTime_MouseUp();
    void sldVolume_Scroll();
    void cPlayer1_Time(int Sec);
    void cPlayer1_position(int lVal);
    void cPlayer1_Stoped();
    void cPlayer1_Error(int lErrNum, const QString& sErrDescription);

    // Qt's pending events, then the engine's queued messages.
    void DoEvents();

    // Opens and plays a file as the open dialog's choice would: the file
    // named on the command line, handed over by a second start, dropped on
    // the window or sent by the desktop's controls.
    void OpenAndPlay(const QString& file);
    // Shows the window (restored if minimised) in front of the others.
    void BringToFront();
    // Sets the volume slider and the player's volume (0 to 100).
    void DoSetVolume(int value);
    int Volume() const;
    PlayerObject& Player() { return cPlayer1_; }

    const QString& CurrentFile() const { return current_file_; }
    PlayerEvents* Events() const { return events_; }
    EngineQueue* Queue() const { return queue_; }

    // Tests and benchmarks: the device the next window's player opens ("" is
    // the default device). The program itself always uses the default.
    static void SetDeviceForTests(const QString& device);

signals:
    // After every attempt to open a file: whether it opened.
    void FileInfoChanged(bool opened);
    void VolumeChanged(int value);
    // The user moved playback to another place with the seek slider.
    void Seeked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateControls();
    void CreateMenus();
    void CreateToolbar();
    void HoldOuterSize();
    void CenterOnScreen();
    void ReleasePlayer();
    void EnablePlay(bool on);
    void EnablePause(bool on);
    void EnableStop(bool on);
    void SetTimeCaption(const QString& text);

    PlayerObject cPlayer1_;
    PlayerEvents* events_ = nullptr;
    EngineQueue* queue_ = nullptr;
    OpenDialog dlg_;
    QString current_file_;
    bool centred_ = false;

    QToolBar* tbrMain_ = nullptr;
    QAction* tbrOpen_ = nullptr;
    QAction* tbrPlay_ = nullptr;
    QAction* tbrPause_ = nullptr;
    QAction* tbrStop_ = nullptr;
    QAction* tbrWeb_ = nullptr;
    QAction* mnuOpen_ = nullptr;
    QAction* mnuExit_ = nullptr;
    QAction* mnuPlay_ = nullptr;
    QAction* mnuPause_ = nullptr;
    QAction* mnuStop_ = nullptr;
    QAction* mnuWeb_ = nullptr;
    QAction* mnuAbout_ = nullptr;
    QWidget* client_ = nullptr;
    QWidget* picTime_ = nullptr;
    QLabel* lblTime_ = nullptr;
    Slider* sldTime_ = nullptr;
    Slider* sldVolume_ = nullptr;
    QLabel* lblInfo_ = nullptr;
    QWidget* picAD_ = nullptr;
    anigif::ucAniGIF* ucAniGIF_ = nullptr;
    QStatusBar* stbMain_ = nullptr;
    QPointer<frmAbout> about_;
    MprisService* mpris_ = nullptr;
};

}  // namespace lyrabox
