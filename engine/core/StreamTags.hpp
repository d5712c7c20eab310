// The tag list every decoder exposes: ordered, names may repeat.
#pragma once

#include <string>
#include <vector>

#include "mellix/mellix.h"
#include "platform/com/ComObject.hpp"

namespace engine {

using namespace mellix;

// One name/value pair; SetTag overwrites both.
class StreamTag final : public com::Object<StreamTag, _StreamTag> {
public:
    void SetTag(std::string name, std::string value);  // UTF-8
    const std::string& Name() const { return name_; }
    const std::string& Value() const { return value_; }

    HRESULT get_TagName(BSTR* out) override;
    HRESULT get_TagValue(BSTR* out) override;
    static const com::DispatchTable& Dispatch();

private:
    // UTF-8, unchanged from what SetTag received.
    std::string name_, value_;
};

// The list owns its tags through counted pointers; At is 0-based and unchecked, while TagItem is
// 1-based and checked.
class StreamTags final : public com::Object<StreamTags, _StreamTags> {
public:
    void AddTag(std::string name, std::string value);  // UTF-8
    void ClearTags();
    size_t Count() const { return tags_.size(); }
    const StreamTag& At(size_t i) const { return *tags_[i]; }  // 0-based

    HRESULT get_TagCount(int32_t* out) override;
    HRESULT get_TagItem(int32_t index, _StreamTag** out) override;
    HRESULT NewEnum(IUnknown** out) override;
    static const com::DispatchTable& Dispatch();

private:
    // Insertion order is the order hosts see; duplicate names stay.
    std::vector<com::Ptr<StreamTag>> tags_;
};

}  // namespace engine
