// The window on the desktop's media controls: the MPRIS 2 interfaces
// (org.mpris.MediaPlayer2 and its .Player) on the session bus, so media keys,
// the desktop's sound menu and tools such as playerctl see what plays and
// drive the window's own commands. Without a session bus there is no service
// and the window runs as it always does.
#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace lyrabox {

class frmMain;

class MprisService : public QObject {
    Q_OBJECT
public:
    static inline const QString kServiceName = QStringLiteral("org.mpris.MediaPlayer2.lyrabox");
    static inline const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
    static inline const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

    // Registers the service for the window, as a child of it; nullptr when
    // there is no session bus or the bus refuses the registration.
    static MprisService* Start(frmMain& window);
    ~MprisService() override;

    // Leaves the bus; every later call is answered as if nothing were open.
    void Unregister();
    // The bus name held: kServiceName, or kServiceName.instance<pid> when
    // another copy (on another display) holds that already.
    const QString& ServiceName() const { return name_; }

    // What the desktop reads.
    QString PlaybackStatus() const;
    QVariantMap Metadata() const;
    qlonglong Position() const;  // microseconds
    double Volume() const;       // 0.0 to 1.0
    bool HasFile() const { return has_file_ && !window_gone_; }

    // What the desktop asks for.
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    void Seek(qlonglong offset_us);
    void SetPosition(const QDBusObjectPath& track, qlonglong position_us);
    bool OpenUri(const QString& uri);
    void SetVolume(double volume);
    void Raise();
    void Quit();

signals:
    void Seeked(qlonglong position_us);

private:
    enum class Status { Stopped, Playing, Paused };

    MprisService(frmMain& window, const QDBusConnection& bus);
    bool Register();
    void SetStatus(Status status);
    void FileInfoChanged(bool opened);
    void Tag(const QString& name, const QString& value);
    void SeekTo(qlonglong target_ms);
    QString TrackId() const;
    // PropertiesChanged for the player interface.
    void Changed(const QVariantMap& properties);

    frmMain& window_;
    QDBusConnection bus_;
    QString name_;
    bool window_gone_ = false;
    Status status_ = Status::Stopped;
    bool has_file_ = false;
    int track_number_ = 0;
    QString file_;
    qlonglong length_us_ = 0;
    QString title_, album_;
    QStringList artists_;
    bool taking_tags_ = false;
};

}  // namespace lyrabox
