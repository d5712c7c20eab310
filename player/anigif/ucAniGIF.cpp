/*
 * Implements the GIF control widget over the AniGif core. The constructor gives the core a host
 * with timers, a repaint hook and a loops-ended hook. Property setters pass values to the core,
 * emit PropertyChanged only when something changed, and call Fail when a value is rejected.
 * Loaders hand bytes to the core and, for some stretch modes, fit the widget to the image. Remote
 * loads go through scheme, redirect and size checks before DownloadFinished loads the bytes.
 * Persistence writes and reads a PropertyRecord of non-default values, and paintEvent lets the
 * core draw into a reused canvas.
 */
#include "player/anigif/ucAniGIF.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QSocketNotifier>
#include <cmath>

#include "platform/msgloop/MessageLoop.hpp"
#include "player/anigif/ImageToGif.hpp"
#include "player/anigif/PropertyRecord.hpp"

namespace anigif {

namespace {

// The control's timers are message-loop timers of the thread that owns it;
// Qt's event loop runs that queue whenever its descriptor wakes.
void EnsureMessagePump() {
    // One notifier per thread. QPointer turns null if the notifier is deleted with the
    // application, so a later call builds a new one.
    static thread_local QPointer<QSocketNotifier> notifier;
    // Without an application object there is no Qt loop to watch the descriptor, so nothing is set
    // up and a later construction tries again.
    if (notifier || !QCoreApplication::instance()) return;
    notifier = new QSocketNotifier(msgloop::WakeFd(), QSocketNotifier::Read, QCoreApplication::instance());
    // Each wake of the loop's descriptor drains the message queue, which delivers WM_TIMER to the
    // MsgLoopTimerHost windows.
    QObject::connect(notifier, &QSocketNotifier::activated, [] { msgloop::PumpMessages(); });
}

// The scheme is compared in lower case. file_too lets the first request name a local file, while
// redirects pass false and are held to http and https.
bool AllowedScheme(const QUrl& url, bool file_too) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           (file_too && scheme == QLatin1String("file"));
}

// Left is 1, right 2 and middle 4, so left plus right gives 3. Other buttons add nothing.
int ButtonCode(Qt::MouseButtons buttons) {
    int code = 0;
    if (buttons & Qt::LeftButton) code |= 1;
    if (buttons & Qt::RightButton) code |= 2;
    if (buttons & Qt::MiddleButton) code |= 4;
    return code;
}

// Shift is 1, Ctrl 2 and Alt 4, so Ctrl+Alt gives 6.
int ShiftCode(Qt::KeyboardModifiers mods) {
    int code = 0;
    if (mods & Qt::ShiftModifier) code |= 1;
    if (mods & Qt::ControlModifier) code |= 2;
    if (mods & Qt::AltModifier) code |= 4;
    return code;
}

// The pointer kinds 0..15; 99 is the custom icon.
Qt::CursorShape PointerShape(int pointer) {
    static const Qt::CursorShape shapes[] = {
        Qt::ArrowCursor,     Qt::ArrowCursor,   Qt::CrossCursor,     Qt::IBeamCursor,
        Qt::ArrowCursor,     Qt::SizeAllCursor, Qt::SizeBDiagCursor, Qt::SizeVerCursor,
        Qt::SizeFDiagCursor, Qt::SizeHorCursor, Qt::UpArrowCursor,   Qt::WaitCursor,
        Qt::ForbiddenCursor, Qt::BusyCursor,    Qt::WhatsThisCursor, Qt::SizeAllCursor};
    // Any value outside 0..15, including 99, yields the arrow. ApplyCursor only reaches this with
    // 99 when no icon is set.
    return pointer >= 0 && pointer < 16 ? shapes[pointer] : Qt::ArrowCursor;
}

}  // namespace

ucAniGIF::ucAniGIF(QWidget* parent) : QWidget(parent) {
    EnsureMessagePump();
    timers_ = std::make_unique<MsgLoopTimerHost>();
    core_host_.user_mode = true;
    core_host_.timers = timers_.get();
    // repaint() paints at once instead of queueing like update(), and only the rectangle DirtyRect
    // reports. Nothing is painted while the widget is hidden.
    core_host_.repaint = [this] {
        if (isVisible()) repaint(DirtyRect());
    };
    core_host_.loops_ended = [this] { emit LoopsEnded(); };
    core_.SetHost(core_host_);
    // These defaults match the values WriteProperties leaves out and ReadProperties falls back to.
    core_.SetMinFrameDelay(50);
    core_.SetStretch(1);
    core_.SetDelayAnimation(1);
    setMouseTracking(true);
    // Every pixel of a painted area is drawn here (background, then frame), so
    // nothing underneath needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

ucAniGIF::~ucAniGIF() {
    // download_ is a QPointer, so it is null once a finished reply has been deleted.
    if (download_) download_->abort();
    core_.UnloadGIF();
    // The timers go before the core does: it must not reach them any more.
    core_.SetHost({});
}

// The source is the prefix plus the operation, so Fail("Stretch") gives
// "Lyrabox.ucAniGIF.Stretch". The description never changes.
void ucAniGIF::Fail(const char* operation) {
    emit Error(kErrorNumber, QStringLiteral("Lyrabox.ucAniGIF.") + QLatin1String(operation),
               QStringLiteral("ucAniGIF component failure"));
}

// ---- properties -------------------------------------------------------------

QByteArray ucAniGIF::AnimatedGIF() const {
    // Returns only the current frame as the core encodes it, not the loaded file. WriteProperties
    // stores FileBytes instead.
    std::vector<uint8_t> bytes = core_.EncodeFrame(core_.CurrentFrame());
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

void ucAniGIF::SetAnimatedGIF(const QByteArray& gif) {
    bool loaded = LoadBytes(gif);
    // In design mode the widget is sized as stretch 4 would size it, then the old stretch is
    // restored, so the stored Stretch does not change.
    if (loaded && !UserMode()) {
        const int stretch = core_.Stretch();
        core_.SetStretch(4);
        SizeToImage();
        core_.SetStretch(stretch);
    }
    // A failed load of an empty array raises no error.
    if (!loaded && !gif.isEmpty()) Fail("AnimatedGIF");
    update();
    emit PropertyChanged(QStringLiteral("AnimatedGIF"));
}

void ucAniGIF::SetEnabled(bool on) {
    setEnabled(on);
    emit PropertyChanged(QStringLiteral("Enabled"));
}

void ucAniGIF::SetStretch(int value) {
    // The same value does nothing and emits no event. A value the core rejects goes to Fail and
    // leaves the state and the size as they were.
    if (value == core_.Stretch()) return;
    if (!core_.SetStretch(value)) return Fail("Stretch");
    SizeToImage();
    emit PropertyChanged(QStringLiteral("Stretch"));
}

void ucAniGIF::SetMinFrameDelay(int ms) {
    // The core's value is compared before and after, so the event fires only when the core
    // actually took a different value.
    const int before = core_.MinFrameDelay();
    core_.SetMinFrameDelay(ms);
    if (core_.MinFrameDelay() != before) emit PropertyChanged(QStringLiteral("Delay"));
}

void ucAniGIF::SetLoops(int count) {
    const int before = core_.Loops();
    core_.SetLoops(count);
    if (core_.Loops() != before) emit PropertyChanged(QStringLiteral("Loops"));
}

void ucAniGIF::SetMirrored(int style) {
    if (style == core_.Mirrored()) return;
    if (!core_.SetMirrored(style)) return Fail("Mirrored");
    update();
    emit PropertyChanged(QStringLiteral("Mirrored"));
}

void ucAniGIF::SetAction(int value) {
    // Only 0..4 pass. Action emits no PropertyChanged.
    if (value < 0 || value > 4) return Fail("Action");
    core_.SetAction(value);
}

void ucAniGIF::SetDelayAnimation(int mode) {
    if (mode == core_.DelayAnimation()) return;
    if (!core_.SetDelayAnimation(mode)) return Fail("DelayAnimation");
    emit PropertyChanged(QStringLiteral("DelayAnimation"));
}

void ucAniGIF::SetMouseIcon(const QPixmap& icon) {
    mouse_icon_ = icon;
    // When the icon is cleared while pointer 99 is chosen, the pointer falls back to 0, so the
    // default cursor returns.
    if (icon.isNull() && mouse_pointer_ == 99) mouse_pointer_ = 0;
    ApplyCursor();
    emit PropertyChanged(QStringLiteral("MouseIcon"));
}

void ucAniGIF::SetMousePointer(int pointer) {
    // Allowed values are 0..15 and 99. Anything else goes to Fail and keeps the old pointer. No
    // PropertyChanged is emitted here.
    if ((pointer < 0 || pointer > 15) && pointer != 99) return Fail("MousePointer");
    mouse_pointer_ = pointer;
    ApplyCursor();
}

// 99 with an icon uses the icon. 0 unsets the cursor so the parent's cursor shows. Other values go
// through PointerShape, which also covers 99 without an icon as the arrow.
void ucAniGIF::ApplyCursor() {
    if (mouse_pointer_ == 99 && !mouse_icon_.isNull()) {
        setCursor(QCursor(mouse_icon_));
    } else if (mouse_pointer_ == 0) {
        unsetCursor();
    } else {
        setCursor(PointerShape(mouse_pointer_));
    }
}

// ---- loading ------------------------------------------------------------------

bool ucAniGIF::LoadBytes(const QByteArray& bytes) {
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    // The core takes the copied bytes by move. Only a positive result counts as loaded.
    return core_.LoadFromBytes(std::move(data)) > 0;
}

// Example: frame 1 repaints the whole widget and records rect(), so frame 2's union is the whole
// widget too. From frame 3 on, only the union of the previous and current frame rectangles is
// repainted.
QRect ucAniGIF::DirtyRect() {
    // A new frame changes its own rectangle and the one of the frame before
    // (whose disposal has just acted); a new pass starts from scratch.
    const int n = core_.CurrentFrame();
    if (n <= 1 || n > core_.FrameCount()) {
        last_frame_rect_ = rect();
        return rect();
    }
    const GIFFrame& f = core_.Frame(n);
    const double sx = core_.ScaleFactorX(), sy = core_.ScaleFactorY();
    // Origins are floored and sizes ceiled plus one pixel to cover rounding. Example: Left 3,
    // Width 10, sx 1.5 give x 4 and width 16, covering 4..19 against the exact 4.5..19.5.
    QRect now(int(std::floor(f.Left * sx)), int(std::floor(f.Top * sy)), int(std::ceil(f.Width * sx)) + 1,
              int(std::ceil(f.Height * sy)) + 1);
    QRect dirty = now.united(last_frame_rect_);
    last_frame_rect_ = now;
    return dirty;
}

void ucAniGIF::SizeToImage() {
    // Nothing happens while no frame is current.
    if (core_.CurrentFrame() == 0) return;
    int cx = width(), cy = height();
    // The core gets the current size, then ScaleToDestination overwrites cx and cy with the size
    // the widget should take.
    core_.Resize(cx, cy);
    core_.ScaleToDestination(&cx, &cy);
    // resizing_ makes the resizeEvent raised by resize() only update the core, instead of calling
    // back into SizeToImage.
    resizing_ = true;
    resize(cx, cy);
    resizing_ = false;
    update();
}

bool ucAniGIF::LoadAnimatedGIF_File(const QString& FileName) {
    QFile file(FileName);
    bool loaded = false;
    if (file.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened is not a failure by itself: the core reloads the bytes it
        // already holds.
        loaded = LoadBytes(file.readAll());
    } else {
        // Without a readable file the current bytes load again (they remain in design mode only).
        loaded = core_.LoadGIF() > 0;
    }
    if (!loaded) return false;
    // Stretch 1 and 3 or more fit the widget to the image. Stretch 0 and 2 keep the widget's size.
    if (core_.Stretch() == 1 || core_.Stretch() >= 3) SizeToImage();
    update();
    return true;
}

bool ucAniGIF::LoadAnimatedGIF_Array(const QByteArray& Bytes) {
    if (!LoadBytes(Bytes)) return false;
    if (core_.Stretch() == 1 || core_.Stretch() >= 3) SizeToImage();
    update();
    return true;
}

bool ucAniGIF::LoadAnimatedGIF_Picture(const QImage& Picture) {
    // An empty conversion and a failed load both report as AnimatedGIF, since
    // LoadAnimatedGIF_Array itself raises no error.
    const QByteArray gif = GifFromImage(Picture);
    if (gif.isEmpty() || !LoadAnimatedGIF_Array(gif)) {
        Fail("AnimatedGIF");
        return false;
    }
    return true;
}

void ucAniGIF::LoadAnimatedGIF_Remote(const QString& RemotePath) {
    // An empty path is ignored with no signal.
    if (RemotePath.isEmpty()) return;
    const QUrl url(RemotePath);
    // A URL that is invalid or not http, https or file fails at once with both Error and
    // RemoteLoadFailure.
    if (!url.isValid() || !AllowedScheme(url, true)) {
        Fail("LoadAnimatedGIF_Remote");
        emit RemoteLoadFailure();
        return;
    }
    // Only one download runs at a time. A pending one is aborted before the new request is made.
    if (download_) download_->abort();
    // Created on first use as the widget's child.
    if (!network_) network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    // With this policy each redirect waits for redirectAllowed, which the handler below emits or
    // withholds.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    // Qt's transfer timeout ends the reply when no data moves for this many milliseconds.
    request.setTransferTimeout(download_timeout_ms_);
    QNetworkReply* reply = network_->get(request);
    download_ = reply;
    // A redirect may only lead to another web address, never to a file or elsewhere.
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& to) {
        if (AllowedScheme(to, false)) {
            emit reply->redirectAllowed();
        } else {
            // "refused" marks aborts made by these checks. DownloadFinished treats them as
            // failures, just like network errors.
            reply->setProperty("refused", true);
            reply->abort();
        }
    });
    // Checked against the declared Content-Length when headers arrive, and against the running
    // count as data comes. A missing length reads as 0 and passes.
    auto too_big = [reply](qint64 size) {
        if (size > kMaxDownload) {
            reply->setProperty("refused", true);
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply,
            [reply, too_big] { too_big(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()); });
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [too_big](qint64 received, qint64) { too_big(received); });
    // With this as context, the handler is dropped if the widget goes first.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { DownloadFinished(reply); });
}

void ucAniGIF::DownloadFinished(QNetworkReply* reply) {
    // deleteLater frees the reply after this handler returns. The comparison keeps a newer
    // download in download_ untouched.
    reply->deleteLater();
    if (download_ == reply) download_ = nullptr;
    auto failure = [this] {
        Fail("UserControl_AsyncReadComplete");
        emit RemoteLoadFailure();
    };
    if (reply->error() != QNetworkReply::NoError || reply->property("refused").toBool()) return failure();
    // Reading one byte past the limit lets an oversized body show up by its size.
    const QByteArray bytes = reply->read(kMaxDownload + 1);
    // More than 14 bytes are needed, which covers the signature and the size bytes read below.
    if (bytes.size() > kMaxDownload || bytes.size() <= 14) return failure();
    // The first six bytes are compared case-insensitively with the two GIF signatures.
    const QByteArray signature = bytes.left(6).toLower();
    if (signature != "gif89a" && signature != "gif87a") return failure();
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.constData());
    bool cancel = false;
    // Width is bytes 6–7 and height bytes 8–9, little-endian; for example 0x40 0x01 gives 320. A
    // listener that sets *cancel drops the download silently.
    emit RemoteLoadComplete(float(b[6] | (b[7] << 8)), float(b[8] | (b[9] << 8)), &cancel);
    if (cancel) return;
    // A download that holds no frame keeps the GIF that is shown.
    const std::span<const uint8_t> view(b, static_cast<size_t>(bytes.size()));
    // The download is parsed before loading, so a file without frames never replaces the shown
    // image. Both failure paths raise the same signals.
    if (ParseGif(view).Frames.empty()) return failure();
    if (!LoadAnimatedGIF_Array(bytes)) failure();
}

// ---- persistence ------------------------------------------------------------

QByteArray ucAniGIF::WriteProperties() const {
    // The GIF entry is always written, even when empty. Every other entry is written only when it
    // differs from the ReadProperties fallback, so a default control stores just the GIF.
    PropertyRecord record;
    const auto& bytes = core_.FileBytes();
    record.Write(
        QStringLiteral("GIF"), PropertyRecord::kBytes,
        QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    if (MinFrameDelay() != 50) record.Write(QStringLiteral("Delay"), PropertyRecord::kInt16, MinFrameDelay());
    if (Stretch() != 1) record.Write(QStringLiteral("Stretch"), PropertyRecord::kInt32, Stretch());
    if (Loops() != 0) record.Write(QStringLiteral("Loops"), PropertyRecord::kInt32, Loops());
    if (DelayAnimation() != 1)
        record.Write(QStringLiteral("DelayLoad"), PropertyRecord::kInt32, DelayAnimation());
    if (Mirrored() != 0) record.Write(QStringLiteral("Mirror"), PropertyRecord::kInt32, Mirrored());
    // The icon is stored as PNG bytes, which loadFromData reads back.
    if (!mouse_icon_.isNull()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        mouse_icon_.save(&buffer, "PNG");
        record.Write(QStringLiteral("MouseIcon"), PropertyRecord::kPicture, png);
    }
    if (mouse_pointer_ != 0)
        record.Write(QStringLiteral("MousePointer"), PropertyRecord::kInt16, mouse_pointer_);
    // Only false is stored, because true is the fallback.
    if (!isEnabled()) record.Write(QStringLiteral("Enabled"), PropertyRecord::kBoolean, false);
    return record.Serialize();
}

void ucAniGIF::ReadProperties(const QByteArray& bytes) {
    PropertyRecord record;
    // Settings are applied before the GIF loads. Loops and sizing follow a successful load.
    record.Parse(bytes);  // a record that is not ours reads as all defaults
    // Values out of range fall back; for example, a stored Stretch of 7 becomes 1.
    auto in_range = [](const QVariant& v, int lo, int hi, int fallback) {
        int value = v.toInt();
        return value >= lo && value <= hi ? value : fallback;
    };
    const QByteArray gif =
        record.Read(QStringLiteral("GIF"), PropertyRecord::kBytes, QByteArray()).toByteArray();
    core_.SetMinFrameDelay(record.Read(QStringLiteral("Delay"), PropertyRecord::kInt16, 50).toInt());
    core_.SetStretch(in_range(record.Read(QStringLiteral("Stretch"), PropertyRecord::kInt32, 1), 0, 4, 1));
    int delay_load = record.Read(QStringLiteral("DelayLoad"), PropertyRecord::kInt32, 1).toInt();
    // -1 maps to 1, 0..3 are kept and anything else becomes 1; for example, 5 gives 1.
    core_.SetDelayAnimation(delay_load == -1 ? 1 : (delay_load >= 0 && delay_load <= 3 ? delay_load : 1));
    core_.SetMirrored(in_range(record.Read(QStringLiteral("Mirror"), PropertyRecord::kInt32, 0), 0, 3, 0));
    // Drops whatever error state the core setters above left behind.
    core_.ClearError();
    setEnabled(record.Read(QStringLiteral("Enabled"), PropertyRecord::kBoolean, true).toBool());
    // Absent or unreadable icon bytes leave a null pixmap, which means no custom icon.
    QPixmap icon;
    icon.loadFromData(
        record.Read(QStringLiteral("MouseIcon"), PropertyRecord::kPicture, QByteArray()).toByteArray());
    mouse_icon_ = icon;
    int pointer = record.Read(QStringLiteral("MousePointer"), PropertyRecord::kInt16, 0).toInt();
    // An invalid stored pointer becomes 0, the default cursor.
    mouse_pointer_ = (pointer >= 0 && pointer <= 15) || pointer == 99 ? pointer : 0;
    ApplyCursor();
    // An empty or bad GIF skips the stored Loops and the resize.
    if (LoadBytes(gif)) {
        core_.SetLoops(
            std::max(0, record.Read(QStringLiteral("Loops"), PropertyRecord::kInt32, core_.Loops()).toInt()));
        if (core_.Stretch() == 1 || core_.Stretch() >= 3) SizeToImage();
    }
    update();
}

// ---- container events ----------------------------------------------------------

void ucAniGIF::paintEvent(QPaintEvent* event) {
    // A zero-sized widget paints nothing.
    if (width() < 1 || height() < 1) return;
    // The canvas is reallocated only when the size changes. RGB32 gives one 32-bit word per pixel,
    // as the row fills below need.
    if (canvas_.size() != size()) canvas_ = QImage(size(), QImage::Format_RGB32);
    // Only what needs painting is drawn: the control's background, then the frame over it.
    const QRect area = event->rect().intersected(rect());
    const QRgb background = palette().color(backgroundRole()).rgb();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(canvas_.scanLine(y));
        std::fill(row + area.left(), row + area.right() + 1, background);
    }
    // The header describes the canvas, and the core draws straight into its pixels. A negative
    // height makes the rows top-down, matching scanLine order.
    gdi::BITMAPINFOHEADER header;
    header.biWidth = canvas_.width();
    header.biHeight = -canvas_.height();
    header.biBitCount = 32;
    if (auto target = gdi::CreateDIBSection(header, nullptr, canvas_.bits())) {
        gdi::DC dc;
        dc.SelectObject(target.get());
        // The clip confines the core's drawing to the area. Right and bottom are exclusive here,
        // hence the +1.
        dc.IntersectClipRect(area.left(), area.top(), area.right() + 1, area.bottom() + 1);
        core_.Paint(dc);
        // Block transfers leave the fourth byte 0; the image is opaque.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            auto* row = reinterpret_cast<uint32_t*>(canvas_.scanLine(y));
            for (int x = area.left(); x <= area.right(); ++x) row[x] |= 0xFF000000u;
        }
    }
    QPainter painter(this);
    // Only the rectangle Qt asked for is copied to the screen.
    painter.drawImage(event->rect(), canvas_, event->rect());
    // In design mode a dotted frame is drawn, inset by one pixel so its right and bottom edges
    // stay inside the widget.
    if (!UserMode()) {
        painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
        painter.drawRect(0, 0, width() - 1, height() - 1);
    }
}

void ucAniGIF::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // During SizeToImage, or with no frame, the core only learns the new size. An outside resize
    // goes through SizeToImage, so the core picks the final size.
    if (resizing_ || core_.CurrentFrame() == 0) {
        core_.Resize(width(), height());
        return;
    }
    SizeToImage();
}

void ucAniGIF::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The core is told after Qt's own handling.
    core_.Show();
}

void ucAniGIF::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    core_.Hide();
}

void ucAniGIF::mousePressEvent(QMouseEvent* event) {
    // Press and release report the one button that changed, while moves report all buttons held.
    // Positions are truncated to whole pixels.
    emit MouseDown(ButtonCode(event->button()), ShiftCode(event->modifiers()),
                   float(int(event->position().x())), float(int(event->position().y())));
}

void ucAniGIF::mouseReleaseEvent(QMouseEvent* event) {
    emit MouseUp(ButtonCode(event->button()), ShiftCode(event->modifiers()),
                 float(int(event->position().x())), float(int(event->position().y())));
    // Click fires only when the button is released inside the widget.
    if (rect().contains(event->position().toPoint())) emit Click();
}

void ucAniGIF::mouseMoveEvent(QMouseEvent* event) {
    emit MouseMove(ButtonCode(event->buttons()), ShiftCode(event->modifiers()),
                   float(int(event->position().x())), float(int(event->position().y())));
}

}  // namespace anigif
