/*
 * Drives CD-ROM units through an ASPI layer loaded at run time. InitMe loads the entry points,
 * passes the host's image drives to the layer, checks the layer's support status, then scans every
 * adapter, target and unit for CD-ROM devices and asks each one for its inquiry name. Every later
 * command is packed into a request block by ExecCDB. The status byte of that block is then polled.
 * Commands act on the device chosen with SelectDevice, and none is chosen until that call is made.
 */
#include "engine/cd/CDAccessASPI.hpp"

#include <chrono>
#include <cstring>
#include <thread>

#include "engine/cd/modDevIoCtl.hpp"
#include "engine/decoders/modFunctions.hpp"
#include "platform/aspi/Aspi.h"

namespace engine {

namespace {
// The layer carries a block out before it returns; a layer that leaves one
// pending this long has failed it.
constexpr auto kCommandLimit = std::chrono::seconds(10);

// Waits for the layer to write the status byte of a block.
uint8_t AwaitStatus(const volatile uint8_t* status) {
    // Polls once a millisecond; a block still pending after the limit is reported as aborted, so a
    // stuck layer holds up one command for about ten seconds.
    auto deadline = std::chrono::steady_clock::now() + kCommandLimit;
    while (*status == SS_PENDING) {
        if (std::chrono::steady_clock::now() > deadline) return SS_ABORTED;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return *status;
}
}  // namespace

STREAM_ERR CDAccessASPI::InitMe() {
    aspi_ = loader_();
    if (!aspi_) return STREAM_NOT_SUPPORTED;
    // The layer learns the host's image drives before it counts its adapters.
    if (aspi_->SetASPI32ImageDrives) {
        // The strings in images must outlive the call below, because paths only points into them.
        std::vector<std::string> images = ImageDrives();
        std::vector<const char*> paths;
        for (const std::string& image : images) paths.push_back(image.c_str());
        aspi_->SetASPI32ImageDrives(paths.data(), uint32_t(paths.size()));
    }
    int32_t support = int32_t(aspi_->GetASPI32SupportInfo());
    // The low word of the support value holds the status in its high byte and the adapter count in
    // its low byte; HostAdapterCount reads the count.
    if (SecondByte(LoWord(support)) != SS_COMP) return STREAM_NOT_SUPPORTED;
    // Set before the scan because ScanDevices and InquireDevice do nothing while the flag is
    // clear.
    initialised_ = true;
    ScanDevices();
    // A layer that loads but finds no CD-ROM unit still reports unsupported, so
    // CDManager::InitManager moves on to its next candidate.
    return devices_.empty() ? STREAM_NOT_SUPPORTED : STREAM_OK;
}

int32_t CDAccessASPI::DeInitMe() {
    // Only the flag is cleared; the entry points and the device list stay as they were.
    initialised_ = false;
    return 0;
}

int32_t CDAccessASPI::HostAdapterCount() { return LowByte(LoWord(int32_t(aspi_->GetASPI32SupportInfo()))); }

void CDAccessASPI::ScanDevices() {
    if (!initialised_) return;
    devices_.clear();
    int32_t adapters = HostAdapterCount();
    for (int32_t a = 0; a < adapters; ++a) {
        SRB_HAInquiry inquiry{};
        inquiry.SRB_Cmd = SC_HA_INQUIRY;
        inquiry.SRB_HaId = uint8_t(a);
        aspi_->SendASPI32Command(&inquiry);
        if (inquiry.SRB_Status != SS_COMP) continue;
        // An adapter reporting zero in this byte is taken to have eight targets; each target is
        // probed at eight units.
        int32_t targets = inquiry.HA_Unique[3] == 0 ? 8 : inquiry.HA_Unique[3];
        for (int32_t t = 0; t < targets; ++t)
            for (int32_t l = 0; l < 8; ++l) {
                SRB_GDEVBlock type{};
                type.SRB_Cmd = SC_GET_DEV_TYPE;
                type.SRB_HaId = uint8_t(a), type.SRB_Target = uint8_t(t), type.SRB_Lun = uint8_t(l);
                aspi_->SendASPI32Command(&type);
                if (type.SRB_Status != SS_COMP || type.SRB_DeviceType != DTYPE_CDROM) continue;
                devices_.push_back({uint8_t(a), uint8_t(t), uint8_t(l), {}});
                // The reference to the back element stays valid because nothing is appended until
                // the inquiry returns.
                InquireDevice(devices_.back());
            }
    }
}

void CDAccessASPI::InquireDevice(AspiDevice& device) {
    if (!initialised_) return;
    uint8_t reply[kInquiryBytes] = {};
    if (ExecCDB(device, InquiryCdb(), SRB_DIR_IN, reply, kInquiryBytes)[0] == SS_COMP)
        device.vendor_product_revision = InquiryName(reply);
}

CommandResult CDAccessASPI::ExecCDB(const AspiDevice& device, const CommandBlock& cdb, uint8_t flags,
                                    void* data, uint32_t length) {
    CommandResult result{};
    if (!aspi_) return result;
    SRB_ExecSCSICmd srb{};
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = device.adapter;
    srb.SRB_Flags = flags;
    srb.SRB_Target = device.target;
    srb.SRB_Lun = device.lun;
    srb.SRB_BufLen = length;
    srb.SRB_BufPointer = static_cast<uint8_t*>(data);
    srb.SRB_SenseLen = SENSE_LEN;
    srb.SRB_CDBLen = cdb.length;
    // Only cdb.length bytes are copied; the rest of the command area stays zero from the
    // initialiser.
    std::memcpy(srb.CDBByte, cdb.bytes.data(), cdb.length);
    aspi_->SendASPI32Command(&srb);
    // The value SendASPI32Command returns is ignored; only the status byte, waited for by
    // AwaitStatus, decides the result.
    result[0] = AwaitStatus(&srb.SRB_Status);
    std::memcpy(result.data() + 1, srb.SenseArea, SENSE_LEN);
    return result;
}

STREAM_ERR CDAccessASPI::SelectDevice(int32_t index) {
    if (index < 0 || index >= DeviceCount()) return STREAM_OUT_OF_RANGE;
    selected_ = index;
    return STREAM_OK;
}

const AspiDevice* CDAccessASPI::Selected() const {
    if (selected_ < 0 || selected_ >= int32_t(devices_.size())) return nullptr;
    return &devices_[size_t(selected_)];
}

std::string CDAccessASPI::DeviceName(int32_t index) {
    if (index < 0 || index >= DeviceCount()) return {};
    return devices_[size_t(index)].vendor_product_revision;
}

// The layer names the drive number of a device, 0 for A.
std::string CDAccessASPI::DeviceChar(int32_t index) {
    if (!aspi_ || index < 0 || index >= DeviceCount()) return {};
    const AspiDevice& d = devices_[size_t(index)];
    SRB_GetDiskInfo info{};
    info.SRB_Cmd = SC_GET_DISK_INFO;
    info.SRB_HaId = d.adapter, info.SRB_Target = d.target, info.SRB_Lun = d.lun;
    aspi_->SendASPI32Command(&info);
    // For example, drive number 2 gives "C"; numbers above 25 have no letter and give an empty
    // string.
    if (info.SRB_Status != SS_COMP || info.SRB_Int13HDriveInfo > 25) return {};
    return std::string(1, char('A' + info.SRB_Int13HDriveInfo));
}

std::string CDAccessASPI::DevicePath(int32_t index) {
    std::string letter = DeviceChar(index);
    if (letter.empty()) return {};
    // The letter is matched against the host drive list to find the path.
    for (const DriveEntry& drive : ListDrives())
        if (drive.letter == letter[0]) return drive.path;
    return {};
}

STREAM_ERR CDAccessASPI::GetTOC(com::Ptr<CDTOC>* toc) {
    // Fails with STREAM_INVALID_DEVICE until SelectDevice has chosen an index.
    const AspiDevice* device = Selected();
    if (!device) return STREAM_INVALID_DEVICE;
    std::vector<uint8_t> reply(kTocBytes, 0);
    if (ExecCDB(*device, ReadTocCdb(), SRB_DIR_IN, reply.data(), kTocBytes)[0] != SS_COMP)
        return STREAM_NOT_SUPPORTED;
    auto parsed = TocFromReply(reply.data(), kTocBytes);
    if (!parsed) return STREAM_NOT_SUPPORTED;
    *toc = parsed;
    return STREAM_OK;
}

STREAM_ERR CDAccessASPI::ReadSectorsRAW(int32_t lba, int32_t sectors, void* ptr) {
    const AspiDevice* device = Selected();
    if (!device || sectors <= 0 || !ptr) return STREAM_END_OF_STREAM;
    CommandResult r =
        ExecCDB(*device, ReadCdCdb(lba, sectors), SRB_DIR_IN, ptr, uint32_t(sectors) * kSectorBytes);
    return r[0] == SS_COMP ? STREAM_OK : STREAM_END_OF_STREAM;
}

STREAM_ERR CDAccessASPI::StartStop(bool open_tray) {
    const AspiDevice* device = Selected();
    if (!device) return STREAM_INVALID_DEVICE;
    return ExecCDB(*device, StartStopUnitCdb(open_tray), SRB_DIR_IN, nullptr, 0)[0] == SS_COMP
               ? STREAM_OK
               : STREAM_NOT_SUPPORTED;
}

STREAM_ERR CDAccessASPI::OpenCD() { return StartStop(true); }
STREAM_ERR CDAccessASPI::CloseCD() { return StartStop(false); }

bool CDAccessASPI::IsDiscPresent() {
    const AspiDevice* device = Selected();
    return device && ExecCDB(*device, TestUnitReadyCdb(), SRB_DIR_IN, nullptr, 0)[0] == SS_COMP;
}

}  // namespace engine
