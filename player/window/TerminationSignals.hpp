// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the GUI thread, so the
// window closes the way a user's close does: playback stopped, the player
// shut down and released.
#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace lyrabox {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void Terminate();

private:
    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace lyrabox
