// The device list: "default" first, the other ALSA playback PCMs as ALSA
// names them (without duplicates and without ALSA's own "null"), then the
// null and virtual devices.
#pragma once

#include <string>
#include <vector>

#include "platform/dsound/DirectSound.hpp"

namespace dsound {

struct DeviceEntry {
    std::string guid;  // the identifier DirectSoundCreate takes
    std::string name;
    std::string description;
};

std::vector<DeviceEntry> ListDevices();

class DeviceEnum final : public DirectSoundEnum8 {
public:
    explicit DeviceEnum(std::vector<DeviceEntry> devices) : devices_(std::move(devices)) {}

    int32_t GetCount() override { return static_cast<int32_t>(devices_.size()); }
    // Out-of-range indices give empty strings.
    std::string GetGuid(int32_t index) override { return At(index).guid; }
    std::string GetName(int32_t index) override { return At(index).name; }
    std::string GetDescription(int32_t index) override { return At(index).description; }

private:
    const DeviceEntry& At(int32_t index) const;

    const std::vector<DeviceEntry> devices_;
    const DeviceEntry none_{};
};

}  // namespace dsound
