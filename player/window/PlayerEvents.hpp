// The adapter between the player's outgoing interface and Qt: a small
// IDispatch sink advised on the player's connection point, which turns each
// event into the Qt signal of the same name. Events arrive on the thread that
// runs the engine's queue (the GUI thread), so connected slots run at once,
// inside the engine's call, as the engine expects (Play before PlayFile
// returns, Stoped before StopPlay returns).
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>

#include "mellix/mellix.h"

namespace lyrabox {

class PlayerEvents : public QObject {
    Q_OBJECT
public:
    explicit PlayerEvents(QObject* parent = nullptr);
    ~PlayerEvents() override;

    // Advises the sink on the player's __cPlayer connection point.
    mellix::HRESULT Connect(mellix::IUnknown* player);
    // Unadvises; no signal is emitted afterwards.
    void Disconnect();
    bool IsConnected() const { return cookie_ != 0; }

    // Delivers one event as the engine does (arguments by reference, in
    // reverse order). Public so the sink's decoding can be tested directly.
    mellix::HRESULT Deliver(mellix::DISPID id, const mellix::DISPPARAMS* params);

signals:
    void Time(int Sec);
    void position(int lVal);
    void Play();
    void Done();
    void Paused();
    void Stoped();
    void Error(int lErrNum, const QString& sErrDescription);
    void Tags(const QString& TagName, const QString& TagValue);

private:
    class Sink;
    Sink* sink_ = nullptr;
    mellix::IConnectionPoint* point_ = nullptr;
    uint32_t cookie_ = 0;
};

}  // namespace lyrabox
