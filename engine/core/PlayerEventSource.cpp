/*
 * Raises each player event through the single connection point, passing ints and strings by
 * reference; strings become BSTRs for the length of the call.
 */
#include "engine/core/PlayerEventSource.hpp"

#include "platform/com/Bstr.hpp"
#include "platform/com/Variant.hpp"

namespace engine {

using namespace mellix;

void PlayerEventSource::Time(int32_t sec) { point_.Fire(DISPID_Time, com::ByRef(sec)); }
void PlayerEventSource::Position(int32_t ms) { point_.Fire(DISPID_position, com::ByRef(ms)); }
void PlayerEventSource::Play() { point_.Fire(DISPID_Play); }
void PlayerEventSource::Done() { point_.Fire(DISPID_Done); }
void PlayerEventSource::Paused() { point_.Fire(DISPID_Paused); }
void PlayerEventSource::Stoped() { point_.Fire(DISPID_Stoped); }

void PlayerEventSource::Error(int32_t number, const std::string& description) {
    com::Bstr text(description);
    // The BSTRs are locals alive until Fire returns, since sinks receive them by reference.
    point_.Fire(DISPID_Error, com::ByRef(number), com::ByRef(text));
}

void PlayerEventSource::Tags(const std::string& name, const std::string& value) {
    com::Bstr n(name), v(value);
    point_.Fire(DISPID_Tags, com::ByRef(n), com::ByRef(v));
}

// Both lookups offer only the one point, so the container exposes just the player's event
// interface.
HRESULT PlayerEventSource::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
    return com::EnumConnectionPoints(ppEnum, {&point_});
}

HRESULT PlayerEventSource::FindConnectionPoint(const IID& riid, IConnectionPoint** ppCP) {
    return com::FindConnectionPoint(riid, ppCP, {&point_});
}

}  // namespace engine
