// ASPI: the SCSI command blocks wrapped in ASPI request blocks and passed to
// the ASPI layer, devices addressed by host adapter, target and unit.
#pragma once

#include <vector>

#include "engine/cd/AspiLibrary.hpp"
#include "engine/cd/ICDAccess.hpp"
#include "engine/cd/modCDAccess.hpp"

namespace engine {

struct AspiDevice {
    uint8_t adapter = 0, target = 0, lun = 0;
    std::string vendor_product_revision;
};

class CDAccessASPI final : public ICDAccess {
public:
    explicit CDAccessASPI(AspiLoader loader = LoadAspiLibrary) : loader_(std::move(loader)) {}
    ~CDAccessASPI() override { DeInitMe(); }

    STREAM_ERR InitMe() override;
    int32_t DeInitMe() override;
    STREAM_ERR SelectDevice(int32_t index) override;
    std::string DeviceChar(int32_t index) override;
    std::string DeviceName(int32_t index) override;
    std::string DevicePath(int32_t index) override;
    int32_t DeviceCount() override { return int32_t(devices_.size()); }
    STREAM_ERR GetTOC(com::Ptr<CDTOC>* toc) override;
    STREAM_ERR ReadSectorsRAW(int32_t lba, int32_t sectors, void* ptr) override;
    STREAM_ERR OpenCD() override;
    STREAM_ERR CloseCD() override;
    bool IsDiscPresent() override;

    // One command: the final status in byte 0, the 14 sense bytes after it.
    CommandResult ExecCDB(const AspiDevice& device, const CommandBlock& cdb, uint8_t flags, void* data,
                          uint32_t length);

private:
    int32_t HostAdapterCount();
    void ScanDevices();
    void InquireDevice(AspiDevice& device);
    const AspiDevice* Selected() const;
    STREAM_ERR StartStop(bool open_tray);

    AspiLoader loader_;
    std::optional<AspiEntryPoints> aspi_;
    std::vector<AspiDevice> devices_;
    int32_t selected_ = -1;
    bool initialised_ = false;
};

}  // namespace engine
