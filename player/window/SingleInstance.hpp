// The previous-instance test: a listening socket in the abstract local
// namespace, named for the user and the display. It leaves nothing on disk
// and vanishes with the process, however the process ends.
//
// The same socket is the channel through which a second start hands its file
// to the copy that runs: a 4-byte big-endian length, then the file's path as
// the bytes the file system knows it by; the holder answers one byte once it
// has taken the file. Only processes of the same user are heard.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace lyrabox {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString key, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process now holds the name; false when another process
    // (or another SingleInstance of this one) holds it.
    bool Acquire();

    // Gives the file to the holder of the name and waits up to timeout_ms for
    // it to take it. False when nobody holds the name or nobody answered.
    bool HandOver(const QString& file, int timeout_ms);

    // "lyrabox-<uid>-<display>" for the current user and display.
    static QString DefaultKey();

    // The longest path the channel carries (a Linux path is at most 4096
    // bytes); a longer message is refused and its connection dropped.
    static constexpr qint32 kMaxPathBytes = 4096;
    // A sender that has not finished its message by then is dropped.
    static constexpr int kReceiveTimeoutMs = 5000;

signals:
    // A second start handed over this file.
    void FileReceived(const QString& file);

private:
    void Accept();
    void Receive(QLocalSocket* socket);

    QString key_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace lyrabox
