// Runs the engine's message queue from Qt's event loop: the queue's wake
// descriptor is watched by a socket notifier, and each wake-up pumps the
// queue without blocking. DoEvents is the window's "let pending messages be
// processed": Qt's pending events, then the engine's.
#pragma once

#include <QObject>
#include <memory>

#include "mellix/mellix.h"
#include "player/window/ComRef.hpp"

class QSocketNotifier;

namespace lyrabox {

class EngineQueue : public QObject {
    Q_OBJECT
public:
    explicit EngineQueue(QObject* parent = nullptr);
    ~EngineQueue() override;

    // Takes the player's host services and starts watching the descriptor.
    mellix::HRESULT Attach(mellix::IUnknown* player);
    void Detach();

    // The player's host services (empty before Attach).
    mellix::_cPlayerHost* Host() const { return host_.get(); }

    // Dispatches what the engine has queued; returns how many were handled.
    int Pump();
    void DoEvents();

private:
    ComRef<mellix::_cPlayerHost> host_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace lyrabox
