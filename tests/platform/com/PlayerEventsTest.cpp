// The host-side receiver of cPlayer's events (mellix/events.h) against a
// source built on com::ConnectionPoint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mellix/events.h"
#include "platform/com/ComObject.hpp"
#include "platform/com/ConnectionPoint.hpp"
#include "platform/com/Variant.hpp"

namespace {

using namespace mellix;

// A container with a single connection point, events_, for DIID___cPlayer; both container methods
// hand that one-element list to the com helpers. events_ is public so tests can call Fire on it
// directly.
class Player final : public com::Object<Player, IConnectionPointContainer> {
public:
    HRESULT FindConnectionPoint(const IID& riid, IConnectionPoint** out) override {
        return com::FindConnectionPoint(riid, out, {&events_});
    }
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override {
        return com::EnumConnectionPoints(out, {&events_});
    }
    com::ConnectionPoint events_{this, DIID___cPlayer};
};

// A container that never has a connection point, so Advise gets CONNECT_E_NOCONNECTION from it.
class NoEvents final : public com::Object<NoEvents, IConnectionPointContainer> {
public:
    HRESULT FindConnectionPoint(const IID&, IConnectionPoint** out) override {
        *out = nullptr;
        return CONNECT_E_NOCONNECTION;
    }
    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
};

// An object with no IConnectionPointContainer, so Advise on it gets E_NOINTERFACE.
class NotAContainer final : public com::Object<NotAContainer, IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown*, const IID&, void**) override { return E_NOTIMPL; }
    HRESULT LockServer(int32_t) override { return S_OK; }
};

// Records each event as text in the order it arrives, so a test can compare the whole sequence at
// once.
struct Log : PlayerEvents {
    std::vector<std::string> seen;
    void OnTime(int32_t sec) override { seen.push_back("Time " + std::to_string(sec)); }
    void OnPosition(int32_t ms) override { seen.push_back("position " + std::to_string(ms)); }
    void OnPlay() override { seen.push_back("Play"); }
    void OnDone() override { seen.push_back("Done"); }
    void OnPaused() override { seen.push_back("Paused"); }
    void OnStoped() override { seen.push_back("Stoped"); }
    void OnError(int32_t num, const char* text) override {
        seen.push_back("Error " + std::to_string(num) + " " + text);
    }
    void OnTags(const char* name, const char* value) override {
        seen.push_back(std::string("Tags ") + name + "=" + value);
    }
};

TEST(PlayerEvents, EveryEventReachesItsHandler) {
    auto player = com::Make<Player>();
    {
        Log log;
        ASSERT_EQ(log.Advise(player.get()), S_OK);
        EXPECT_TRUE(log.IsAdvised());
        int32_t sec = 2, ms = 2500, num = 4;
        com::Bstr text("Format not support."), name("artist"), value("Bj\xC3\xB6rk");
        auto& e = player->events_;
        e.Fire(DISPID_Time, com::ByRef(sec));
        e.Fire(DISPID_position, com::ByRef(ms));
        e.Fire(DISPID_Play);
        e.Fire(DISPID_Paused);
        e.Fire(DISPID_Stoped);
        e.Fire(DISPID_Done);
        e.Fire(DISPID_Error, com::ByRef(num), com::ByRef(text));
        e.Fire(DISPID_Tags, com::ByRef(name), com::ByRef(value));
        // Plain values are understood too.
        e.Fire(DISPID_Time, com::Variant::I4(3).detach());
        e.Fire(DISPID_position, com::Variant::I2(7).detach());
        EXPECT_EQ(log.seen, (std::vector<std::string>{"Time 2", "position 2500", "Play", "Paused", "Stoped",
                                                      "Done", "Error 4 Format not support.",
                                                      "Tags artist=Bj\xC3\xB6rk", "Time 3", "position 7"}));
        // Two references: the test's own holder plus the one the receiver's connection holds.
        EXPECT_EQ(player->RefCount(), 2u);  // the receiver holds the connection point
    }
    // The receiver disconnected when it went away.
    EXPECT_EQ(player->events_.SinkCount(), 0u);
    // Leaving the block destroyed the receiver, which removed its sink and released that
    // reference.
    EXPECT_EQ(player->RefCount(), 1u);
}

// Calls Invoke on the receiver directly, with no source, to check that bad calls fail before any
// handler runs.
TEST(PlayerEvents, MalformedCallsAreRefusedWithoutReachingHandlers) {
    Log log;
    IDispatch* sink = &log;
    com::Variant text = com::Variant::Str("x"), number = com::Variant::I4(1);
    const struct {
        const char* label;
        DISPID id;
        // Arguments are in DISPPARAMS order, last argument first. These are shallow copies of text
        // and number, which own the data and outlive the loop.
        std::vector<VARIANT> reversed;
        HRESULT hr;
    } cases[] = {
        {"unknown id", 9, {}, DISP_E_MEMBERNOTFOUND},
        {"missing argument", DISPID_Time, {}, DISP_E_BADPARAMCOUNT},
        {"extra argument", DISPID_Play, {*number.get()}, DISP_E_BADPARAMCOUNT},
        {"string for a number", DISPID_Time, {*text.get()}, DISP_E_TYPEMISMATCH},
        {"number for a string", DISPID_Error, {*number.get(), *number.get()}, DISP_E_TYPEMISMATCH},
    };
    for (auto c : cases) {
        // Positional arguments only: rgdispidNamedArgs is null and cNamedArgs is 0.
        DISPPARAMS params{c.reversed.data(), nullptr, uint32_t(c.reversed.size()), 0};
        EXPECT_EQ(sink->Invoke(c.id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), c.hr)
            << c.label;
    }
    EXPECT_TRUE(log.seen.empty());

    std::u16string error = u"ERROR", nope = u"Nope";
    char16_t* names[] = {error.data()};
    DISPID id = 0;
    // Name lookup ignores case: "ERROR" resolves to DISPID_Error.
    EXPECT_EQ(sink->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, DISPID_Error);
    names[0] = nope.data();
    EXPECT_EQ(sink->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
}

TEST(PlayerEvents, AdviseNeedsTheEventConnectionPoint) {
    Log log;
    auto none = com::Make<NoEvents>();
    auto plain = com::Make<NotAContainer>();
    EXPECT_EQ(log.Advise(none.get()), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(log.Advise(plain.get()), E_NOINTERFACE);
    // None of these failures leaves a connection, and Unadvise with no connection still returns
    // S_OK.
    EXPECT_EQ(log.Advise(nullptr), E_POINTER);
    EXPECT_FALSE(log.IsAdvised());
    EXPECT_EQ(log.Unadvise(), S_OK);

    // Advising again moves the connection.
    auto first = com::Make<Player>(), second = com::Make<Player>();
    ASSERT_EQ(log.Advise(first.get()), S_OK);
    // A second Advise drops the sink from first and attaches it to second.
    ASSERT_EQ(log.Advise(second.get()), S_OK);
    EXPECT_EQ(first->events_.SinkCount(), 0u);
    EXPECT_EQ(second->events_.SinkCount(), 1u);
    EXPECT_EQ(log.Unadvise(), S_OK);
    EXPECT_EQ(second->events_.SinkCount(), 0u);
}

}  // namespace
