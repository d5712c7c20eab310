#include "player/window/SingleInstance.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTimer>
#include <QtEndian>

namespace lyrabox {

namespace {

constexpr char kTaken = '1';
// Senders being heard at once; more are turned away until one is done.
constexpr int kMaxPending = 8;

// The user of the process at the other end of a local socket, or -1.
qint64 PeerUid(const QLocalSocket* socket) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    const int fd = static_cast<int>(socket->socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return -1;
    return cred.uid;
}

}  // namespace

SingleInstance::SingleInstance(QString key, QObject* parent) : QObject(parent), key_(std::move(key)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::Acquire() {
    if (server_) return true;
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    // Binding an abstract name fails while any process holds it, so the
    // test and the claim are one step and cannot race.
    if (!server->listen(key_)) return false;
    server_ = std::move(server);
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::Accept);
    return true;
}

void SingleInstance::Accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // An abstract name has no file permissions: any user could connect,
        // so the peer's credentials decide.
        const qsizetype pending = server_->findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly).size();
        if (PeerUid(socket) != static_cast<qint64>(getuid()) || pending > kMaxPending) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Receive(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kReceiveTimeoutMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        if (socket->bytesAvailable() > 0) Receive(socket);
    }
}

void SingleInstance::Receive(QLocalSocket* socket) {
    if (socket->bytesAvailable() < 4) return;
    char head[4];
    if (socket->peek(head, 4) != 4) return;
    const qint32 length = qFromBigEndian<qint32>(head);
    if (length < 1 || length > kMaxPathBytes) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (socket->bytesAvailable() < 4 + length) return;
    socket->skip(4);
    const QByteArray path = socket->read(length);
    socket->write(&kTaken, 1);
    socket->flush();
    socket->disconnectFromServer();
    socket->deleteLater();
    emit FileReceived(QFile::decodeName(path));
}

bool SingleInstance::HandOver(const QString& file, int timeout_ms) {
    const QByteArray path = QFile::encodeName(file);
    if (path.isEmpty() || path.size() > kMaxPathBytes) return false;
    const QDeadlineTimer deadline(timeout_ms);
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(key_);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) return false;
    char head[4];
    qToBigEndian<qint32>(static_cast<qint32>(path.size()), head);
    socket.write(head, 4);
    socket.write(path);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return false;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) return false;
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == kTaken;
}

QString SingleInstance::DefaultKey() {
    // One copy per user and per display: a user logged in on two seats gets
    // a copy on each, and a private X server (tests) is a place of its own.
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty()) display = qEnvironmentVariable("DISPLAY");
    display.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.:-]")), QStringLiteral("_"));
    return QStringLiteral("lyrabox-%1-%2").arg(getuid()).arg(display);
}

}  // namespace lyrabox
