/*
 * Reads the table of contents, CD-DA sectors, disc status and tray through the Linux CD-ROM
 * requests, on drives opened for reading. The table is rebuilt from answers given one entry at a
 * time into the reply layout the SCSI backends receive, so TocFromReply parses all of them alike.
 * Every device gets the same fixed name, since no inquiry is sent.
 */
#include "engine/cd/CDAccessIOCTL.hpp"

#include <linux/cdrom.h>

#include <algorithm>
#include <vector>

namespace engine {

STREAM_ERR CDAccessIOCTL::InitMe() {
    ScanDrives(cdimage::DriveAccess::kRead);
    if (devices_.empty()) return STREAM_NOT_SUPPORTED;
    for (CDDevice& d : devices_) d.vendor_product_revision = "Generic CD-ROM drive v1";
    initialised_ = true;
    return STREAM_OK;
}

// The driver gives the header and then one entry per request; they are put
// together as the 804-byte reply of READ TOC, with each address taken in
// minutes, seconds and frames and turned into a block number.
STREAM_ERR CDAccessIOCTL::GetTOC(com::Ptr<CDTOC>* toc) {
    cdimage::CdDevice* device = Usable() ? SelectedHandle() : nullptr;
    if (!device) return STREAM_NOT_SUPPORTED;
    cdrom_tochdr header{};
    if (device->Ioctl(CDROMREADTOCHDR, &header) < 0 || header.cdth_trk1 == 0) return STREAM_NOT_SUPPORTED;
    int first = header.cdth_trk0, last = header.cdth_trk1;
    // Track numbers must run in order from at least 1 up to at most 99; anything else is taken as
    // no readable table.
    if (first == 0 || first > last || last > 99) return STREAM_NOT_SUPPORTED;

    std::vector<uint8_t> reply(kTocBytes, 0);
    // One descriptor per track plus the lead-out: tracks 1 to 10 give 11 descriptors and a data
    // length of 90, which does not count its own two bytes.
    int descriptors = last - first + 2;
    int data_length = 2 + 8 * descriptors;
    reply[0] = uint8_t(data_length >> 8), reply[1] = uint8_t(data_length);
    reply[2] = uint8_t(first), reply[3] = uint8_t(last);
    for (int i = 0; i < descriptors; ++i) {
        cdrom_tocentry entry{};
        entry.cdte_track = uint8_t(i == descriptors - 1 ? CDROM_LEADOUT : first + i);
        entry.cdte_format = CDROM_MSF;
        if (device->Ioctl(IoControlCode(IOCTL_CDROM_READ_TOC).linux_request, &entry) < 0)
            return STREAM_NOT_SUPPORTED;
        int32_t lba =
            MSFToLBA(entry.cdte_addr.msf.minute, entry.cdte_addr.msf.second, entry.cdte_addr.msf.frame);
        uint8_t* d = reply.data() + 4 + 8 * i;
        // Byte 1 holds ADR in the high nibble and the control bits in the low one; the block
        // address goes big-endian into bytes 4 to 7.
        d[1] = uint8_t(entry.cdte_adr << 4 | (entry.cdte_ctrl & 0x0F));
        d[2] = entry.cdte_track;
        d[4] = uint8_t(uint32_t(lba) >> 24), d[5] = uint8_t(uint32_t(lba) >> 16);
        d[6] = uint8_t(uint32_t(lba) >> 8), d[7] = uint8_t(lba);
    }
    auto parsed = TocFromReply(reply.data(), kTocBytes);
    if (!parsed) return STREAM_NOT_SUPPORTED;
    *toc = parsed;
    return STREAM_OK;
}

// The driver reads at most one second of CD-DA per request.
STREAM_ERR CDAccessIOCTL::ReadSectorsRAW(int32_t lba, int32_t sectors, void* ptr) {
    cdimage::CdDevice* device = Usable() ? SelectedHandle() : nullptr;
    if (!device || sectors <= 0 || !ptr) return STREAM_END_OF_STREAM;
    auto* out = static_cast<uint8_t*>(ptr);
    while (sectors > 0) {
        // For example, 200 sectors go as requests of 75, 75 and 50, with the address and the
        // output moving on after each.
        int n = std::min<int32_t>(sectors, CD_FRAMES);
        cdrom_read_audio request{};
        request.addr.lba = lba;
        request.addr_format = CDROM_LBA;
        request.nframes = n;
        request.buf = out;
        // A failed request ends the read, and the chunks already read stay in the buffer.
        if (device->Ioctl(IoControlCode(IOCTL_CDROM_RAW_READ).linux_request, &request) < 0)
            return STREAM_END_OF_STREAM;
        lba += n, sectors -= n, out += size_t(n) * kSectorBytes;
    }
    return STREAM_OK;
}

bool CDAccessIOCTL::IsDiscPresent() {
    cdimage::CdDevice* device = Usable() ? SelectedHandle() : nullptr;
    // The slot number is passed as the argument value itself rather than as a pointer, and only
    // the CDS_DISC_OK answer counts as a disc.
    return device && device->Ioctl(IoControlCode(IOCTL_DISK_GET_DRIVE_GEOMETRY).linux_request,
                                   reinterpret_cast<void*>(intptr_t(CDSL_CURRENT))) == CDS_DISC_OK;
}

STREAM_ERR CDAccessIOCTL::OpenCD() {
    cdimage::CdDevice* device = Usable() ? SelectedHandle() : nullptr;
    // With no usable device, the tray request is reported as done.
    if (!device) return STREAM_OK;
    return device->Ioctl(IoControlCode(IOCTL_DISK_EJECT_MEDIA).linux_request, nullptr) < 0
               ? STREAM_NOT_SUPPORTED
               : STREAM_OK;
}

STREAM_ERR CDAccessIOCTL::CloseCD() {
    cdimage::CdDevice* device = Usable() ? SelectedHandle() : nullptr;
    if (!device) return STREAM_OK;
    return device->Ioctl(IoControlCode(IOCTL_DISK_LOAD_MEDIA).linux_request, nullptr) < 0
               ? STREAM_NOT_SUPPORTED
               : STREAM_OK;
}

}  // namespace engine
