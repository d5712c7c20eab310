/*
 * Implements the tag list as an ordered vector of tag objects; names and values are kept as UTF-8
 * and turned into fresh BSTRs on each read.
 */
#include "engine/core/StreamTags.hpp"

#include "engine/core/BstrText.hpp"
#include "platform/com/Enumerators.hpp"

namespace engine {

void StreamTag::SetTag(std::string name, std::string value) {
    name_ = std::move(name);
    value_ = std::move(value);
}

HRESULT StreamTag::get_TagName(BSTR* out) { return ReturnBstr(name_, out); }
HRESULT StreamTag::get_TagValue(BSTR* out) { return ReturnBstr(value_, out); }

void StreamTags::AddTag(std::string name, std::string value) {
    auto tag = com::Make<StreamTag>();
    // A tag follows its list: if the list does not count toward the module, neither does the tag.
    if (!IsModuleCounted()) tag->ExcludeFromModuleCount();  // owned as its list is
    tag->SetTag(std::move(name), std::move(value));
    tags_.push_back(std::move(tag));
}

void StreamTags::ClearTags() {
    while (!tags_.empty()) tags_.pop_back();  // last to first
}

HRESULT StreamTags::get_TagCount(int32_t* out) {
    if (!out) return E_POINTER;
    *out = static_cast<int32_t>(tags_.size());
    return S_OK;
}

HRESULT StreamTags::get_TagItem(int32_t index, _StreamTag** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Index is 1-based: with three tags, 1..3 map to tags_[0..2]; 0 or 4 give DISP_E_BADINDEX with
    // *out left null.
    if (index < 1 || static_cast<size_t>(index) > tags_.size()) return DISP_E_BADINDEX;
    *out = com::Ptr<_StreamTag>(tags_[static_cast<size_t>(index) - 1].get()).detach();
    return S_OK;
}

HRESULT StreamTags::NewEnum(IUnknown** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    try {
        *out = com::MakeEnumDispatch(tags_).detach();
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace engine

namespace engine {

const com::DispatchTable& StreamTag::Dispatch() {
    static const com::DispatchTable table{{
        com::Get<&_StreamTag::get_TagName>("TagName", 1),
        com::Get<&_StreamTag::get_TagValue>("TagValue", 2),
    }, "Mellix.StreamTag"};
    return table;
}

const com::DispatchTable& StreamTags::Dispatch() {
    static const com::DispatchTable table{{
        com::Get<&_StreamTags::get_TagCount>("TagCount", 1),
        com::Get<&_StreamTags::get_TagItem>("TagItem", 2),
        com::Method<&_StreamTags::NewEnum>("_NewEnum", DISPID_NEWENUM),
    }, "Mellix.StreamTags"};
    return table;
}

}  // namespace engine
