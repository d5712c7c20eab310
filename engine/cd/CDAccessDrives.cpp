/*
 * Builds and keeps the drive list that the pass-through and CD-ROM request backends share.
 * ScanDrives opens each listed drive with the requested access and keeps only those that accept
 * the CD-ROM capability request. Their handles stay open until DeInitMe clears the list. Selection
 * is an index into that list, and SelectedHandle gives null for any index outside it, including
 * the unset -1.
 */
#include "engine/cd/CDAccessDrives.hpp"

#include <linux/cdrom.h>

namespace engine {

void CDAccessDrives::ScanDrives(cdimage::DriveAccess access) {
    // A rescan drops every earlier handle and the selection, so the caller must select again.
    devices_.clear();
    selected_ = -1;
    for (const DriveEntry& drive : source_.list()) {
        auto handle = source_.open(drive, access);
        // A node that does not know the CD-ROM requests is no CD-ROM drive.
        if (!handle || handle->Ioctl(CDROM_GET_CAPABILITY, nullptr) < 0) continue;
        devices_.push_back({drive, std::move(handle), {}});
    }
}

int32_t CDAccessDrives::DeInitMe() {
    if (initialised_) {
        devices_.clear();
        selected_ = -1;
        initialised_ = false;
    }
    return 0;
}

STREAM_ERR CDAccessDrives::SelectDevice(int32_t index) {
    if (index < 0 || index >= DeviceCount()) return STREAM_OUT_OF_RANGE;
    selected_ = index;
    return STREAM_OK;
}

std::string CDAccessDrives::DeviceChar(int32_t index) {
    if (index < 0 || index >= DeviceCount()) return {};
    return std::string(1, devices_[size_t(index)].drive.letter);
}

std::string CDAccessDrives::DeviceName(int32_t index) {
    if (index < 0 || index >= DeviceCount()) return {};
    return devices_[size_t(index)].vendor_product_revision;
}

std::string CDAccessDrives::DevicePath(int32_t index) {
    if (index < 0 || index >= DeviceCount()) return {};
    return devices_[size_t(index)].drive.path;
}

cdimage::CdDevice* CDAccessDrives::SelectedHandle() const {
    if (selected_ < 0 || selected_ >= int32_t(devices_.size())) return nullptr;
    return devices_[size_t(selected_)].handle.get();
}

}  // namespace engine
