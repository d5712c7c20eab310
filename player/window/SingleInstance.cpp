#include "player/window/SingleInstance.hpp"

#include <unistd.h>

#include <QLocalServer>
#include <QRegularExpression>

namespace lyrabox {

SingleInstance::SingleInstance(QString key) : key_(std::move(key)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::Acquire() {
    if (server_) return true;
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    // Binding an abstract name fails while any process holds it, so the
    // test and the claim are one step and cannot race.
    if (!server->listen(key_)) return false;
    server_ = std::move(server);
    return true;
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
