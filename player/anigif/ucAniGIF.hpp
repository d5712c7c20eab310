// The animated GIF control as a Qt widget: the inner machine drawn into the
// widget, its properties (by name, with their ranges and help texts), its
// methods, its events as signals, loading from a file, bytes or a URL, and
// its persisted property record. Every failure is reported through Error
// with the control's number, the operation's name and its description.
#pragma once

#include <QByteArray>
#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <memory>

#include "player/anigif/AniGif.hpp"
#include "player/anigif/AniGifBounds.hpp"

// Forward declarations keep the network headers out of files that include this one.
class QNetworkAccessManager;
class QNetworkReply;

namespace anigif {

// Each Q_PROPERTY below is reached by name through the getter and setter pair under it, and each
// has a matching help: class info. Setters pass values to the core and report through
// PropertyChanged or Error.
class ucAniGIF : public QWidget {
    Q_OBJECT
    Q_CLASSINFO("help:AnimatedGIF", "Returns/sets a graphic to be displayed in a control")
    Q_CLASSINFO("help:Enabled",
                "Returns/sets a value that determines whether an object can respond to user-generated events")
    Q_CLASSINFO("help:FrameCount", "Returns the number of frames within the GIF")
    Q_CLASSINFO("help:ActualWidth", "Original width of the overall GIF image")
    Q_CLASSINFO("help:ActualHeight", "Original height of the overall GIF image")
    Q_CLASSINFO(
        "help:Stretch",
        "Returns/sets a value that determines whether a graphic resizes to fit the size of an Image control")
    Q_CLASSINFO("help:MinFrameDelay",
                "The minimum number of milliseconds a frame will remain before it is replaced.")
    Q_CLASSINFO("help:Loops",
                "The number of loops that will occur before animation stops. Zero will loop infintely")
    Q_CLASSINFO("help:LoopsRemaining", "Returns remaining number of loops before animation terminates")
    Q_CLASSINFO("help:Mirrored", "Mirrors images either horizontally or vertically")
    Q_CLASSINFO("help:Action", "Start, Stop and Pause animation")
    Q_CLASSINFO("help:DelayAnimation",
                "During runtime, animation is paused until the first frame is loaded and displayed")
    Q_CLASSINFO("help:MouseIcon", "Sets a custom mouse icon")
    Q_CLASSINFO("help:MousePointer",
                "Returns/sets the type of mouse pointer displayed when over part of an object")
    Q_PROPERTY(QByteArray AnimatedGIF READ AnimatedGIF WRITE SetAnimatedGIF)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(int FrameCount READ FrameCount)
    Q_PROPERTY(int ActualWidth READ ActualWidth)
    Q_PROPERTY(int ActualHeight READ ActualHeight)
    Q_PROPERTY(int Stretch READ Stretch WRITE SetStretch)
    Q_PROPERTY(int MinFrameDelay READ MinFrameDelay WRITE SetMinFrameDelay)
    Q_PROPERTY(int Loops READ Loops WRITE SetLoops)
    Q_PROPERTY(int LoopsRemaining READ LoopsRemaining)
    Q_PROPERTY(int Mirrored READ Mirrored WRITE SetMirrored)
    Q_PROPERTY(int Action READ Action WRITE SetAction)
    Q_PROPERTY(int DelayAnimation READ DelayAnimation WRITE SetDelayAnimation)
    Q_PROPERTY(QPixmap MouseIcon READ MouseIcon WRITE SetMouseIcon)
    Q_PROPERTY(int MousePointer READ MousePointer WRITE SetMousePointer)

public:
    // kMaxDownload caps both the declared length and the bytes read of a remote load.
    // kMaxRedirects caps the redirects a request follows.
    static constexpr int kErrorNumber = ControlError::kNumber;
    static constexpr qint64 kMaxDownload = kMaxDownloadBytes;
    static constexpr int kMaxRedirects = kMaxRedirectsFollowed;

    explicit ucAniGIF(QWidget* parent = nullptr);
    ~ucAniGIF() override;

    // Design mode builds frame 1 only and keeps the file for storing.
    void SetUserMode(bool run) {
        // The host is handed to the core again so it sees the new mode. A new control starts in
        // user mode.
        core_host_.user_mode = run;
        core_.SetHost(core_host_);
    }
    bool UserMode() const { return core_host_.user_mode; }
    // Remote downloads give up after this long (milliseconds).
    void SetDownloadTimeout(int ms) { download_timeout_ms_ = ms; }

    QByteArray AnimatedGIF() const;
    void SetAnimatedGIF(const QByteArray& gif);
    // Enabled wraps QWidget's enabled state, and only false is persisted.
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool on);
    int FrameCount() const { return core_.FrameCount(); }
    // ActualWidth and ActualHeight are the GIF's own size from the core, not the widget's.
    int ActualWidth() const { return core_.ScreenWidth(); }
    int ActualHeight() const { return core_.ScreenHeight(); }
    int Stretch() const { return core_.Stretch(); }
    void SetStretch(int value);
    int MinFrameDelay() const { return core_.MinFrameDelay(); }
    void SetMinFrameDelay(int ms);
    int Loops() const { return core_.Loops(); }
    void SetLoops(int count);
    int LoopsRemaining() const { return core_.LoopsRemaining(); }
    int Mirrored() const { return core_.Mirrored(); }
    void SetMirrored(int style);
    int Action() const { return core_.Action(); }
    void SetAction(int value);
    int DelayAnimation() const { return core_.DelayAnimation(); }
    void SetDelayAnimation(int mode);
    QPixmap MouseIcon() const { return mouse_icon_; }
    void SetMouseIcon(const QPixmap& icon);
    int MousePointer() const { return mouse_pointer_; }
    void SetMousePointer(int pointer);

    // Methods.
    Q_INVOKABLE bool LoadAnimatedGIF_File(const QString& FileName);
    // Returns false on a failed load without raising Error.
    Q_INVOKABLE bool LoadAnimatedGIF_Array(const QByteArray& Bytes);
    Q_INVOKABLE void LoadAnimatedGIF_Remote(const QString& RemotePath);
    // A still picture, shown as a one-frame GIF made of it.
    Q_INVOKABLE bool LoadAnimatedGIF_Picture(const QImage& Picture);
    // Refresh repaints the whole widget at once.
    Q_INVOKABLE void Refresh() { repaint(); }

    // Persistence: the property record, written and read back.
    QByteArray WriteProperties() const;
    void ReadProperties(const QByteArray& record);

    // Calls made straight on the core skip the range checks, PropertyChanged and Fail.
    AniGif& Core() { return core_; }

signals:
    void Click();
    // Button and Shift are bit codes: buttons 1, 2, 4 for left, right, middle; keys 1, 2, 4 for
    // Shift, Ctrl, Alt. X and Y are whole widget pixels.
    void MouseDown(int Button, int Shift, float X, float Y);
    void MouseUp(int Button, int Shift, float X, float Y);
    void MouseMove(int Button, int Shift, float X, float Y);
    void LoopsEnded();
    // Sent before the download is loaded. Setting *Cancel to true discards it with no failure
    // signal.
    void RemoteLoadComplete(float gifWidth, float gifHeight, bool* Cancel);
    void RemoteLoadFailure();
    // The control's error: its number, "Lyrabox.ucAniGIF." and the operation, its description.
    void Error(int number, const QString& source, const QString& description);
    // The container is told which property changed.
    void PropertyChanged(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void Fail(const char* operation);
    void SizeToImage();
    QRect DirtyRect();
    bool LoadBytes(const QByteArray& bytes);
    void DownloadFinished(QNetworkReply* reply);
    void ApplyCursor();

    // core_ is declared before timers_, so the timers are destroyed first.
    AniGif core_;
    // Kept here so SetUserMode can change a field and hand the host over again.
    AniGif::Host core_host_;
    std::unique_ptr<MsgLoopTimerHost> timers_;
    // Reused RGB32 buffer the size of the widget, which the core paints into.
    QImage canvas_;
    // True only while SizeToImage resizes the widget.
    bool resizing_ = false;
    // The previous frame's widget rectangle, which DirtyRect unites with the new one.
    QRect last_frame_rect_;
    QPixmap mouse_icon_;
    // 0..15 or 99; 0 leaves the cursor unset.
    int mouse_pointer_ = 0;
    // Used by requests made after it changes.
    int download_timeout_ms_ = 15000;
    // Created on the first remote load, as a child of the widget.
    QNetworkAccessManager* network_ = nullptr;
    // Turns null by itself once the reply is deleted.
    QPointer<QNetworkReply> download_;
};

}  // namespace anigif
