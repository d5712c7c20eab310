// Connection points: advising sinks, raising events by reference, and sinks
// that disconnect while an event is being delivered.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/ComObject.hpp"
#include "platform/com/ConnectionPoint.hpp"
#include "platform/com/Variant.hpp"

namespace {

using namespace mellix;

// Two interface ids that differ only in their last byte. The source serves the first, and the
// second is used to show that FindConnectionPoint refuses an id it has no point for.
constexpr IID kEvents{0x6f1a2b3c, 0x4d5e, 0x4f60, {0x81, 0x92, 0xa3, 0xb4, 0xc5, 0xd6, 0xe7, 0xf8}};
constexpr IID kOtherEvents{0x6f1a2b3c, 0x4d5e, 0x4f60, {0x81, 0x92, 0xa3, 0xb4, 0xc5, 0xd6, 0xe7, 0xf9}};

// A container with a single connection point. Both container methods pass the list of its points
// to the library helpers.
class Source final : public com::Object<Source, IConnectionPointContainer> {
public:
    HRESULT FindConnectionPoint(const IID& riid, IConnectionPoint** out) override {
        return com::FindConnectionPoint(riid, out, {&events_});
    }
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override {
        return com::EnumConnectionPoints(out, {&events_});
    }
    // Built with this container and kEvents; ThePointBelongsToItsContainer shows that the point
    // shares the container's reference count.
    com::ConnectionPoint events_{this, kEvents};
};

struct Received {
    DISPID id;
    std::vector<VARTYPE> types;  // as rgvarg holds them, last argument first
    int32_t number = 0;
    std::string text;
};

// Records each call; `during` runs inside Invoke.
class Sink final : public com::Object<Sink, IDispatch> {
public:
    // Fire passes the arguments in rgvarg, last one first, so with two arguments rgvarg[1] is the
    // number and rgvarg[0] the string.
    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO*, uint32_t*) override {
        if (result) VariantInit(result);
        EXPECT_EQ(flags, DISPATCH_METHOD);
        Received r{id, {}};
        for (uint32_t i = 0; i < params->cArgs; ++i) r.types.push_back(params->rgvarg[i].vt);
        // The type is checked before the pointer is read, because Fire(3) also reaches this method
        // with no arguments.
        if (params->cArgs == 2 && params->rgvarg[1].vt == (VT_BYREF | VT_I4)) {
            r.number = *params->rgvarg[1].plVal;
            *params->rgvarg[1].plVal += 1;  // writes through to the raiser's variable
        }
        if (params->cArgs == 2 && params->rgvarg[0].vt == (VT_BYREF | VT_BSTR))
            r.text = com::ToUtf8(*params->rgvarg[0].pbstrVal);
        // The entry is logged before during runs, so a callback can read log.back() for the event
        // in progress.
        log.push_back(r);
        if (during) during();
        return S_OK;
    }
    std::vector<Received> log;
    std::function<void()> during;
};

// Answers only IUnknown: no dispatch interface to call.
class Mute final : public com::Object<Mute, IClassFactory> {
public:
    // Mute has no IDispatch, so a connection point must refuse it as a sink.
    HRESULT CreateInstance(IUnknown*, const IID&, void**) override { return E_NOTIMPL; }
    HRESULT LockServer(int32_t) override { return S_OK; }
};

class ConnectionPoints : public ::testing::Test {
protected:
    // TearDown drops the point before the source, then expects every object counted by the module,
    // sinks and source alike, to be freed.
    void SetUp() override { ASSERT_EQ(source_->FindConnectionPoint(kEvents, point_.put()), S_OK); }
    void TearDown() override {
        point_.reset();
        source_.reset();
        EXPECT_EQ(com::ModuleLock::Objects(), 0) << "an object was leaked";
    }
    // A cookie of 0 is never handed out for a live connection; Unadvise(0) is refused.
    uint32_t Advise(Sink* sink) {
        uint32_t cookie = 0;
        EXPECT_EQ(point_->Advise(static_cast<IDispatch*>(sink), &cookie), S_OK);
        EXPECT_NE(cookie, 0u);
        return cookie;
    }

    com::Ptr<Source> source_ = com::Make<Source>();
    com::Ptr<IConnectionPoint> point_;
};

// Fire returns the number of sinks it called. number starts at 4: the first sink sees 4 and makes
// it 5, the second sees 5 and makes it 6.
TEST_F(ConnectionPoints, EveryAdvisedSinkReceivesTheArgumentsByReference) {
    auto a = com::Make<Sink>(), b = com::Make<Sink>();
    uint32_t ca = Advise(a.get()), cb = Advise(b.get());
    EXPECT_NE(ca, cb);

    int32_t number = 4;
    com::Bstr text("Format not support.");
    // com::ByRef wraps the caller's variables as VT_BYREF arguments, so the sinks read and write
    // them in place.
    EXPECT_EQ(source_->events_.Fire(7, com::ByRef(number), com::ByRef(text)), 2u);
    for (Sink* s : {a.get(), b.get()}) {
        ASSERT_EQ(s->log.size(), 1u);
        EXPECT_EQ(s->log[0].id, 7);
        EXPECT_EQ(s->log[0].types, (std::vector<VARTYPE>{VT_BYREF | VT_BSTR, VT_BYREF | VT_I4}));
        EXPECT_EQ(s->log[0].text, "Format not support.");
    }
    EXPECT_EQ(a->log[0].number, 4);
    EXPECT_EQ(b->log[0].number, 5);  // the first sink's change is seen by the second
    EXPECT_EQ(number, 6);

    EXPECT_EQ(source_->events_.Fire(3), 2u);
    EXPECT_TRUE(a->log[1].types.empty());

    EXPECT_EQ(point_->Unadvise(ca), S_OK);
    EXPECT_EQ(point_->Unadvise(cb), S_OK);
    // Each connection held a reference to its sink. After Unadvise only the test's own reference
    // is left.
    EXPECT_EQ(a->RefCount(), 1u);
    EXPECT_EQ(b->RefCount(), 1u);
}

// Cookies never issued, the cookie 0, and a cookie already removed are all CONNECT_E_NOCONNECTION.
// A failed Advise sets the cookie to 0 and, as the count of 1 shows, keeps no reference to the
// sink.
TEST_F(ConnectionPoints, BadCookiesAndBadSinksAreRefused) {
    auto a = com::Make<Sink>();
    uint32_t cookie = Advise(a.get());
    EXPECT_EQ(point_->Unadvise(cookie + 100), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point_->Unadvise(0), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point_->Unadvise(cookie), S_OK);
    EXPECT_EQ(point_->Unadvise(cookie), CONNECT_E_NOCONNECTION);

    auto mute = com::Make<Mute>();
    uint32_t none = 1;
    EXPECT_EQ(point_->Advise(mute.get(), &none), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(point_->Advise(nullptr, &none), E_POINTER);
    EXPECT_EQ(mute->RefCount(), 1u);
}

TEST_F(ConnectionPoints, ASinkMayDisconnectItselfAndOthersDuringAnEvent) {
    // Only the connections hold these sinks, so disconnecting frees them.
    Sink* first = com::Make<Sink>().detach();
    Sink* second = com::Make<Sink>().detach();
    Sink* third = com::Make<Sink>().detach();
    uint32_t c1 = Advise(first), c2 = Advise(second), c3 = Advise(third);
    for (Sink* s : {first, second, third}) s->Release();
    ASSERT_EQ(com::ModuleLock::Objects(), 4);

    std::vector<DISPID> third_saw;
    // Records the id of each event the third sink is called for.
    third->during = [&] { third_saw.push_back(third->log.back().id); };
    first->during = [&] {
        EXPECT_EQ(point_->Unadvise(c1), S_OK);  // itself: stays alive until it returns
        EXPECT_EQ(point_->Unadvise(c2), S_OK);  // a later sink of this round: not called
    };
    // The first sink removes itself and the second during delivery, so only the first and third
    // are called (2). Both removed sinks are freed once the round ends.
    EXPECT_EQ(source_->events_.Fire(1), 2u);
    EXPECT_EQ(com::ModuleLock::Objects(), 2);  // first and second are gone
    EXPECT_EQ(third_saw, std::vector<DISPID>{1});
    // The third sink removes its own connection while it is being called; its count of 1 is the
    // last sink reached, and it is freed after returning.
    third->during = [&] { point_->Unadvise(c3); };
    EXPECT_EQ(source_->events_.Fire(2), 1u);
    EXPECT_EQ(source_->events_.SinkCount(), 0u);
    EXPECT_EQ(source_->events_.Fire(3), 0u);
}

// A sink added during delivery is not called in the round it joined; it is reached from the next
// Fire on. std::exchange makes only the first event add it.
TEST_F(ConnectionPoints, ASinkMayAdviseDuringAnEventAndIsCalledFromTheNextOne) {
    auto a = com::Make<Sink>(), late = com::Make<Sink>();
    Advise(a.get());
    bool advised = false;
    a->during = [&] {
        if (!std::exchange(advised, true)) Advise(late.get());
    };
    EXPECT_EQ(source_->events_.Fire(1), 1u);
    EXPECT_TRUE(late->log.empty());
    EXPECT_EQ(source_->events_.Fire(2), 2u);
    EXPECT_EQ(late->log.size(), 1u);
    // UnadviseAll drops every connection's reference, so each sink is left with only the test's
    // own.
    source_->events_.UnadviseAll();
    EXPECT_EQ(a->RefCount(), 1u);
    EXPECT_EQ(late->RefCount(), 1u);
}

// The point reports kEvents, returns its container as the source's IConnectionPointContainer base,
// and answers a query for IConnectionPoint with itself.
TEST_F(ConnectionPoints, ThePointBelongsToItsContainer) {
    IID iid{};
    EXPECT_EQ(point_->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, kEvents);
    com::Ptr<IConnectionPointContainer> container;
    ASSERT_EQ(point_->GetConnectionPointContainer(container.put()), S_OK);
    EXPECT_EQ(static_cast<void*>(container.get()),
              static_cast<void*>(static_cast<IConnectionPointContainer*>(source_.get())));
    // The point's count is the container's: holding the point keeps the source.
    EXPECT_EQ(source_->RefCount(), 3u);
    container.reset();
    com::Ptr<IUnknown> same;
    ASSERT_EQ(point_->QueryInterface(IConnectionPoint::iid, reinterpret_cast<void**>(same.put())), S_OK);
    EXPECT_EQ(static_cast<void*>(same.get()), static_cast<void*>(point_.get()));

    com::Ptr<IConnectionPoint> other;
    // FindConnectionPoint leaves the out-pointer null when it refuses.
    EXPECT_EQ(source_->FindConnectionPoint(kOtherEvents, other.put()), CONNECT_E_NOCONNECTION);
    EXPECT_FALSE(other);
}

// The connection enumerator takes a snapshot when it is made, so it still lists a's connection
// after Unadvise, in advise order. Asking for 3 of 2 items gives S_FALSE with fetched set to 2.
TEST_F(ConnectionPoints, EnumeratorsListPointsAndConnections) {
    auto a = com::Make<Sink>(), b = com::Make<Sink>();
    uint32_t ca = Advise(a.get()), cb = Advise(b.get());

    com::Ptr<IEnumConnections> connections;
    ASSERT_EQ(point_->EnumConnections(connections.put()), S_OK);
    point_->Unadvise(ca);  // the enumerator keeps its snapshot
    CONNECTDATA data[3];
    ULONG fetched = 0;
    EXPECT_EQ(connections->Next(3, data, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(data[0].dwCookie, ca);
    EXPECT_EQ(data[1].dwCookie, cb);
    EXPECT_EQ(static_cast<void*>(data[0].pUnk), static_cast<void*>(static_cast<IDispatch*>(a.get())));
    // Each pUnk carries a reference for the caller, so each is released here; a's count returns to
    // 1 once the enumerator is gone too.
    for (ULONG i = 0; i < fetched; ++i) data[i].pUnk->Release();
    connections.reset();
    EXPECT_EQ(a->RefCount(), 1u);

    com::Ptr<IEnumConnectionPoints> points;
    ASSERT_EQ(source_->EnumConnectionPoints(points.put()), S_OK);
    IConnectionPoint* found = nullptr;
    // The container lists its single point; the second Next finds nothing and returns S_FALSE.
    EXPECT_EQ(points->Next(1, &found, nullptr), S_OK);
    EXPECT_EQ(found, point_.get());
    found->Release();
    EXPECT_EQ(points->Next(1, &found, nullptr), S_FALSE);
    point_->Unadvise(cb);
}

}  // namespace
