/*
 * Publishes the window on the session bus through two MPRIS adaptors, which forward every read and
 * command to MprisService. The service mirrors the window: player events set the playback status,
 * FileInfoChanged rebuilds the metadata and collects the tags, and each change goes out as
 * PropertiesChanged. Desktop commands are checked against the mirrored status and the open file
 * before they reach the window. Once Unregister has run, window_gone_ makes every read answer as
 * if nothing were open and every command do nothing.
 */
#include "player/window/MprisService.hpp"

#include <unistd.h>

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "player/window/AppInfo.hpp"
#include "player/window/PlayerEvents.hpp"
#include "player/window/frmMain.hpp"

namespace lyrabox {

namespace {
const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
}  // namespace

// org.mpris.MediaPlayer2: the program itself.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
public:
    // The adaptor is a child of the service and goes on the bus with it when Register exports the
    // object with ExportAdaptors.
    explicit MprisRootAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}
    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return kAppTitle; }
    QString DesktopEntry() const { return QStringLiteral("lyrabox"); }
    QStringList SupportedUriSchemes() const { return {QStringLiteral("file")}; }
    QStringList SupportedMimeTypes() const { return kMimeTypes; }

public slots:
    void Raise() { service_->Raise(); }
    void Quit() { service_->Quit(); }

private:
    MprisService* service_;
};

// org.mpris.MediaPlayer2.Player: what plays and the commands on it.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(bool CanGoNext READ No)
    Q_PROPERTY(bool CanGoPrevious READ No)
    Q_PROPERTY(bool CanPlay READ HasFile)
    Q_PROPERTY(bool CanPause READ HasFile)
    Q_PROPERTY(bool CanSeek READ HasFile)
    Q_PROPERTY(bool CanControl READ Yes)
public:
    explicit MprisPlayerAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {
        // Relays the service's Seeked signal as this interface's Seeked signal on the bus.
        connect(service, &MprisService::Seeked, this, &MprisPlayerAdaptor::Seeked);
    }
    QString PlaybackStatus() const { return service_->PlaybackStatus(); }
    // Rate, MinimumRate and MaximumRate all read this value, so 1.0 is the only rate offered.
    double Rate() const { return 1.0; }
    void SetRate(double) {}  // one speed only
    QVariantMap Metadata() const { return service_->Metadata(); }
    double Volume() const { return service_->Volume(); }
    void SetVolume(double volume) { service_->SetVolume(volume); }
    qlonglong Position() const { return service_->Position(); }
    // No backs CanGoNext and CanGoPrevious, which matches the empty Next and Previous slots.
    bool No() const { return false; }
    bool Yes() const { return true; }
    // CanPlay, CanPause and CanSeek all follow whether a file is open and the window still serves.
    bool HasFile() const { return service_->HasFile(); }

public slots:
    void Next() {}
    void Previous() {}
    void Pause() { service_->Pause(); }
    void PlayPause() { service_->PlayPause(); }
    void Stop() { service_->Stop(); }
    void Play() { service_->Play(); }
    void Seek(qlonglong Offset) { service_->Seek(Offset); }
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
        service_->SetPosition(TrackId, Position);
    }
    // Anything but a local file is ignored, as the interface allows.
    void OpenUri(const QString& Uri) { service_->OpenUri(Uri); }

signals:
    void Seeked(qlonglong Position);

private:
    MprisService* service_;
};

// ---- life on the bus -------------------------------------------------------------------

MprisService* MprisService::Start(frmMain& window) {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus connection no service is made.
    if (!bus.isConnected()) return nullptr;
    // The service is a child of the window, so destroying the window deletes it, and its
    // destructor leaves the bus.
    auto* service = new MprisService(window, bus);
    if (!service->Register()) {
        delete service;
        return nullptr;
    }
    return service;
}

MprisService::MprisService(frmMain& window, const QDBusConnection& bus)
    : QObject(&window), window_(window), bus_(bus) {
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    PlayerEvents* events = window.Events();
    // Player events set the status. Tags go to Tag, which keeps only those that arrive while
    // FileInfoChanged runs.
    connect(events, &PlayerEvents::Play, this, [this] { SetStatus(Status::Playing); });
    connect(events, &PlayerEvents::Paused, this, [this] { SetStatus(Status::Paused); });
    connect(events, &PlayerEvents::Stoped, this, [this] { SetStatus(Status::Stopped); });
    connect(events, &PlayerEvents::Tags, this, &MprisService::Tag);
    connect(&window, &frmMain::FileInfoChanged, this, &MprisService::FileInfoChanged);
    connect(&window, &frmMain::VolumeChanged, this, [this] {
        Changed({{QStringLiteral("Volume"), Volume()}});
    });
    connect(&window, &frmMain::Seeked, this, [this] { emit Seeked(Position()); });
}

MprisService::~MprisService() { Unregister(); }

bool MprisService::Register() {
    // ExportAdaptors puts both adaptors' properties and slots at the object path; if the object
    // cannot be registered, no name is requested.
    if (!bus_.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors)) return false;
    // A copy on another display of the same session takes a name of its own.
    for (const QString& name : {kServiceName, kServiceName + QStringLiteral(".instance%1").arg(getpid())}) {
        // The first name the bus grants is kept, e.g. org.mpris.MediaPlayer2.lyrabox.instance4321
        // for process 4321 when the plain name is already taken.
        if (bus_.registerService(name)) {
            name_ = name;
            return true;
        }
    }
    // When neither name is granted, the exported object is withdrawn, so a failed Start leaves
    // nothing on the bus.
    bus_.unregisterObject(kObjectPath);
    return false;
}

void MprisService::Unregister() {
    // The flag makes Unregister run only once, whether it is called directly or from the
    // destructor.
    if (window_gone_) return;
    window_gone_ = true;
    // name_ stays empty when no name was granted, so only a name actually held is released.
    if (!name_.isEmpty()) bus_.unregisterService(name_);
    bus_.unregisterObject(kObjectPath);
}

// ---- what the desktop reads ------------------------------------------------------------

QString MprisService::PlaybackStatus() const {
    // After Unregister the status reads Stopped, whatever status_ holds.
    switch (window_gone_ ? Status::Stopped : status_) {
        case Status::Playing:
            return QStringLiteral("Playing");
        case Status::Paused:
            return QStringLiteral("Paused");
        case Status::Stopped:
            break;
    }
    return QStringLiteral("Stopped");
}

QString MprisService::TrackId() const {
    // Without a file the id is the MPRIS no-track path. Otherwise it carries the track counter,
    // e.g. .../lyrabox/track/3 for the third file opened, so each opening is a new track.
    if (!HasFile()) return kNoTrack;
    return QStringLiteral("/org/mpris/MediaPlayer2/lyrabox/track/%1").arg(track_number_);
}

QVariantMap MprisService::Metadata() const {
    QVariantMap m;
    // The track id is always present, even when nothing else is.
    m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(TrackId())));
    if (!HasFile()) return m;
    // Length is in microseconds, and the URL is the percent-encoded file: form of the absolute
    // path.
    m.insert(QStringLiteral("mpris:length"), length_us_);
    m.insert(QStringLiteral("xesam:url"), QString::fromLatin1(QUrl::fromLocalFile(file_).toEncoded()));
    // Without a title tag the desktop shows the file's name, as players do.
    m.insert(QStringLiteral("xesam:title"), title_.isEmpty() ? QFileInfo(file_).fileName() : title_);
    if (!artists_.isEmpty()) m.insert(QStringLiteral("xesam:artist"), artists_);
    if (!album_.isEmpty()) m.insert(QStringLiteral("xesam:album"), album_);
    return m;
}

qlonglong MprisService::Position() const {
    // Without a file or a created player the position is 0, and so is a failing call. Otherwise
    // the player's milliseconds are turned into microseconds.
    if (!HasFile() || !window_.Player().IsCreated()) return 0;
    try {
        return static_cast<qlonglong>(window_.Player().Position()) * 1000;
    } catch (...) {
        return 0;
    }
}

// Scales the window's 0 to 100 volume to 0.0 to 1.0, e.g. 75 gives 0.75.
double MprisService::Volume() const { return window_gone_ ? 0.0 : window_.Volume() / 100.0; }

// ---- what the window reports ------------------------------------------------------------

void MprisService::SetStatus(Status status) {
    // Only a real change is announced, so repeated events with the same status send nothing.
    if (status == status_) return;
    status_ = status;
    Changed({{QStringLiteral("PlaybackStatus"), PlaybackStatus()}});
}

void MprisService::FileInfoChanged(bool opened) {
    // Everything is cleared first, so a closed file or a failed open leaves no stale title, length
    // or path behind.
    has_file_ = false;
    title_.clear();
    album_.clear();
    artists_.clear();
    file_.clear();
    length_us_ = 0;
    if (opened && !window_gone_) {
        try {
            file_ = QFileInfo(window_.CurrentFile()).absoluteFilePath();
            length_us_ = static_cast<qlonglong>(window_.Player().FileDuration()) * 1000;
            has_file_ = true;
            // Each successful open takes a new number, so a SetPosition aimed at the previous
            // track's id is refused.
            ++track_number_;
            // The tags arrive as events while GetTags runs.
            taking_tags_ = true;
            window_.Player().GetTags();
        } catch (...) {
        }
        // The flag is cleared even after a failure, so later tag events are dropped.
        taking_tags_ = false;
    }
    // The metadata and the three Can flags go out together in one PropertiesChanged.
    const bool can = HasFile();
    Changed({{QStringLiteral("Metadata"), Metadata()},
             {QStringLiteral("CanPlay"), can},
             {QStringLiteral("CanPause"), can},
             {QStringLiteral("CanSeek"), can}});
}

void MprisService::Tag(const QString& name, const QString& value) {
    // Blank values, and tags that arrive outside FileInfoChanged, are ignored.
    if (!taking_tags_ || value.trimmed().isEmpty()) return;
    // ID3 and Vorbis comments name them in lower case, APE tags and WMA
    // attributes in their own spelling.
    const QString key = name.trimmed().toLower();
    // The first title and album win; artists build up in order without duplicates, from artist and
    // author keys alike.
    if (key == QLatin1String("title") && title_.isEmpty()) {
        title_ = value;
    } else if (key == QLatin1String("artist") || key == QLatin1String("author")) {
        if (!artists_.contains(value)) artists_ << value;
    } else if ((key == QLatin1String("album") || key == QLatin1String("wm/albumtitle")) && album_.isEmpty()) {
        album_ = value;
    }
}

void MprisService::Changed(const QVariantMap& properties) {
    if (window_gone_) return;
    QDBusMessage signal = QDBusMessage::createSignal(
        kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    // The arguments are the interface, the changed values and an empty list of invalidated names;
    // after Unregister nothing is sent.
    signal << kPlayerInterface << properties << QStringList();
    bus_.send(signal);
}

// ---- what the desktop asks for ----------------------------------------------------------

void MprisService::Play() {
    if (!HasFile()) return;
    if (status_ == Status::Paused)
        window_.DoPause();  // resumes where it paused
    else if (status_ == Status::Stopped)
        window_.DoPlay();
}

void MprisService::Pause() {
    if (HasFile() && status_ == Status::Playing) window_.DoPause();
}

void MprisService::PlayPause() {
    // A stopped file starts playing; otherwise DoPause pauses while playing or resumes while
    // paused, as Play relies on.
    if (!HasFile()) return;
    if (status_ == Status::Stopped)
        window_.DoPlay();
    else
        window_.DoPause();
}

void MprisService::Stop() {
    // Stopping is passed on only when something is playing or paused.
    if (HasFile() && status_ != Status::Stopped) window_.DoStop();
}

void MprisService::Seek(qlonglong offset_us) {
    if (!HasFile() || status_ == Status::Stopped) return;
    // Both parts are truncated to milliseconds: at 30,000,000 µs with an offset of 5,000,000 the
    // target is 35,000 ms. A negative result is clamped to 0.
    qlonglong target_ms = Position() / 1000 + offset_us / 1000;
    if (target_ms < 0) target_ms = 0;
    // Past the end is the end: with no next track, playback stops.
    if (target_ms * 1000 > length_us_) {
        window_.DoStop();
        return;
    }
    SeekTo(target_ms);
}

void MprisService::SetPosition(const QDBusObjectPath& track, qlonglong position_us) {
    // A request for another track, or outside this one, is ignored.
    if (!HasFile() || status_ == Status::Stopped || track.path() != TrackId()) return;
    // Positions are in microseconds, e.g. 90,000,000 within a length of 200,000,000 seeks to
    // 90,000 ms.
    if (position_us < 0 || position_us > length_us_) return;
    SeekTo(position_us / 1000);
}

void MprisService::SeekTo(qlonglong target_ms) {
    try {
        // A failed seek returns without sending Seeked.
        window_.Player().ChangePosition(static_cast<int32_t>(target_ms));
    } catch (...) {
        return;
    }
    // Seeked carries the position read back from the player, not the one requested.
    emit Seeked(Position());
}

bool MprisService::OpenUri(const QString& uri) {
    const QUrl url(uri);
    // Non-file URLs, and a window that is gone, are answered false.
    if (window_gone_ || !url.isLocalFile()) return false;
    // Opened after the reply: a file that cannot be opened shows messages.
    const QString file = url.toLocalFile();
    // The call is queued with the window as context, so it is dropped if the window is destroyed
    // first; true is returned before the file is tried.
    QTimer::singleShot(0, &window_, [window = &window_, file] {
        window->OpenAndPlay(file);
        window->BringToFront();
    });
    return true;
}

void MprisService::SetVolume(double volume) {
    // A NaN volume has no place in the range and is ignored.
    if (window_gone_ || std::isnan(volume)) return;
    // The volume is clamped to 0.0 to 1.0 and rounded to a percentage: 0.456 gives 46, and 1.7
    // gives 100.
    const int value = static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * 100));
    window_.DoSetVolume(value);
}

void MprisService::Raise() {
    if (!window_gone_) window_.BringToFront();
}

void MprisService::Quit() {
    // Closed after the reply has gone out.
    if (!window_gone_) QTimer::singleShot(0, &window_, [window = &window_] { window->close(); });
}

}  // namespace lyrabox

#include "MprisService.moc"
