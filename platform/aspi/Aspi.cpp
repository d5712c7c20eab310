// The ASPI layer: host adapters are the SCSI hosts of the CD nodes (in host
// number order) and, after them, one adapter for the image drives. Each
// block is carried out at once through SG_IO on the drive.
#include "platform/aspi/Aspi.h"

#include <scsi/sg.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/cdimage/CdDevice.hpp"

// Exports with default visibility, so these symbols stay visible even when the library hides its
// other symbols.
#define ASPI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Image i is given target i / 8 and LUN i % 8, so image 10 is target 1, LUN 2.
constexpr int kImagesPerTarget = 8;
// Drives are lettered D to Z: drive numbers 3 to 25.
constexpr size_t kMaxDrives = 23;

// One addressable drive: its adapter, target and LUN, and the drive number reported by
// SC_GET_DISK_INFO. It owns the open handle, so clearing the device list closes every drive.
struct Device {
    uint8_t adapter = 0, target = 0, lun = 0;
    uint8_t drive_number = 0;
    std::unique_ptr<cdimage::CdDevice> handle;
};

// Holds the state shared by all the exports, guarded by lock. scanned set to false makes the next
// call rescan. images survives rescans, and adapters includes the image adapter once one exists.
struct Layer {
    std::mutex lock;
    bool scanned = false;
    std::vector<std::string> images;
    std::vector<Device> devices;
    int adapters = 0;
    int image_adapter = -1;
};

Layer& State() {
    static Layer layer;
    return layer;
}

// Rebuilds the device list from scratch. A node that cannot be opened, or that does not answer
// SG_GET_SCSI_ID, is skipped but keeps its drive number, 3 + k. Adapters are the distinct host
// numbers ranked in order: hosts 4, 1, 4 give adapters 1, 0, 1.
void Scan(Layer& layer) {
    layer.devices.clear();
    std::vector<std::string> nodes = cdimage::ListCdNodes();
    struct Found {
        int host;
        Device device;
    };
    std::vector<Found> found;
    for (size_t k = 0; k < nodes.size() && k < kMaxDrives; ++k) {
        auto handle = cdimage::OpenCdDevice(nodes[k], cdimage::DriveAccess::kReadWrite);
        // Read-only is the fallback when the node refuses read-write access.
        if (!handle) handle = cdimage::OpenCdDevice(nodes[k], cdimage::DriveAccess::kRead);
        sg_scsi_id id{};
        if (!handle || handle->Ioctl(SG_GET_SCSI_ID, &id) < 0) continue;
        Device d;
        d.target = uint8_t(id.scsi_id), d.lun = uint8_t(id.lun), d.drive_number = uint8_t(3 + k);
        d.handle = std::move(handle);
        found.push_back({id.host_no, std::move(d)});
    }
    std::vector<int> hosts;
    for (const Found& f : found) hosts.push_back(f.host);
    std::sort(hosts.begin(), hosts.end());
    hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
    for (Found& f : found) {
        f.device.adapter = uint8_t(std::find(hosts.begin(), hosts.end(), f.host) - hosts.begin());
        layer.devices.push_back(std::move(f.device));
    }
    layer.adapters = int(hosts.size());
    layer.image_adapter = -1;
    // Images are numbered after every node, skipped ones included. An image that fails to open
    // still uses up its target, LUN and drive number. The image adapter is created only when the
    // first image opens, and it takes the next adapter index.
    for (size_t i = 0; i < layer.images.size() && nodes.size() + i < kMaxDrives; ++i) {
        auto handle = cdimage::OpenCdDevice(layer.images[i], cdimage::DriveAccess::kRead);
        if (!handle) continue;
        if (layer.image_adapter < 0) layer.image_adapter = layer.adapters++;
        Device d;
        d.adapter = uint8_t(layer.image_adapter);
        d.target = uint8_t(i / kImagesPerTarget), d.lun = uint8_t(i % kImagesPerTarget);
        d.drive_number = uint8_t(3 + nodes.size() + i);
        d.handle = std::move(handle);
        layer.devices.push_back(std::move(d));
    }
    layer.scanned = true;
}

// Linear search; the first drive at the address wins.
Device* Find(Layer& layer, uint8_t adapter, uint8_t target, uint8_t lun) {
    for (Device& d : layer.devices)
        if (d.adapter == adapter && d.target == target && d.lun == lun) return &d;
    return nullptr;
}

// The host adapter ID must be below the adapter count. The target count is at least 8, or one more
// than the highest target on the adapter. The header reads 0 in HA_Unique[3] as 8.
uint8_t HostAdapterInquiry(Layer& layer, SRB_HAInquiry* srb) {
    if (srb->SRB_HaId >= layer.adapters) return SS_INVALID_HA;
    srb->HA_Count = uint8_t(layer.adapters);
    srb->HA_SCSI_ID = 7;
    std::memcpy(srb->HA_ManagerId, "Mellix ASPI     ", 16);
    const char* name = srb->SRB_HaId == layer.image_adapter ? "Image drives    " : "SCSI generic    ";
    std::memcpy(srb->HA_Identifier, name, 16);
    int targets = 8;
    for (const Device& d : layer.devices)
        if (d.adapter == srb->SRB_HaId) targets = std::max(targets, d.target + 1);
    srb->HA_Unique[3] = uint8_t(targets >= 256 ? 0 : targets == 8 ? 0 : targets);
    return SS_COMP;
}

// Only reads from the device are carried: a nonzero buffer length always means a transfer from the
// device. CDB lengths from 6 to 16 are accepted. Sense data is capped at the size of SenseArea.
// The SG_IO timeout is 5000 ms.
uint8_t Execute(Layer& layer, SRB_ExecSCSICmd* srb) {
    Device* d = Find(layer, srb->SRB_HaId, srb->SRB_Target, srb->SRB_Lun);
    if (!d) return SS_NO_DEVICE;
    if (srb->SRB_CDBLen < 6 || srb->SRB_CDBLen > 16 || (srb->SRB_BufLen && !srb->SRB_BufPointer))
        return SS_INVALID_SRB;
    sg_io_hdr_t h{};
    h.interface_id = 'S';
    h.dxfer_direction = srb->SRB_BufLen == 0 ? SG_DXFER_NONE : SG_DXFER_FROM_DEV;
    h.cmd_len = srb->SRB_CDBLen;
    h.mx_sb_len = std::min<uint8_t>(srb->SRB_SenseLen, sizeof srb->SenseArea);
    h.dxfer_len = srb->SRB_BufLen;
    h.dxferp = srb->SRB_BufPointer;
    h.cmdp = srb->CDBByte;
    h.sbp = srb->SenseArea;
    h.timeout = 5000;
    // When the request cannot be issued, the host and target status fields are left untouched.
    if (d->handle->Ioctl(SG_IO, &h) < 0) return SS_ERR;
    srb->SRB_HaStat = uint8_t(h.host_status);
    srb->SRB_TargStat = h.status;
    // Bit 0x08 of driver_status, which only reports that sense data came back, does not count as a
    // failure.
    bool ok = h.status == 0 && h.host_status == 0 && (h.driver_status & ~0x08) == 0;
    return ok ? SS_COMP : SS_ERR;
}

}  // namespace

// Scans on first use. The status goes in bits 8-15 and the adapter count in bits 0-7: two adapters
// give 0x0102.
ASPI_EXPORT uint32_t GetASPI32SupportInfo(void) {
    Layer& layer = State();
    std::lock_guard guard(layer.lock);
    if (!layer.scanned) Scan(layer);
    if (layer.adapters == 0) return uint32_t(SS_NO_ADAPTERS) << 8;
    return uint32_t(SS_COMP) << 8 | uint32_t(layer.adapters & 0xFF);
}

// Dispatches on SRB_Cmd, the first byte. Status goes in byte 1, SRB_Status, for every command.
// SC_EXEC_SCSI_CMD sets it through its own field and returns early, after signalling the event.
ASPI_EXPORT uint32_t SendASPI32Command(void* block) {
    if (!block) return SS_INVALID_SRB;
    Layer& layer = State();
    std::lock_guard guard(layer.lock);
    if (!layer.scanned) Scan(layer);
    auto* header = static_cast<uint8_t*>(block);
    uint8_t status = SS_INVALID_CMD;
    switch (header[0]) {
        case SC_HA_INQUIRY:
            status = HostAdapterInquiry(layer, static_cast<SRB_HAInquiry*>(block));
            break;
        case SC_GET_DEV_TYPE: {
            auto* srb = static_cast<SRB_GDEVBlock*>(block);
            // Preset, so that a failed lookup still leaves a defined type.
            srb->SRB_DeviceType = 0x1F;
            if (Find(layer, srb->SRB_HaId, srb->SRB_Target, srb->SRB_Lun)) {
                srb->SRB_DeviceType = DTYPE_CDROM;
                status = SS_COMP;
            } else {
                // Tells a valid adapter with nothing at the address apart from an adapter that
                // does not exist.
                status = srb->SRB_HaId < layer.adapters ? SS_NO_DEVICE : SS_INVALID_HA;
            }
            break;
        }
        case SC_GET_DISK_INFO: {
            auto* srb = static_cast<SRB_GetDiskInfo*>(block);
            Device* d = Find(layer, srb->SRB_HaId, srb->SRB_Target, srb->SRB_Lun);
            status = d ? SS_COMP : SS_NO_DEVICE;
            if (d) srb->SRB_Int13HDriveInfo = d->drive_number;
            break;
        }
        case SC_EXEC_SCSI_CMD: {
            auto* srb = static_cast<SRB_ExecSCSICmd*>(block);
            status = Execute(layer, srb);
            srb->SRB_Status = status;
            if (srb->SRB_Flags & SRB_EVENT_NOTIFY) {
                // SRB_PostProc carries the eventfd descriptor as a pointer value. Writing the
                // 8-byte count 1 adds one to its counter. A failed write is ignored.
                int fd = int(reinterpret_cast<intptr_t>(srb->SRB_PostProc));
                uint64_t one = 1;
                if (fd >= 0) (void)!::write(fd, &one, sizeof one);
            }
            return status;
        }
        default:
            break;
    }
    header[1] = status;
    return status;
}

// The paths are copied before the lock is taken. A null entry becomes an empty string that still
// takes a slot. Nothing is opened here: the next export call rescans.
ASPI_EXPORT uint32_t SetASPI32ImageDrives(const char* const* cue_paths, uint32_t count) {
    if (count > 0 && !cue_paths) return SS_INVALID_SRB;
    std::vector<std::string> images;
    for (uint32_t i = 0; i < count; ++i) images.emplace_back(cue_paths[i] ? cue_paths[i] : "");
    Layer& layer = State();
    std::lock_guard guard(layer.lock);
    layer.images = std::move(images);
    layer.scanned = false;
    return SS_COMP;
}
