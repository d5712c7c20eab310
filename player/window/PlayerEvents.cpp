/*
 * Bridges the player engine's outgoing event interface to Qt signals. A private Sink implements
 * IDispatch, and Connect advises it on the player's __cPlayer connection point. Each Invoke the
 * engine then makes is forwarded to Deliver, which decodes the arguments by DISPID and emits the
 * matching signal. The sink and the adapter share one link, owner_. The adapter cuts it when it is
 * destroyed, so a sink the engine still holds stops forwarding.
 */
#include "player/window/PlayerEvents.hpp"

#include <atomic>

namespace lyrabox {

using namespace mellix;

// The COM side of the adapter. It lives as long as the engine holds it; the
// adapter detaches itself on Disconnect, after which events go nowhere.
class PlayerEvents::Sink final : public IDispatch {
public:
    explicit Sink(PlayerEvents* owner) : owner_(owner) {}
    void Detach() { owner_ = nullptr; }

    // All three accepted interfaces hand out the same IDispatch pointer, so the engine can query
    // the sink for the event interface itself.
    HRESULT QueryInterface(const IID& riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IUnknown::iid || riid == IDispatch::iid || riid == DIID___cPlayer) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        // The adapter holds the first reference, since refs_ starts at 1. The sink is deleted only
        // when that reference and every one the engine took have been released.
        if (left == 0) delete this;
        return left;
    }
    HRESULT GetTypeInfoCount(uint32_t* pctinfo) override {
        if (pctinfo) *pctinfo = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Names are never resolved, so events only arrive when the caller invokes by DISPID.
    HRESULT GetIDsOfNames(const IID&, char16_t**, uint32_t, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   uint32_t*) override {
        // Once detached, the call is swallowed with success, so an engine that still holds the
        // sink sees no error.
        if (!owner_) return S_OK;
        return owner_->Deliver(id, params);
    }

private:
    std::atomic<ULONG> refs_{1};
    PlayerEvents* owner_;
};

namespace {

// Argument i counted from the first in the event's list; the engine passes
// them by reference, by value is accepted too.
const VARIANT* Arg(const DISPPARAMS* params, uint32_t i, uint32_t count) {
    // The argument count must match exactly; a wrong count yields null, which the readers report
    // as failure. DISPPARAMS stores arguments last-first: with count 2, argument 0 is rgvarg[1]
    // and argument 1 is rgvarg[0].
    if (!params || params->cArgs != count || !params->rgvarg) return nullptr;
    return &params->rgvarg[count - 1 - i];
}

bool ReadLong(const VARIANT* v, int& out) {
    if (!v) return false;
    // Both 32-bit and 16-bit integers are accepted, each by value or by reference. A null
    // reference pointer or any other type gives false and leaves out untouched.
    const VARTYPE base = v->vt & ~VT_BYREF;
    const bool byref = (v->vt & VT_BYREF) != 0;
    if (base == VT_I4) {
        if (byref && !v->plVal) return false;
        out = byref ? *v->plVal : v->lVal;
        return true;
    }
    if (base == VT_I2) {
        if (byref && !v->piVal) return false;
        out = byref ? *v->piVal : v->iVal;
        return true;
    }
    return false;
}

bool ReadString(const VARIANT* v, QString& out) {
    if (!v || (v->vt & ~VT_BYREF) != VT_BSTR) return false;
    BSTR s = nullptr;
    if (v->vt & VT_BYREF) {
        if (!v->pbstrVal) return false;
        s = *v->pbstrVal;
    } else {
        s = v->bstrVal;
    }
    // The length comes from the BSTR's own length prefix rather than a terminator, so embedded
    // NULs are kept.
    out = QString::fromUtf16(s, static_cast<qsizetype>(SysStringLen(s)));
    return true;
}

}  // namespace

PlayerEvents::PlayerEvents(QObject* parent) : QObject(parent), sink_(new Sink(this)) {}

// The order is unadvise, then detach, then drop the adapter's reference. The sink may outlive this
// object while the engine holds it, and by then it must no longer call back into it.
PlayerEvents::~PlayerEvents() {
    Disconnect();
    sink_->Detach();
    sink_->Release();
}

HRESULT PlayerEvents::Connect(IUnknown* player) {
    // A second Connect first drops the previous connection, so at most one point is advised at a
    // time.
    Disconnect();
    if (!player) return E_POINTER;
    IConnectionPointContainer* container = nullptr;
    HRESULT hr = player->QueryInterface(IConnectionPointContainer::iid, reinterpret_cast<void**>(&container));
    if (FAILED(hr)) return hr;
    hr = container->FindConnectionPoint(DIID___cPlayer, &point_);
    // The container is needed only to find the point, so it is released whether or not that
    // succeeded.
    container->Release();
    if (FAILED(hr)) {
        point_ = nullptr;
        return hr;
    }
    hr = point_->Advise(static_cast<IDispatch*>(sink_), &cookie_);
    // On failure the point is released and the cookie cleared, which leaves IsConnected false.
    if (FAILED(hr)) {
        point_->Release();
        point_ = nullptr;
        cookie_ = 0;
    }
    return hr;
}

void PlayerEvents::Disconnect() {
    if (!point_) return;
    point_->Unadvise(cookie_);
    point_->Release();
    point_ = nullptr;
    cookie_ = 0;
}

HRESULT PlayerEvents::Deliver(DISPID id, const DISPPARAMS* params) {
    // A slot must not throw into the engine; the window's handlers guard
    // themselves, so anything reaching here is reported as an exception.
    try {
        int n = 0;
        QString a, b;
        switch (id) {
            case DISPID_Time:
                // A missing or non-integer argument is answered with DISP_E_TYPEMISMATCH, and no
                // signal is emitted.
                if (!ReadLong(Arg(params, 0, 1), n)) return DISP_E_TYPEMISMATCH;
                emit Time(n);
                return S_OK;
            case DISPID_position:
                if (!ReadLong(Arg(params, 0, 1), n)) return DISP_E_TYPEMISMATCH;
                emit position(n);
                return S_OK;
            case DISPID_Play:
                emit Play();
                return S_OK;
            case DISPID_Done:
                emit Done();
                return S_OK;
            case DISPID_Paused:
                emit Paused();
                return S_OK;
            case DISPID_Stoped:
                emit Stoped();
                return S_OK;
            case DISPID_Error:
                if (!ReadLong(Arg(params, 0, 2), n) || !ReadString(Arg(params, 1, 2), a))
                    return DISP_E_TYPEMISMATCH;
                emit Error(n, a);
                return S_OK;
            case DISPID_Tags:
                if (!ReadString(Arg(params, 0, 2), a) || !ReadString(Arg(params, 1, 2), b))
                    return DISP_E_TYPEMISMATCH;
                emit Tags(a, b);
                return S_OK;
            // Unknown DISPIDs are refused rather than ignored, so the engine can tell they were
            // not handled.
            default:
                return DISP_E_MEMBERNOTFOUND;
        }
    } catch (...) {
        return DISP_E_EXCEPTION;
    }
}

}  // namespace lyrabox
