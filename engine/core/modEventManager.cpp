#include "engine/core/modEventManager.hpp"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

using namespace mellix;

namespace {

// Each receiver with the thread that registered it: its events are delivered
// there, and only there is it asked which events it owns, so players on
// different threads never read each other's state.
struct Entry {
    _IDXCallback* receiver;  // not owned
    std::thread::id thread;
};

struct Receivers {
    std::mutex mutex;
    std::vector<Entry> list;
};

Receivers* receivers = nullptr;
std::once_flag receivers_made;

Receivers& List() {
    std::call_once(receivers_made, [] { receivers = new Receivers; });  // never destroyed
    return *receivers;
}

// The calling thread's receivers as they stand: their MyEvents is read
// without the lock, so a receiver that calls back into the registry cannot
// deadlock it.
std::vector<_IDXCallback*> Snapshot() {
    auto& r = List();
    const auto self = std::this_thread::get_id();
    std::lock_guard lock(r.mutex);
    std::vector<_IDXCallback*> mine;
    for (const Entry& e : r.list)
        if (e.thread == self) mine.push_back(e.receiver);
    return mine;
}

// Whether the receiver's MyEvents (a vector of VT_I4) holds `id`.
bool Owns(_IDXCallback* receiver, int32_t id) {
    SAFEARRAY* events = nullptr;
    if (FAILED(receiver->get_MyEvents(&events)) || !events) return false;
    bool found = false;
    VARTYPE vt = VT_EMPTY;
    if (SUCCEEDED(SafeArrayGetVartype(events, &vt)) && vt == VT_I4 && events->cDims == 1 && events->pvData) {
        const auto* ids = static_cast<const int32_t*>(events->pvData);
        found =
            std::find(ids, ids + events->rgsabound[0].cElements, id) != ids + events->rgsabound[0].cElements;
    }
    SafeArrayDestroy(events);
    return found;
}

}  // namespace

void InitCallbacks() { List(); }

void RegisterCallback(_IDXCallback* receiver) {
    if (!receiver) return;
    auto& r = List();
    std::lock_guard lock(r.mutex);
    r.list.push_back({receiver, std::this_thread::get_id()});
}

void UnregisterEvent(int32_t id) {
    for (auto* receiver : Snapshot()) {
        if (!Owns(receiver, id)) continue;
        auto& r = List();
        std::lock_guard lock(r.mutex);
        auto it = std::find_if(r.list.begin(), r.list.end(),
                               [&](const Entry& e) { return e.receiver == receiver; });
        if (it != r.list.end()) r.list.erase(it);
        return;
    }
}

void UnregisterReceiver(_IDXCallback* receiver) {
    auto& r = List();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.list, [&](const Entry& e) { return e.receiver == receiver; });
}

_IDXCallback* FindCallback(int32_t id) {
    for (auto* receiver : Snapshot())
        if (Owns(receiver, id)) return receiver;
    return nullptr;
}

}  // namespace engine
