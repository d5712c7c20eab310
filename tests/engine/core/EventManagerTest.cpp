// Routing of signalled events to the receiver that owns them.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "engine/core/modEventManager.hpp"

using namespace mellix;
using namespace engine;

namespace {

// A receiver that owns a fixed set of events; it answers MyEvents with a
// fresh array every time, as the output does.
class FakeReceiver final : public _IDXCallback {
public:
    // vt picks the element type of the array that get_MyEvents returns; VT_I4 unless given.
    FakeReceiver(std::initializer_list<int32_t> events, VARTYPE vt = VT_I4) : events_(events), vt_(vt) {}
    // Answers any IID with itself, and the fixed AddRef and Release counts mean the fixture member
    // is never freed through reference counting.
    HRESULT QueryInterface(const IID&, void** ppv) override {
        *ppv = this;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const IID&, char16_t**, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, const IID&, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                   uint32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT OnEvent(int32_t) override { return S_OK; }
    // queries lets a test prove a receiver was or was not asked. When fail is set, E_FAIL is
    // returned and no array is made. The vector's lower bound is 1, but pvData is filled from
    // offset 0.
    HRESULT get_MyEvents(SAFEARRAY** out) override {
        ++queries;
        if (fail) return E_FAIL;
        *out = SafeArrayCreateVector(vt_, 1, uint32_t(events_.size()));
        for (size_t i = 0; i < events_.size(); ++i) {
            if (vt_ == VT_I4) static_cast<int32_t*>((*out)->pvData)[i] = events_[i];
            // A VT_I2 receiver stores 16-bit values; the tests expect such an array to own
            // nothing.
            if (vt_ == VT_I2) static_cast<int16_t*>((*out)->pvData)[i] = int16_t(events_[i]);
        }
        return S_OK;
    }
    int queries = 0;
    bool fail = false;

private:
    std::vector<int32_t> events_;
    VARTYPE vt_;
};

class EventManagerTest : public ::testing::Test {
protected:
    // InitCallbacks resets the shared receiver list before each test. TearDown removes every
    // fixture receiver so the list keeps no pointer to a destroyed member.
    void SetUp() override { InitCallbacks(); }
    void TearDown() override {
        for (auto* r : {&a_, &b_, &c_, &shorts_, &broken_}) UnregisterReceiver(r);
    }
    // b_ and c_ both own event 3, so FindCallback(3) shows that the first registered receiver
    // wins.
    FakeReceiver a_{1, 2};
    FakeReceiver b_{3, 4};
    FakeReceiver c_{3};
    FakeReceiver shorts_{{7, 8}, VT_I2};
    FakeReceiver broken_{9};
};

}  // namespace

TEST_F(EventManagerTest, FindsTheFirstReceiverThatOwnsTheEvent) {
    RegisterCallback(&a_);
    RegisterCallback(&b_);
    RegisterCallback(&c_);
    EXPECT_EQ(FindCallback(1), &a_);
    EXPECT_EQ(FindCallback(2), &a_);
    EXPECT_EQ(FindCallback(4), &b_);
    EXPECT_EQ(FindCallback(3), &b_) << "registration order decides";
}

TEST_F(EventManagerTest, UnownedEventFindsNothing) {
    EXPECT_EQ(FindCallback(1), nullptr) << "empty list";
    RegisterCallback(&a_);
    EXPECT_EQ(FindCallback(99), nullptr);
    EXPECT_EQ(FindCallback(0), nullptr);
}

// Event 7 sits in a 16-bit array and event 9 comes from a failed query, so neither finds an owner.
TEST_F(EventManagerTest, ArraysOfTheWrongKindOrFailedQueriesOwnNothing) {
    broken_.fail = true;
    RegisterCallback(&shorts_);
    RegisterCallback(&broken_);
    EXPECT_EQ(FindCallback(7), nullptr);
    EXPECT_EQ(FindCallback(9), nullptr);
}

TEST_F(EventManagerTest, UnregisterEventRemovesItsOwnerOnly) {
    RegisterCallback(&a_);
    RegisterCallback(&b_);
    UnregisterEvent(2);
    EXPECT_EQ(FindCallback(1), nullptr) << "the whole receiver goes, not just the one event";
    EXPECT_EQ(FindCallback(3), &b_);
    UnregisterEvent(1);   // its second event: already gone, ignored
    UnregisterEvent(42);  // owned by nobody, ignored
    EXPECT_EQ(FindCallback(4), &b_);
}

// a_ is registered twice, and one UnregisterReceiver removes both entries. queries is reset after
// removal, so any later lookup that reached a_ would show.
TEST_F(EventManagerTest, UnregisterReceiverRemovesEveryEntryOfIt) {
    RegisterCallback(&a_);
    RegisterCallback(&a_);
    RegisterCallback(&b_);
    UnregisterReceiver(&a_);
    a_.queries = 0;
    EXPECT_EQ(FindCallback(1), nullptr);
    EXPECT_EQ(a_.queries, 0) << "a removed receiver is never asked again";
    EXPECT_EQ(FindCallback(3), &b_);
}

TEST_F(EventManagerTest, NullReceiverIsIgnored) {
    RegisterCallback(nullptr);
    EXPECT_EQ(FindCallback(1), nullptr);
}
