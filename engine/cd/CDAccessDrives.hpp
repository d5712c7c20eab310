// The device list the pass-through and CD-ROM request backends share: the
// drives of the drive list that open with the backend's access and answer
// as CD-ROM drives, each kept open while the backend is initialised.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/cd/ICDAccess.hpp"
#include "engine/cd/modDevIoCtl.hpp"

namespace engine {

// Where a backend finds its drives; tests put recorded drives here.
struct DriveSource {
    std::function<std::vector<DriveEntry>()> list = ListDrives;
    std::function<std::unique_ptr<cdimage::CdDevice>(const DriveEntry&, cdimage::DriveAccess)> open =
        OpenDrive;
};

struct CDDevice {
    DriveEntry drive;
    std::unique_ptr<cdimage::CdDevice> handle;
    std::string vendor_product_revision;
};

class CDAccessDrives : public ICDAccess {
public:
    int32_t DeInitMe() override;
    STREAM_ERR SelectDevice(int32_t index) override;
    std::string DeviceChar(int32_t index) override;
    std::string DeviceName(int32_t index) override;
    std::string DevicePath(int32_t index) override;
    int32_t DeviceCount() override { return int32_t(devices_.size()); }

protected:
    explicit CDAccessDrives(DriveSource source) : source_(std::move(source)) {}
    // Opens every drive of the list that answers as a CD-ROM drive.
    void ScanDrives(cdimage::DriveAccess access);
    cdimage::CdDevice* SelectedHandle() const;
    bool Usable() const { return initialised_ && SelectedHandle(); }

    DriveSource source_;
    std::vector<CDDevice> devices_;
    int32_t selected_ = -1;
    bool initialised_ = false;
};

}  // namespace engine
