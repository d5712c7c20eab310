/*
 * Sends SCSI command blocks to drives through the SG_IO pass-through, on handles opened for
 * reading and writing. Every operation goes through ExecCDB. Byte 0 of its result is 1 for success
 * and 0 otherwise, and the drive's sense bytes follow it. InitMe also names each drive from its
 * INQUIRY reply.
 */
#include "engine/cd/CDAccessSPTI.hpp"

#include <scsi/sg.h>

#include <cstring>
#include <vector>

namespace engine {

namespace {
constexpr uint8_t kSenseBytes = 14;
constexpr unsigned kTimeoutMs = 5000;
constexpr unsigned short kDriverSense = 0x08;  // sense data came back; not an error in itself
}  // namespace

// A command succeeded when the request went through and the drive, its
// adapter and its driver all report no error.
CommandResult CDAccessSPTI::ExecCDB(cdimage::CdDevice& device, const CommandBlock& cdb, void* data,
                                    uint32_t length) {
    uint8_t command[16];
    // The request always points at a full 16-byte command area; cmd_len tells the driver how many
    // of those bytes count.
    std::memcpy(command, cdb.bytes.data(), sizeof command);
    CommandResult result{};
    sg_io_hdr_t h{};
    h.interface_id = 'S';
    // A zero length means no data phase and no buffer.
    h.dxfer_direction = length ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
    h.cmd_len = cdb.length;
    h.mx_sb_len = kSenseBytes;
    h.dxfer_len = length;
    h.dxferp = length ? data : nullptr;
    h.cmdp = command;
    // Sense bytes land directly in the result, after its status byte.
    h.sbp = result.data() + 1;
    h.timeout = kTimeoutMs;
    // If the request itself fails, the result stays all zero, which callers read as failure.
    if (device.Ioctl(IoControlCode(IOCTL_SCSI_PASS_THROUGH_DIRECT).linux_request, &h) < 0) return result;
    // All three status fields must be clear; a check condition from the drive shows up in status
    // and fails the command.
    bool ok = h.status == 0 && h.host_status == 0 && (h.driver_status & ~kDriverSense) == 0;
    result[0] = ok ? 1 : 0;
    return result;
}

STREAM_ERR CDAccessSPTI::InitMe() {
    ScanDrives(cdimage::DriveAccess::kReadWrite);
    if (devices_.empty()) return STREAM_NOT_SUPPORTED;
    for (CDDevice& d : devices_) {
        // A failed INQUIRY leaves the zeroed reply: the name is two blanks.
        uint8_t reply[kInquiryBytes] = {};
        ExecCDB(*d.handle, InquiryCdb(), reply, kInquiryBytes);
        d.vendor_product_revision = InquiryName(reply);
    }
    initialised_ = true;
    return STREAM_OK;
}

STREAM_ERR CDAccessSPTI::GetTOC(com::Ptr<CDTOC>* toc) {
    cdimage::CdDevice* device = SelectedHandle();
    if (!device) return STREAM_INVALID_DEVICE;
    std::vector<uint8_t> reply(kTocBytes, 0);
    // Compares against 1 rather than SS_COMP as the ASPI backend does, because this ExecCDB
    // reports plain success.
    if (ExecCDB(*device, ReadTocCdb(), reply.data(), kTocBytes)[0] != 1) return STREAM_NOT_SUPPORTED;
    auto parsed = TocFromReply(reply.data(), kTocBytes);
    if (!parsed) return STREAM_NOT_SUPPORTED;
    *toc = parsed;
    return STREAM_OK;
}

STREAM_ERR CDAccessSPTI::ReadSectorsRAW(int32_t lba, int32_t sectors, void* ptr) {
    cdimage::CdDevice* device = SelectedHandle();
    if (!device || sectors <= 0 || !ptr) return STREAM_END_OF_STREAM;
    CommandResult r = ExecCDB(*device, ReadCdCdb(lba, sectors), ptr, uint32_t(sectors) * kSectorBytes);
    return r[0] == 1 ? STREAM_OK : STREAM_END_OF_STREAM;
}

STREAM_ERR CDAccessSPTI::StartStop(bool open_tray) {
    cdimage::CdDevice* device = SelectedHandle();
    if (!device) return STREAM_INVALID_DEVICE;
    return ExecCDB(*device, StartStopUnitCdb(open_tray), nullptr, 0)[0] == 1 ? STREAM_OK
                                                                             : STREAM_NOT_SUPPORTED;
}

STREAM_ERR CDAccessSPTI::OpenCD() { return StartStop(true); }
STREAM_ERR CDAccessSPTI::CloseCD() { return StartStop(false); }

bool CDAccessSPTI::IsDiscPresent() {
    cdimage::CdDevice* device = SelectedHandle();
    return device && ExecCDB(*device, TestUnitReadyCdb(), nullptr, 0)[0] == 1;
}

}  // namespace engine
