// A ready-made receiver of cPlayer's events for C++ hosts.
//
//   struct MyEvents : mellix::PlayerEvents {
//       void OnTime(int32_t sec) override { ... }
//       void OnError(int32_t num, const char* text) override { ... }
//   };
//   MyEvents events;
//   events.Advise(player);      // player: any interface of a cPlayer
//   ...                         // events arrive on the thread that raises them
//   events.Unadvise();          // also done by the destructor
//
// The receiver belongs to the host (a member or a local): its reference
// count only tracks the connection and never deletes it, so it must outlive
// its connection, which the destructor guarantees by disconnecting. Strings
// reach the handlers as UTF-8 that is valid only during the call. Handlers
// must not throw; an exception is caught and reported to the player as E_FAIL.
#pragma once

#ifndef __cplusplus
#include "mellix/mellix.h"  // the sink helper below is for C++; C hosts write their own IDispatch
#else

#include <atomic>
#include <cstdlib>
#include <string>

#include "mellix/mellix.h"

namespace mellix {

class PlayerEvents : public IDispatch {
public:
    PlayerEvents() = default;
    PlayerEvents(const PlayerEvents&) = delete;
    PlayerEvents& operator=(const PlayerEvents&) = delete;
    virtual ~PlayerEvents() { Unadvise(); }

    // ---- the events of __cPlayer, in dispatch id order -------------------------
    virtual void OnTime(int32_t /*sec*/) {}
    virtual void OnPosition(int32_t /*ms*/) {}
    virtual void OnPlay() {}
    virtual void OnDone() {}
    virtual void OnPaused() {}
    virtual void OnStoped() {}
    virtual void OnError(int32_t /*num*/, const char* /*utf8text*/) {}
    virtual void OnTags(const char* /*name*/, const char* /*value*/) {}

    // Connects to the player's __cPlayer events (disconnecting any earlier
    // connection first). Fails with the player's own result when it has no
    // such connection point.
    HRESULT Advise(IUnknown* player) {
        Unadvise();
        if (!player) return E_POINTER;
        IConnectionPointContainer* container = nullptr;
        HRESULT hr =
            player->QueryInterface(IConnectionPointContainer::iid, reinterpret_cast<void**>(&container));
        if (FAILED(hr) || !container) return FAILED(hr) ? hr : E_NOINTERFACE;
        IConnectionPoint* point = nullptr;
        hr = container->FindConnectionPoint(DIID___cPlayer, &point);
        container->Release();
        if (FAILED(hr) || !point) return FAILED(hr) ? hr : E_NOINTERFACE;
        uint32_t cookie = 0;
        hr = point->Advise(static_cast<IDispatch*>(this), &cookie);
        if (FAILED(hr)) {
            point->Release();
            return hr;
        }
        point_ = point;
        cookie_ = cookie;
        return S_OK;
    }

    // Disconnects; S_OK also when not connected.
    HRESULT Unadvise() {
        IConnectionPoint* point = point_;
        if (!point) return S_OK;
        point_ = nullptr;
        HRESULT hr = point->Unadvise(cookie_);
        cookie_ = 0;
        point->Release();
        return hr;
    }

    bool IsAdvised() const { return point_ != nullptr; }

    // ---- IUnknown ---------------------------------------------------------------------
    HRESULT QueryInterface(const IID& riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IUnknown::iid && riid != IDispatch::iid && riid != DIID___cPlayer) return E_NOINTERFACE;
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1) + 1; }
    ULONG Release() override { return refs_.fetch_sub(1) - 1; }

    // ---- IDispatch ----------------------------------------------------------------------
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT GetIDsOfNames(const IID&, char16_t** names, uint32_t count, LCID, DISPID* ids) override {
        static const char* const kNames[] = {"Time",   "position", "Play",  "Done",
                                             "Paused", "Stoped",   "Error", "Tags"};
        if (!names || !ids || count == 0) return E_INVALIDARG;
        HRESULT hr = S_OK;
        for (uint32_t i = 0; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            for (DISPID id = 1; i == 0 && names[0] && id <= 8; ++id)
                if (SameName(kNames[id - 1], names[0])) ids[0] = id;
            if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   uint32_t* argErr) override {
        if (result) VariantInit(result);
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        if (!params) params = &none;
        try {
            return Dispatch(id, *params, argErr);
        } catch (...) {
            return E_FAIL;
        }
    }

private:
    static bool SameName(const char* ascii, const char16_t* name) { return detail::SameName(ascii, name); }

    // Argument i in the order the event declares it; by reference or by value.
    static const VARIANT& ArgAt(const DISPPARAMS& p, uint32_t i) {
        const VARIANT& v = p.rgvarg[p.cArgs - 1 - i];
        return v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal ? *v.pvarVal : v;
    }
    static bool ArgInt(const DISPPARAMS& p, uint32_t i, int32_t* out) {
        const VARIANT& v = ArgAt(p, i);
        switch (v.vt) {
            case VT_I4:
                *out = v.lVal;
                return true;
            case VT_I2:
                *out = v.iVal;
                return true;
            case VT_BYREF | VT_I4:
                if (!v.plVal) return false;
                *out = *v.plVal;
                return true;
            case VT_BYREF | VT_I2:
                if (!v.piVal) return false;
                *out = *v.piVal;
                return true;
            default:
                return false;
        }
    }
    static bool ArgText(const DISPPARAMS& p, uint32_t i, std::string* out) {
        const VARIANT& v = ArgAt(p, i);
        BSTR s;
        if (v.vt == VT_BSTR)
            s = v.bstrVal;
        else if (v.vt == (VT_BYREF | VT_BSTR) && v.pbstrVal)
            s = *v.pbstrVal;
        else if (v.vt == VT_EMPTY)
            s = nullptr;
        else
            return false;
        char* text = Utf8FromBstr(s);
        if (!text) return false;
        out->assign(text);
        std::free(text);
        return true;
    }

    HRESULT Dispatch(DISPID id, const DISPPARAMS& p, uint32_t* argErr) {
        static const uint32_t kArgCounts[] = {1, 1, 0, 0, 0, 0, 2, 2};
        if (id < DISPID_Time || id > DISPID_Tags) return DISP_E_MEMBERNOTFOUND;
        if (p.cArgs != kArgCounts[id - 1]) return DISP_E_BADPARAMCOUNT;
        if (p.cArgs && !p.rgvarg) return E_INVALIDARG;
        auto mismatch = [&](uint32_t i) {
            if (argErr) *argErr = p.cArgs - 1 - i;
            return DISP_E_TYPEMISMATCH;
        };
        int32_t n = 0;
        std::string a, b;
        switch (id) {
            case DISPID_Time:
                if (!ArgInt(p, 0, &n)) return mismatch(0);
                OnTime(n);
                break;
            case DISPID_position:
                if (!ArgInt(p, 0, &n)) return mismatch(0);
                OnPosition(n);
                break;
            case DISPID_Play:
                OnPlay();
                break;
            case DISPID_Done:
                OnDone();
                break;
            case DISPID_Paused:
                OnPaused();
                break;
            case DISPID_Stoped:
                OnStoped();
                break;
            case DISPID_Error:
                if (!ArgInt(p, 0, &n)) return mismatch(0);
                if (!ArgText(p, 1, &a)) return mismatch(1);
                OnError(n, a.c_str());
                break;
            case DISPID_Tags:
                if (!ArgText(p, 0, &a)) return mismatch(0);
                if (!ArgText(p, 1, &b)) return mismatch(1);
                OnTags(a.c_str(), b.c_str());
                break;
        }
        return S_OK;
    }

    IConnectionPoint* point_ = nullptr;
    uint32_t cookie_ = 0;
    std::atomic<ULONG> refs_{0};
};

}  // namespace mellix

#endif  // __cplusplus
