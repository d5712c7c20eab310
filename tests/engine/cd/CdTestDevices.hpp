// Drives for the backend tests: a device that records every request before
// handing it to another (an image drive, or a scripted answer), and an ASPI
// layer that records every request block.
#pragma once

#include <linux/cdrom.h>
#include <scsi/sg.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/cd/AspiLibrary.hpp"
#include "engine/cd/CDAccessDrives.hpp"
#include "platform/aspi/Aspi.h"
#include "platform/cdimage/ImageDrive.hpp"

namespace cdtest {

struct Request {
    unsigned long request = 0;
    std::vector<uint8_t> cdb;  // SG_IO: the command block
    uint32_t transfer = 0;     // SG_IO: bytes asked for; CDROMREADAUDIO: frames
    int direction = 0;         // SG_IO
    int32_t lba = 0;           // CDROMREADAUDIO
    int format = 0;            // CDROMREADAUDIO, CDROMREADTOCENTRY
    int track = 0;             // CDROMREADTOCENTRY
};

using Answer = std::function<int(unsigned long, void*)>;

class RecordingDevice final : public cdimage::CdDevice {
public:
    RecordingDevice(std::vector<Request>* log, Answer answer) : log_(log), answer_(std::move(answer)) {}
    int Ioctl(unsigned long request, void* arg) override {
        Request r;
        r.request = request;
        if (request == SG_IO) {
            auto* h = static_cast<sg_io_hdr_t*>(arg);
            r.cdb.assign(h->cmdp, h->cmdp + h->cmd_len);
            r.transfer = h->dxfer_len;
            r.direction = h->dxfer_direction;
        } else if (request == CDROMREADAUDIO) {
            auto* a = static_cast<cdrom_read_audio*>(arg);
            r.lba = a->addr.lba;
            r.format = a->addr_format;
            r.transfer = uint32_t(a->nframes);
        } else if (request == CDROMREADTOCENTRY) {
            auto* e = static_cast<cdrom_tocentry*>(arg);
            r.track = e->cdte_track;
            r.format = e->cdte_format;
        }
        if (request != CDROM_GET_CAPABILITY) log_->push_back(r);
        return answer_(request, arg);
    }

private:
    std::vector<Request>* log_;
    Answer answer_;
};

// One drive whose requests go to `answer` and are written to `log`.
inline engine::DriveSource OneDrive(std::vector<Request>* log, Answer answer, std::string path = "/dev/sr9") {
    engine::DriveSource source;
    source.list = [path] { return std::vector<engine::DriveEntry>{{'D', path}}; };
    source.open = [log, answer](const engine::DriveEntry&, cdimage::DriveAccess) {
        return std::unique_ptr<cdimage::CdDevice>(new RecordingDevice(log, answer));
    };
    return source;
}

// Answers by an image drive shared by every device opened on it.
inline Answer ImageAnswer(std::shared_ptr<cdimage::ImageDrive> drive) {
    return [drive](unsigned long request, void* arg) { return drive->Ioctl(request, arg); };
}

// SG_IO answered with a fixed READ TOC reply (and GOOD for anything else).
inline Answer TocReplyAnswer(std::vector<uint8_t> reply) {
    return [reply](unsigned long request, void* arg) {
        if (request == CDROM_GET_CAPABILITY) return 1;
        if (request != SG_IO) return -1;
        auto* h = static_cast<sg_io_hdr_t*>(arg);
        h->status = 0;
        h->host_status = 0;
        h->driver_status = 0;
        if (h->cmdp[0] == 0x43 && h->dxferp)
            std::memcpy(h->dxferp, reply.data(), std::min<size_t>(reply.size(), h->dxfer_len));
        return 0;
    };
}

// An ASPI layer of one adapter with one CD-ROM device (target 0, unit 0)
// answered by `drive`; every request block is copied into `blocks`.
inline engine::AspiLoader RecordingAspi(std::vector<SRB_ExecSCSICmd>* blocks,
                                        std::shared_ptr<cdimage::ImageDrive> drive) {
    return [blocks, drive]() -> std::optional<engine::AspiEntryPoints> {
        engine::AspiEntryPoints e;
        e.GetASPI32SupportInfo = [] { return uint32_t(SS_COMP << 8 | 1); };
        e.SendASPI32Command = [blocks, drive](void* block) -> uint32_t {
            auto* bytes = static_cast<uint8_t*>(block);
            switch (bytes[0]) {
                case SC_HA_INQUIRY:
                    bytes[1] = bytes[2] == 0 ? SS_COMP : SS_INVALID_HA;
                    return bytes[1];
                case SC_GET_DEV_TYPE: {
                    auto* d = static_cast<SRB_GDEVBlock*>(block);
                    bool here = d->SRB_HaId == 0 && d->SRB_Target == 0 && d->SRB_Lun == 0;
                    d->SRB_DeviceType = here ? DTYPE_CDROM : 0x1F;
                    d->SRB_Status = here ? SS_COMP : SS_NO_DEVICE;
                    return d->SRB_Status;
                }
                case SC_GET_DISK_INFO: {
                    auto* d = static_cast<SRB_GetDiskInfo*>(block);
                    d->SRB_Int13HDriveInfo = 3;
                    d->SRB_Status = SS_COMP;
                    return SS_COMP;
                }
                case SC_EXEC_SCSI_CMD: {
                    auto* srb = static_cast<SRB_ExecSCSICmd*>(block);
                    blocks->push_back(*srb);
                    cdimage::ScsiOutcome r =
                        drive->Execute(srb->CDBByte, srb->SRB_CDBLen, srb->SRB_BufPointer, srb->SRB_BufLen);
                    std::memcpy(srb->SenseArea, r.sense, SENSE_LEN);
                    srb->SRB_Status = r.status == 0 ? SS_COMP : SS_ERR;
                    return srb->SRB_Status;
                }
            }
            return SS_INVALID_CMD;
        };
        return e;
    };
}

}  // namespace cdtest
