// The player's outgoing events, raised to every advised sink by dispatch id
// with their arguments by reference.
#pragma once

#include <string>

#include "mellix/mellix.h"
#include "platform/com/ConnectionPoint.hpp"

namespace engine {

class PlayerEventSource {
public:
    explicit PlayerEventSource(mellix::IConnectionPointContainer* owner) : point_(owner, mellix::DIID___cPlayer) {}

    void Time(int32_t sec);
    void Position(int32_t ms);
    void Play();
    void Done();
    void Paused();
    void Stoped();
    void Error(int32_t number, const std::string& description);
    void Tags(const std::string& name, const std::string& value);

    mellix::HRESULT EnumConnectionPoints(mellix::IEnumConnectionPoints** ppEnum);
    mellix::HRESULT FindConnectionPoint(const mellix::IID& riid, mellix::IConnectionPoint** ppCP);
    void UnadviseAll() { point_.UnadviseAll(); }

private:
    com::ConnectionPoint point_;
};

}  // namespace engine
