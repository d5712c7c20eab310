// Connection points: one ConnectionPoint per outgoing dispatch interface,
// held as a member of the object that raises the events.
//
//   class cPlayer final : public com::Object<cPlayer, _cPlayer, _IDSOutCallback,
//                                            IConnectionPointContainer, _cPlayerHost> {
//       com::ConnectionPoint events_{this, DIID___cPlayer};
//   public:
//       HRESULT FindConnectionPoint(const IID& riid, IConnectionPoint** out) override {
//           return com::FindConnectionPoint(riid, out, {&events_});
//       }
//       HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override {
//           return com::EnumConnectionPoints(out, {&events_});
//       }
//       void RaiseTime(int32_t sec) { events_.Fire(DISPID_Time, com::ByRef(sec)); }
//       void RaiseError(int32_t n, const std::string& text) {
//           com::Bstr s(text);
//           events_.Fire(DISPID_Error, com::ByRef(n), com::ByRef(s));
//       }
//   };
//
// The point's reference count is its owner's, so a host holding the point
// keeps the object alive. Advise accepts a sink that answers QueryInterface
// for the event interface or for IDispatch. Fire takes the arguments in the
// order the event declares them and calls every sink's Invoke with
// DISPATCH_METHOD, the arguments last first, on the calling thread. A sink
// may Unadvise itself or another sink during a Fire: a sink that is no longer
// advised is not called, and the one being called stays alive until its call
// returns. Advise, Unadvise and Fire may be called from any thread.
#pragma once

#include <initializer_list>
#include <mutex>
#include <type_traits>
#include <vector>

#include "mellix/com.h"
#include "platform/com/ComPtr.hpp"

namespace com {

using namespace mellix;

class ConnectionPoint final : public IConnectionPoint {
public:
    ConnectionPoint(IConnectionPointContainer* owner, const IID& events);
    ~ConnectionPoint();
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    HRESULT QueryInterface(const IID& riid, void** ppv) override;
    ULONG AddRef() override { return owner_->AddRef(); }
    ULONG Release() override { return owner_->Release(); }

    HRESULT GetConnectionInterface(IID* out) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override;
    HRESULT Advise(IUnknown* sink, uint32_t* cookie) override;
    HRESULT Unadvise(uint32_t cookie) override;
    HRESULT EnumConnections(IEnumConnections** out) override;

    // Raises event `id` with the given VARIANT arguments (see com::ByRef);
    // returns how many sinks were called.
    template <class... V>
    size_t Fire(DISPID id, V... args) {
        static_assert((std::is_same_v<V, VARIANT> && ...), "event arguments are VARIANTs");
        if constexpr (sizeof...(V) == 0) {
            return FireReversed(id, nullptr, 0);
        } else {
            VARIANT given[] = {args...};
            VARIANT reversed[sizeof...(V)];
            for (size_t i = 0; i < sizeof...(V); ++i) reversed[i] = given[sizeof...(V) - 1 - i];
            return FireReversed(id, reversed, sizeof...(V));
        }
    }
    // The same with the arguments already last first, as DISPPARAMS holds them.
    size_t FireReversed(DISPID id, VARIANT* rgvarg, uint32_t count);

    const IID& EventIid() const { return iid_; }
    size_t SinkCount() const;
    // Drops every connection (the owner shutting down).
    void UnadviseAll();

private:
    struct Sink {
        uint32_t cookie;
        Ptr<IDispatch> dispatch;
    };
    bool IsAdvised(uint32_t cookie) const;

    IConnectionPointContainer* owner_;
    IID iid_;
    mutable std::mutex mutex_;
    std::vector<Sink> sinks_;
    uint32_t next_cookie_ = 1;
};

// IConnectionPointContainer for an object with the given points.
HRESULT FindConnectionPoint(const IID& riid, IConnectionPoint** out,
                            std::initializer_list<ConnectionPoint*> points);
HRESULT EnumConnectionPoints(IEnumConnectionPoints** out, std::initializer_list<ConnectionPoint*> points);

}  // namespace com
