/*
 * Maps the engine's device control codes to Linux requests and builds the drive list. Each code is
 * computed by CtlCode and paired in a fixed table with the Linux request that does its job. Drives
 * are the CD device nodes followed by the image drives the host added, lettered from D. Image
 * paths live in one process-wide list behind a mutex. The list's generation count rises on each
 * change, so a caller can tell when a drive list it built is stale.
 */
#include "engine/cd/modDevIoCtl.hpp"

#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <stdlib.h>

#include <algorithm>
#include <mutex>

#include "platform/cdimage/ImageDrive.hpp"

namespace engine {

namespace {

// 23 letters, D through Z; paths past the 23rd get no drive.
constexpr size_t kMaxDrives = 'Z' - 'D' + 1;

struct ImageList {
    std::mutex lock;
    std::vector<std::string> paths;
    uint64_t generation = 0;
};
// Built on first use; the function-local static is initialized once even when first reached from
// several threads.
ImageList& Images() {
    static ImageList list;
    return list;
}

}  // namespace

int32_t CtlCode(int32_t device_type, int32_t function, int32_t method, int32_t access) {
    // Example: CtlCode(2, 0x00F, 2, 1) is 2*65536 + 1*16384 + 15*4 + 2 = 147518.
    return device_type * 65536 + access * 16384 + function * 4 + method;
}

const IoControl& IoControlCode(IoControlId id) {
    // SCSI addresses come from SG_GET_SCSI_ID; a raw read of CD-DA is
    // CDROMREADAUDIO; a drive that answers its status has a medium.
    static const IoControl table[kIoControlCount] = {
        {"IOCTL_SCSI_PASS_THROUGH_DIRECT", CtlCode(4, 0x405, 0, 3), SG_IO},
        {"IOCTL_SCSI_GET_ADDRESS", CtlCode(4, 0x406, 0, 0), SG_GET_SCSI_ID},
        {"IOCTL_CDROM_READ_TOC", CtlCode(2, 0x000, 0, 1), CDROMREADTOCENTRY},
        {"IOCTL_CDROM_RAW_READ", CtlCode(2, 0x00F, 2, 1), CDROMREADAUDIO},
        {"IOCTL_DISK_GET_DRIVE_GEOMETRY", CtlCode(7, 0x000, 0, 0), CDROM_DRIVE_STATUS},
        {"IOCTL_DISK_EJECT_MEDIA", CtlCode(7, 0x202, 0, 1), CDROMEJECT},
        {"IOCTL_DISK_LOAD_MEDIA", CtlCode(7, 0x203, 0, 1), CDROMCLOSETRAY},
    };
    // id indexes the table directly and must be below kIoControlCount.
    return table[id];
}

std::vector<DriveEntry> ListDrives() {
    std::vector<std::string> paths = cdimage::ListCdNodes();
    for (std::string& image : ImageDrives()) paths.push_back(std::move(image));
    std::vector<DriveEntry> drives;
    // Letter D goes to the first path: two device nodes and one image become D, E and F.
    for (size_t i = 0; i < paths.size() && i < kMaxDrives; ++i) drives.push_back({char('D' + i), paths[i]});
    return drives;
}

std::unique_ptr<cdimage::CdDevice> OpenDrive(const DriveEntry& drive, cdimage::DriveAccess access) {
    return cdimage::OpenCdDevice(drive.path, access);
}

mellix::STREAM_ERR AddImageDrive(const std::string& cue_path, std::string* error) {
    std::string why;
    if (!cdimage::IsImagePath(cue_path) || !cdimage::ImageDrive::Open(cue_path, &why)) {
        if (error) *error = why.empty() ? "not a CUE sheet: " + cue_path : why;
        return mellix::STREAM_INVALID_SOURCE;
    }
    // One drive per sheet, however the host spells its path.
    std::string path = cue_path;
    // realpath resolves links and relative parts so two spellings of one sheet compare equal; if
    // it fails the path is kept as given, and its malloc'd result is freed here.
    if (char* real = ::realpath(cue_path.c_str(), nullptr)) {
        path = real;
        ::free(real);
    }
    ImageList& list = Images();
    std::lock_guard guard(list.lock);
    // The generation only rises when a path is really added; a repeat still returns STREAM_OK.
    if (std::find(list.paths.begin(), list.paths.end(), path) == list.paths.end()) {
        list.paths.push_back(path);
        ++list.generation;
    }
    return mellix::STREAM_OK;
}

std::vector<std::string> ImageDrives() {
    ImageList& list = Images();
    std::lock_guard guard(list.lock);
    return list.paths;
}

uint64_t ImageDrivesGeneration() {
    ImageList& list = Images();
    std::lock_guard guard(list.lock);
    return list.generation;
}

void ClearImageDrives() {
    ImageList& list = Images();
    std::lock_guard guard(list.lock);
    // Rises even when the list was already empty.
    list.paths.clear();
    ++list.generation;
}

}  // namespace engine
