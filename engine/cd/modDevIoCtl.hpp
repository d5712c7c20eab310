// Device control codes and drives. The codes are computed by the Windows
// rule and each is paired with the Linux request that does its job; drives
// are the CD device nodes in order, then the CD images the host added, and
// take the letters D, E, F, ... in that order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mellix/mellix.h"
#include "platform/cdimage/CdDevice.hpp"

namespace engine {

// device type * 65536 + access * 16384 + function * 4 + method
int32_t CtlCode(int32_t device_type, int32_t function, int32_t method, int32_t access);

struct IoControl {
    const char* name;
    int32_t code;                 // as computed by CtlCode
    unsigned long linux_request;  // the Linux request that does the same job
};
enum IoControlId {
    IOCTL_SCSI_PASS_THROUGH_DIRECT,
    IOCTL_SCSI_GET_ADDRESS,
    IOCTL_CDROM_READ_TOC,
    IOCTL_CDROM_RAW_READ,
    IOCTL_DISK_GET_DRIVE_GEOMETRY,
    IOCTL_DISK_EJECT_MEDIA,
    IOCTL_DISK_LOAD_MEDIA,
    kIoControlCount
};
// Filled once, on first use.
const IoControl& IoControlCode(IoControlId id);

struct DriveEntry {
    char letter = 0;
    std::string path;  // /dev/srN, or the CUE sheet of an image
};

// The drives in their order; at most 23 (D to Z).
std::vector<DriveEntry> ListDrives();
std::unique_ptr<cdimage::CdDevice> OpenDrive(const DriveEntry& drive, cdimage::DriveAccess access);

// Image drives the host names. Adding checks that the sheet can be read; a
// sheet already added is not added twice. STREAM_OK or STREAM_INVALID_SOURCE.
mellix::STREAM_ERR AddImageDrive(const std::string& cue_path, std::string* error = nullptr);
std::vector<std::string> ImageDrives();
// Counts the changes to the image list, so a drive list can tell it is stale.
uint64_t ImageDrivesGeneration();
// Tests start from an empty list.
void ClearImageDrives();

}  // namespace engine
