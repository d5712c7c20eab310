// Reference counting and QueryInterface, written once for every class.
//
//   class StreamTag final : public com::Object<StreamTag, _StreamTag> { ... };
//   auto tag = com::Make<StreamTag>();          // com::Ptr<StreamTag>, count 1
//
// The first listed interface is the default one: IDispatch and IUnknown
// resolve to it. A class that defines
//   static const com::DispatchTable& Dispatch();
// gets IDispatch (GetIDsOfNames/Invoke) served from that table; see Dispatch.hpp.
// A class may answer further identifiers with
//   void* QueryExtra(const IID& riid);   // an interface pointer or null, not yet AddRef'd
// Counts are atomic; the object deletes itself when the last reference goes.
// Every live object keeps the module loaded (DllCanUnloadNow) unless it
// belongs to the library itself: made inside a ModuleLock::LibraryOwned scope
// or excluded with ExcludeFromModuleCount. A library-owned container passes
// that on to what it creates later:
//   auto tag = com::Make<StreamTag>();
//   if (!IsModuleCounted()) tag->ExcludeFromModuleCount();
#pragma once

#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

#include "mellix/com.h"
#include "platform/com/ComPtr.hpp"
#include "platform/com/Dispatch.hpp"
#include "platform/com/ModuleLock.hpp"

namespace com {

using namespace mellix;

namespace detail {
// Does interface I (or one of its bases) carry the identifier riid?
template <class I>
bool Implements(const IID& riid) {
    if (riid == I::iid) return true;
    if constexpr (std::is_same_v<I, IUnknown>) {
        return false;
    } else if constexpr (std::is_base_of_v<IDispatch, I> && !std::is_same_v<I, IDispatch>) {
        return riid == IDispatch::iid || riid == IUnknown::iid;
    } else {
        return riid == IUnknown::iid;
    }
}
}  // namespace detail

template <class Derived, class Default, class... Others>
class Object : public Default, public Others... {
public:
    HRESULT QueryInterface(const IID& riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IUnknown::iid || riid == IDispatch::iid) {
            if (riid == IDispatch::iid && !std::is_base_of_v<IDispatch, Default>) return E_NOINTERFACE;
            *ppv = static_cast<Default*>(this);
        } else if (detail::Implements<Default>(riid)) {
            *ppv = static_cast<Default*>(this);
        } else {
            ((!*ppv && detail::Implements<Others>(riid) ? (*ppv = static_cast<Others*>(this), 0) : 0), ...);
        }
        if (!*ppv) {
            if constexpr (requires(Derived & d) { d.QueryExtra(riid); })
                *ppv = static_cast<Derived*>(this)->QueryExtra(riid);
        }
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
        ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete static_cast<Derived*>(this);
        return left;
    }

    // IDispatch, served from Derived::Dispatch() when the class has a table.
    HRESULT GetTypeInfoCount(uint32_t* pctinfo) {
        if (!pctinfo) return E_POINTER;
        *pctinfo = 0;  // no type library: names are resolved by GetIDsOfNames
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo** pp) {
        if (pp) *pp = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT GetIDsOfNames(const IID&, char16_t** names, uint32_t count, LCID, DISPID* ids) {
        if constexpr (requires { Derived::Dispatch(); })
            return DispatchNames(Derived::Dispatch(), names, count, ids);
        else
            return DispatchNames(DispatchTable::Empty(), names, count, ids);
    }
    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, uint32_t* argErr) {
        if constexpr (requires { Derived::Dispatch(); } && std::is_base_of_v<IDispatch, Default>) {
            IDispatch* self = static_cast<Default*>(this);
            return DispatchInvoke(Derived::Dispatch(), self, id, flags, params, result, excep, argErr);
        } else {
            if (result) VariantInit(result);
            return DISP_E_MEMBERNOTFOUND;
        }
    }

    // For objects that live as long as the library: they no longer keep
    // DllCanUnloadNow from answering S_OK. Idempotent.
    void ExcludeFromModuleCount() {
        if (!counted_.exchange(false)) return;
        ModuleLock::ObjectDestroyed();
    }

    // False for an object that belongs to the library itself.
    bool IsModuleCounted() const { return counted_.load(); }

    // The current count, for tests and diagnostics only.
    ULONG RefCount() const { return refs_.load(); }

protected:
    Object() : counted_(!ModuleLock::CreatingLibraryOwned()) {
        if (counted_.load()) ModuleLock::ObjectCreated();
    }
    virtual ~Object() {
        if (counted_.load()) ModuleLock::ObjectDestroyed();
    }

private:
    std::atomic<ULONG> refs_{1};
    std::atomic<bool> counted_;
};

// Creates an object with a reference count of 1 and adopts that reference.
template <class T, class... Args>
Ptr<T> Make(Args&&... args) {
    return Ptr<T>::Adopt(new T(std::forward<Args>(args)...));
}

}  // namespace com
