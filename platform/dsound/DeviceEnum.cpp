/*
 * Builds the list of playback devices. "default" comes first, then every PCM name from ALSA's
 * hints. Input-only names, "null" and names already listed are skipped. The fixed "null" and
 * "virtual" entries come last. At reads the list with 1-based indexes.
 */
#include "platform/dsound/DeviceEnum.hpp"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "platform/dsound/AlsaPcm.hpp"

namespace dsound {

namespace {

// Frees the malloc'd string from snd_device_name_get_hint; a missing hint reads as empty.
struct HintText {
    char* text;
    explicit HintText(char* t) : text(t) {}
    ~HintText() { std::free(text); }
    std::string str() const { return text != nullptr ? text : ""; }
};

struct HintsFree {
    void operator()(void** hints) const { snd_device_name_free_hint(hints); }
};

// ALSA descriptions are several lines ("HDA Intel PCH\nALC892 Analog"); one line reads better.
std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

void AddAlsaDevices(std::vector<DeviceEntry>* devices) {
    alsa::QuietErrors();
    void** raw = nullptr;
    // If the hint query fails, the list keeps only its fixed entries.
    if (snd_device_name_hint(-1, "pcm", &raw) < 0 || raw == nullptr) return;
    std::unique_ptr<void*, HintsFree> hints(raw);
    // The hint array ends at a null pointer.
    for (void** hint = raw; *hint != nullptr; ++hint) {
        const HintText name(snd_device_name_get_hint(*hint, "NAME"));
        const HintText desc(snd_device_name_get_hint(*hint, "DESC"));
        const HintText ioid(snd_device_name_get_hint(*hint, "IOID"));
        const std::string id = name.str();
        // A missing IOID means the PCM does both directions, so only "Input" is skipped.
        if (id.empty() || id == "null" || ioid.str() == "Input") continue;
        const bool seen = std::any_of(devices->begin(), devices->end(),
                                      [&](const DeviceEntry& entry) { return entry.guid == id; });
        if (seen) {
            // ALSA's own description of "default" replaces the placeholder; front() is that entry
            // because ListDevices puts it first.
            if (id == "default" && desc.text != nullptr) devices->front().description = OneLine(desc.str());
            continue;
        }
        devices->push_back({id, id, OneLine(desc.str())});
    }
}

}  // namespace

std::vector<DeviceEntry> ListDevices() {
    std::vector<DeviceEntry> devices;
    devices.push_back({"default", "default", "Default ALSA output"});
    AddAlsaDevices(&devices);
    devices.push_back({"null", "null", "No sound card: playback keeps time with the clock"});
    devices.push_back({"virtual", "virtual", "Virtual device: driven by its host, captures what plays"});
    return devices;
}

// Index 0, negatives and indexes past the end all return none_.
const DeviceEntry& DeviceEnum::At(int32_t index) const {
    if (index < 1 || static_cast<size_t>(index) > devices_.size()) return none_;
    return devices_[static_cast<size_t>(index - 1)];
}

}  // namespace dsound
