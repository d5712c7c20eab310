// Enumerators over a snapshot taken when they are made: IEnumVARIANT (the
// NewEnum of a collection), IEnumConnections and IEnumConnectionPoints.
// Clones share the snapshot and start at the position of their original.
//
//   *out = com::MakeEnumDispatch(tags_).detach();   // IEnumVARIANT* as IUnknown*
#pragma once

#include <memory>
#include <vector>

#include "mellix/com.h"
#include "platform/com/ComObject.hpp"
#include "platform/com/Guard.hpp"
#include "platform/com/Variant.hpp"

namespace com {

// Policy: how one stored item is handed out (with a reference of the caller's own).
template <class I, class Item, class Stored, class Policy>
class SnapshotEnum final : public Object<SnapshotEnum<I, Item, Stored, Policy>, I> {
public:
    using Items = std::shared_ptr<const std::vector<Stored>>;
    explicit SnapshotEnum(Items items, size_t pos = 0) : items_(std::move(items)), pos_(pos) {}

    HRESULT Next(ULONG count, Item* out, ULONG* fetched) override {
        return Guard([&]() -> HRESULT {
            if (fetched) *fetched = 0;
            if (!out || (!fetched && count != 1)) return E_POINTER;
            ULONG k = 0;
            for (; k < count && pos_ < items_->size(); ++k, ++pos_) Policy::CopyOut(&out[k], (*items_)[pos_]);
            if (fetched) *fetched = k;
            return k == count ? S_OK : S_FALSE;
        });
    }
    HRESULT Skip(ULONG count) override {
        const size_t left = items_->size() - pos_;
        if (count > left) {
            pos_ = items_->size();
            return S_FALSE;
        }
        pos_ += count;
        return S_OK;
    }
    HRESULT Reset() override {
        pos_ = 0;
        return S_OK;
    }
    HRESULT Clone(I** out) override {
        return Guard([&]() -> HRESULT {
            if (!out) return E_POINTER;
            *out = Make<SnapshotEnum>(items_, pos_).detach();
            return S_OK;
        });
    }

private:
    Items items_;
    size_t pos_;
};

namespace detail {
struct VariantPolicy {
    static void CopyOut(VARIANT* out, const Variant& item) {
        VariantInit(out);
        if (FAILED(VariantCopy(out, item.get()))) throw std::bad_alloc();
    }
};
struct ConnectionPolicy {
    static void CopyOut(CONNECTDATA* out, const CONNECTDATA& item) {
        *out = item;
        if (out->pUnk) out->pUnk->AddRef();
    }
};
struct ConnectionPointPolicy {
    static void CopyOut(IConnectionPoint** out, const Ptr<IConnectionPoint>& item) {
        *out = Ptr(item).detach();
    }
};
}  // namespace detail

using EnumVariant = SnapshotEnum<IEnumVARIANT, VARIANT, Variant, detail::VariantPolicy>;
// CONNECTDATA items of the snapshot hold a reference each (held by a Ptr alongside).
using EnumConnectionsOf = SnapshotEnum<IEnumConnections, CONNECTDATA, CONNECTDATA, detail::ConnectionPolicy>;
using EnumConnectionPointsOf = SnapshotEnum<IEnumConnectionPoints, IConnectionPoint*, Ptr<IConnectionPoint>,
                                            detail::ConnectionPointPolicy>;

inline Ptr<IEnumVARIANT> MakeEnumVariant(std::vector<Variant> items) {
    auto e = Make<EnumVariant>(std::make_shared<const std::vector<Variant>>(std::move(items)));
    return Ptr<IEnumVARIANT>(e.get());
}

// A VT_DISPATCH item for each object, in order.
template <class T>
Ptr<IEnumVARIANT> MakeEnumDispatch(const std::vector<Ptr<T>>& objects) {
    std::vector<Variant> items;
    items.reserve(objects.size());
    for (const auto& p : objects) items.push_back(Variant::Dispatch(static_cast<IDispatch*>(p.get())));
    return MakeEnumVariant(std::move(items));
}

}  // namespace com
