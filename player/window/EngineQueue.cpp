/*
 * Attach takes the host interface from the player and watches its message descriptor, so that each
 * wake-up calls Pump. Detach stops the watching before it releases the host. Until Attach
 * succeeds, Pump does nothing and returns 0.
 */
#include "player/window/EngineQueue.hpp"

#include <QCoreApplication>
#include <QSocketNotifier>

namespace lyrabox {

using namespace mellix;

EngineQueue::EngineQueue(QObject* parent) : QObject(parent) {}

EngineQueue::~EngineQueue() { Detach(); }

HRESULT EngineQueue::Attach(IUnknown* player) {
    Detach();
    if (!player) return E_POINTER;
    HRESULT hr = player->QueryInterface(_cPlayerHost::iid, host_.PutVoid());
    if (FAILED(hr)) return hr;
    int32_t fd = -1;
    hr = host_->get_MessageFd(&fd);
    // A call that succeeds but gives a negative descriptor still fails, with E_UNEXPECTED, and
    // leaves the queue detached.
    if (FAILED(hr) || fd < 0) {
        host_.Reset();
        return FAILED(hr) ? hr : E_UNEXPECTED;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Pump(); });
    return S_OK;
}

void EngineQueue::Detach() {
    // The notifier goes first, so no wake-up can reach Pump once the host is released.
    notifier_.reset();
    host_.Reset();
}

int EngineQueue::Pump() {
    if (!host_) return 0;
    // Keep a reference: a handler run by the pump may detach the queue.
    ComRef<_cPlayerHost> host = host_;
    int32_t dispatched = 0;
    host->PumpMessages(&dispatched);
    return dispatched;
}

void EngineQueue::DoEvents() {
    QCoreApplication::processEvents();
    Pump();
}

}  // namespace lyrabox
