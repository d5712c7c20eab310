// The class factory and the counts behind DllCanUnloadNow.
#include <gtest/gtest.h>

#include "Gadget.hpp"
#include "platform/com/ClassFactory.hpp"

namespace {

using namespace mellix;

// The two class IDs differ only in their last byte, so finding kGadget and not kMissing shows the
// lookup compares the whole ID.
constexpr CLSID kGadget{0x11112222, 0x3333, 0x4444, {0x55, 0x55, 0x66, 0x66, 0x77, 0x77, 0x88, 0x88}};
constexpr CLSID kMissing{0x11112222, 0x3333, 0x4444, {0x55, 0x55, 0x66, 0x66, 0x77, 0x77, 0x88, 0x89}};

// Makes a gadget and hands out the requested interface; when that interface is refused, no object
// is expected to stay counted, as the count of 2 below checks.
HRESULT CreateGadget(const IID& riid, void** ppv) {
    auto g = com::Make<test::Gadget>();
    return g->QueryInterface(riid, ppv);
}

// Stands for a creator that runs out of memory; the factory must turn the exception into
// E_OUTOFMEMORY.
HRESULT CreateThrowing(const IID&, void**) { throw std::bad_alloc(); }

const com::CreatableClass kClasses[] = {{kGadget, &CreateGadget}};

// The module counts are shared by all tests, so each test must leave objects and locks at zero for
// the exact counts the next one expects.
TEST(ClassFactory, CreatesObjectsOfItsClass) {
    com::Ptr<IClassFactory> factory;
    ASSERT_EQ(
        com::GetClassObject(kClasses, kGadget, IClassFactory::iid, reinterpret_cast<void**>(factory.put())),
        S_OK);
    EXPECT_EQ(com::CanUnloadNow(), S_FALSE);  // the factory is an object too
    com::Ptr<IDispatch> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, test::_Gadget::iid, reinterpret_cast<void**>(object.put())),
              S_OK);
    // Two objects: the factory and the gadget.
    EXPECT_EQ(com::ModuleLock::Objects(), 2);
    com::Ptr<IUnknown> none;
    EXPECT_EQ(factory->CreateInstance(nullptr, IClassFactory::iid, reinterpret_cast<void**>(none.put())),
              E_NOINTERFACE);
    EXPECT_EQ(com::ModuleLock::Objects(), 2);  // the refused object did not stay
    object.reset();
    factory.reset();
    EXPECT_EQ(com::CanUnloadNow(), S_OK);
}

TEST(ClassFactory, RefusesAggregationUnknownClassesAndNullOut) {
    com::Ptr<IClassFactory> factory;
    ASSERT_EQ(com::GetClassObject(kClasses, kGadget, IUnknown::iid, reinterpret_cast<void**>(factory.put())),
              S_OK);
    // out starts non-null so the test can see it cleared on a refusal.
    void* out = reinterpret_cast<void*>(1);
    // A non-null outer unknown asks for aggregation, which is refused.
    EXPECT_EQ(factory->CreateInstance(factory.get(), IUnknown::iid, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IUnknown::iid, nullptr), E_POINTER);
    EXPECT_EQ(com::GetClassObject(kClasses, kMissing, IClassFactory::iid, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(com::GetClassObject(kClasses, kGadget, IClassFactory::iid, nullptr), E_POINTER);
    factory.reset();
    EXPECT_EQ(com::ModuleLock::Objects(), 0);
}

TEST(ClassFactory, ACreatorThatThrowsReportsAResult) {
    // Created with new and ended with Release rather than delete, as its reference count governs
    // its lifetime.
    com::ClassFactory* factory = new com::ClassFactory(&CreateThrowing);
    void* out = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IUnknown::iid, &out), E_OUTOFMEMORY);
    factory->Release();
}

TEST(ClassFactory, ServerLocksKeepTheModule) {
    auto factory = com::Make<com::ClassFactory>(&CreateGadget);
    // Two server locks keep the module loaded after its only object is gone.
    EXPECT_EQ(factory->LockServer(1), S_OK);
    EXPECT_EQ(factory->LockServer(1), S_OK);
    factory.reset();
    EXPECT_EQ(com::CanUnloadNow(), S_FALSE);
    auto again = com::Make<com::ClassFactory>(&CreateGadget);
    again->LockServer(0);
    again->LockServer(0);
    again->LockServer(0);  // one unlock too many does not go below zero
    again.reset();
    EXPECT_EQ(com::ModuleLock::Locks(), 0);
    EXPECT_EQ(com::CanUnloadNow(), S_OK);
    // A lock and an unlock balance out.
    auto third = com::Make<com::ClassFactory>(&CreateGadget);
    third->LockServer(1);
    third->LockServer(0);
    third.reset();
    EXPECT_EQ(com::CanUnloadNow(), S_OK);
}

TEST(ModuleCount, ObjectsCountUntilReleasedUnlessExcluded) {
    auto a = com::Make<test::Gadget>();
    auto b = com::Make<test::Gadget>();
    EXPECT_EQ(com::ModuleLock::Objects(), 2);
    // Excluding twice takes the object out of the count only once.
    b->ExcludeFromModuleCount();
    b->ExcludeFromModuleCount();
    EXPECT_EQ(com::ModuleLock::Objects(), 1);
    a.reset();
    // b is still alive but excluded, so the module may unload.
    EXPECT_EQ(com::CanUnloadNow(), S_OK);
    b.reset();  // not counted twice on destruction
    EXPECT_EQ(com::ModuleLock::Objects(), 0);
}

// A registry-like owner whose constructor makes a part, and later adds more.
class Owner final : public com::Object<Owner, IClassFactory> {
public:
    // The part is made inside the owner's constructor, so it falls under whatever counting scope
    // is open at that moment.
    Owner() : part_(com::Make<test::Gadget>()) {}
    com::Ptr<test::Gadget> AddPart() {
        auto part = com::Make<test::Gadget>();
        // Parts made later, outside any scope, are excluded by hand when their owner is not
        // counted.
        if (!IsModuleCounted()) part->ExcludeFromModuleCount();
        return part;
    }
    // Stubs that only satisfy IClassFactory.
    HRESULT CreateInstance(IUnknown*, const IID&, void**) override { return E_NOTIMPL; }
    HRESULT LockServer(int32_t) override { return S_OK; }
    com::Ptr<test::Gadget> part_;
};

TEST(ModuleCount, LibraryOwnedObjectsAndTheirPartsAreNotCounted) {
    com::Ptr<Owner> owned;
    {
        // While this scope lives, new objects are library-owned and left out of the module count.
        com::ModuleLock::LibraryOwned scope;
        owned = com::Make<Owner>();
    }
    EXPECT_FALSE(owned->IsModuleCounted());
    EXPECT_FALSE(owned->part_->IsModuleCounted());
    auto later = owned->AddPart();
    EXPECT_EQ(com::CanUnloadNow(), S_OK);

    auto counted = com::Make<Owner>();  // outside the scope: counted, and so are its parts
    // The counted owner and the part its constructor made.
    EXPECT_EQ(com::ModuleLock::Objects(), 2);
    EXPECT_EQ(counted->AddPart()->IsModuleCounted(), true);
    counted.reset();
    later.reset();
    owned.reset();
    EXPECT_EQ(com::ModuleLock::Objects(), 0);
}

TEST(ModuleCount, QueryInterfaceFindsEachInterfaceOnce) {
    auto g = com::Make<test::Gadget>();
    // Each interface must resolve to the same pointer, the _Gadget base, and each returned
    // reference is released again.
    for (const IID* iid : {&IUnknown::iid, &IDispatch::iid, &test::_Gadget::iid}) {
        void* p = nullptr;
        EXPECT_EQ(g->QueryInterface(*iid, &p), S_OK);
        EXPECT_EQ(p, static_cast<void*>(static_cast<test::_Gadget*>(g.get())));
        static_cast<IUnknown*>(p)->Release();
    }
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(g->QueryInterface(IClassFactory::iid, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(g->QueryInterface(IUnknown::iid, nullptr), E_POINTER);
    // After three successful and two failed queries the count is back to 1, so no query leaked a
    // reference.
    EXPECT_EQ(g->RefCount(), 1u);
}

}  // namespace
