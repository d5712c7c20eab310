/*
 * Implements a connection point's side of events. Advise stores each sink as an IDispatch under a
 * new cookie; Unadvise and UnadviseAll remove sinks; FireReversed calls each sink's Invoke in
 * turn. The sink list is guarded by mutex_, but every call out to a sink (QueryInterface, Invoke,
 * the last Release) happens with the lock released. That lets a sink call Advise or Unadvise from
 * inside its own event. EnumConnections hands out a copy that holds its own references, so later
 * changes to the list do not show in it. FindConnectionPoint and EnumConnectionPoints answer the
 * owner's IConnectionPointContainer calls from a list of its points.
 */
#include "platform/com/ConnectionPoint.hpp"

#include <utility>

#include "platform/com/Enumerators.hpp"
#include "platform/com/Guard.hpp"

namespace com {

ConnectionPoint::ConnectionPoint(IConnectionPointContainer* owner, const IID& events)
    : owner_(owner), iid_(events) {}

// Releases every sink still connected when the owning object is destroyed.
ConnectionPoint::~ConnectionPoint() { UnadviseAll(); }

HRESULT ConnectionPoint::QueryInterface(const IID& riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The pointer handed out counts against the owner, since AddRef forwards to owner_.
    if (riid != IUnknown::iid && riid != IConnectionPoint::iid) return E_NOINTERFACE;
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* out) {
    if (!out) return E_POINTER;
    *out = iid_;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
    if (!out) return E_POINTER;
    // The caller receives its own reference to the owner.
    owner_->AddRef();
    *out = owner_;
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, uint32_t* cookie) {
    return Guard([&]() -> HRESULT {
        if (cookie) *cookie = 0;
        if (!sink || !cookie) return E_POINTER;
        // The event interface is a dispatch interface: its pointer is an IDispatch.
        Ptr<IDispatch> dispatch;
        // The event interface is tried first, then plain IDispatch. put() releases anything the
        // first attempt left before the retry. A success that still yields null counts as failure.
        if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(dispatch.put()))) || !dispatch) {
            if (FAILED(sink->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(dispatch.put()))) ||
                !dispatch)
                return CONNECT_E_CANNOTCONNECT;
        }
        std::lock_guard lock(mutex_);
        // Cookies count up from 1. When next_cookie_ wraps past 0xFFFFFFFF to 0, it restarts at 1.
        uint32_t id = next_cookie_++;
        if (next_cookie_ == 0) next_cookie_ = 1;  // 0 never names a connection
        sinks_.push_back({id, std::move(dispatch)});
        *cookie = id;
        return S_OK;
    });
}

HRESULT ConnectionPoint::Unadvise(uint32_t cookie) {
    Ptr<IDispatch> gone;  // released after the lock, as a sink may call back in
    {
        std::lock_guard lock(mutex_);
        for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
            if (it->cookie == cookie) {
                // Moved out so the sink's Release runs when gone leaves scope, after the lock is
                // dropped.
                gone = std::move(it->dispatch);
                sinks_.erase(it);
                return S_OK;
            }
        }
    }
    // Also reached for cookie 0 and for a cookie that was already removed.
    return CONNECT_E_NOCONNECTION;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** out) {
    return Guard([&]() -> HRESULT {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Copied under the lock, so the enumerator sees the connections as they were at this call.
        std::vector<CONNECTDATA> items;
        std::vector<Ptr<IDispatch>> held;
        {
            std::lock_guard lock(mutex_);
            for (const Sink& s : sinks_) {
                items.push_back({s.dispatch.get(), s.cookie});
                held.push_back(s.dispatch);
            }
        }
        // The snapshot owns one reference per item, dropped with the last enumerator.
        struct Snapshot {
            std::vector<CONNECTDATA> items;
            std::vector<Ptr<IDispatch>> held;
        };
        auto snapshot = std::make_shared<Snapshot>(Snapshot{std::move(items), std::move(held)});
        // Aliasing constructor: view points at the items but shares ownership of the whole
        // Snapshot, so the held references live as long as any copy of view.
        std::shared_ptr<const std::vector<CONNECTDATA>> view(snapshot, &snapshot->items);
        *out = Make<EnumConnectionsOf>(std::move(view)).detach();
        return S_OK;
    });
}

bool ConnectionPoint::IsAdvised(uint32_t cookie) const {
    std::lock_guard lock(mutex_);
    for (const Sink& s : sinks_)
        if (s.cookie == cookie) return true;
    return false;
}

size_t ConnectionPoint::FireReversed(DISPID id, VARIANT* rgvarg, uint32_t count) {
    std::vector<Sink> snapshot;
    try {
        std::lock_guard lock(mutex_);
        // Copying each Sink copies its Ptr and adds a reference. Every sink therefore stays alive
        // through its call, even after an Unadvise. If the copy cannot be made, no sink is called.
        snapshot = sinks_;
    } catch (...) {
        return 0;
    }
    size_t called = 0;
    for (Sink& sink : snapshot) {
        if (!IsAdvised(sink.cookie)) continue;  // unadvised by an earlier sink of this round
        DISPPARAMS params{rgvarg, nullptr, count, 0};
        VARIANT result;
        VariantInit(&result);
        // A fresh result and EXCEPINFO for each sink. What the sink returns is discarded; excep{}
        // starts its strings null before the sink may fill them.
        EXCEPINFO excep{};
        uint32_t arg_err = 0;
        try {
            sink.dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &excep, &arg_err);
        } catch (...) {
            // A sink in this process that lets an exception out must not stop the others.
        }
        VariantClear(&result);
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrHelpFile);
        // Counts sinks called, whether or not their Invoke succeeded.
        ++called;
    }
    return called;
}

size_t ConnectionPoint::SinkCount() const {
    std::lock_guard lock(mutex_);
    return sinks_.size();
}

void ConnectionPoint::UnadviseAll() {
    std::vector<Sink> gone;
    {
        std::lock_guard lock(mutex_);
        // The swap empties the list under the lock. The sinks are released when gone is destroyed
        // at the end of the function, after the lock is gone.
        gone.swap(sinks_);
    }
}

HRESULT FindConnectionPoint(const IID& riid, IConnectionPoint** out,
                            std::initializer_list<ConnectionPoint*> points) {
    if (!out) return E_POINTER;
    *out = nullptr;
    for (ConnectionPoint* p : points) {
        // The first point whose event interface matches wins. Its AddRef goes to the owner.
        if (p->EventIid() == riid) {
            p->AddRef();
            *out = p;
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

HRESULT EnumConnectionPoints(IEnumConnectionPoints** out, std::initializer_list<ConnectionPoint*> points) {
    return Guard([&]() -> HRESULT {
        if (!out) return E_POINTER;
        *out = nullptr;
        auto items = std::make_shared<std::vector<Ptr<IConnectionPoint>>>();
        // Each Ptr built from a raw pointer adds a reference, which is the owner's, so the
        // enumerator keeps the owner alive.
        for (ConnectionPoint* p : points) items->emplace_back(p);
        *out = Make<EnumConnectionPointsOf>(std::move(items)).detach();
        return S_OK;
    });
}

}  // namespace com
