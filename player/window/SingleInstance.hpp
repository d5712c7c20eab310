// The previous-instance test: a listening socket in the abstract local
// namespace, named for the user and the display. It leaves nothing on disk
// and vanishes with the process, however the process ends.
#pragma once

#include <QString>
#include <memory>

class QLocalServer;

namespace lyrabox {

class SingleInstance {
public:
    explicit SingleInstance(QString key);
    ~SingleInstance();

    // True when this process now holds the name; false when another process
    // (or another SingleInstance of this one) holds it.
    bool Acquire();

    // "lyrabox-<uid>-<display>" for the current user and display.
    static QString DefaultKey();

private:
    QString key_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace lyrabox
