/*
 * Answers SCSI command blocks and Linux CD-ROM ioctls from an ImageDisc. Ioctl routes SG_IO
 * through SgIo, which unpacks the sg header, calls Execute and packs status, sense and residue
 * back into it; Execute dispatches on the opcode to ReadToc and ReadCd. Commands that report the
 * medium call Load, so a replaced or missing BIN shows at once, while the read paths call
 * LoadForRead. Failures become fixed-format sense data for SCSI and errno values for the other
 * requests.
 */
#include "platform/cdimage/ImageDrive.hpp"

#include <linux/cdrom.h>
#include <scsi/sg.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace cdimage {

namespace {

constexpr uint8_t kGood = 0x00, kCheckCondition = 0x02;

// Builds fixed-format sense data: response code 0x70 (current error), the sense key in byte 2, an
// additional length of 10 so the block is 18 bytes, and ASC/ASCQ in bytes 12 and 13.
ScsiOutcome Sense(uint8_t key, uint8_t asc, uint8_t ascq) {
    ScsiOutcome r;
    r.status = kCheckCondition;
    r.sense[0] = 0x70;
    r.sense[2] = key;
    r.sense[7] = 10;
    r.sense[12] = asc;
    r.sense[13] = ascq;
    r.sense_length = 18;
    return r;
}
// NOT READY with medium not present; the four below are ILLEGAL REQUEST with the ASC for invalid
// opcode, invalid field in CDB, LBA out of range and illegal mode for this track.
ScsiOutcome NoMedium() { return Sense(0x02, 0x3A, 0x00); }
ScsiOutcome InvalidOpcode() { return Sense(0x05, 0x20, 0x00); }
ScsiOutcome InvalidField() { return Sense(0x05, 0x24, 0x00); }
ScsiOutcome OutOfRange() { return Sense(0x05, 0x21, 0x00); }
ScsiOutcome IllegalMode() { return Sense(0x05, 0x64, 0x00); }

uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// Block addresses start two seconds (150 frames) after 00:00:00: block 0 is 00:02:00, and block
// 4350 is 4500 frames, 01:00:00.
void ToMsf(int32_t lba, uint8_t* m, uint8_t* s, uint8_t* f) {
    int32_t a = lba + 150;
    *m = uint8_t(a / 4500), *s = uint8_t(a / 75 % 60), *f = uint8_t(a % 75);
}

void PadCopy(uint8_t* dst, const std::string& text, size_t n) {
    std::memset(dst, ' ', n);
    std::memcpy(dst, text.data(), std::min(n, text.size()));
}

// The last track starting at or before lba, which relies on Tracks being in ascending start order;
// null for an address before the first INDEX 01.
const DiscTrack* TrackOf(const ImageDisc& disc, int32_t lba) {
    const DiscTrack* found = nullptr;
    for (const DiscTrack& t : disc.Tracks())
        if (t.start <= lba) found = &t;
    return found;
}

// True when [lba, lba + count) overlaps a data track, whose span ends at the next later start or
// at the lead-out. The 0x0C mask counts a track as data only with the data bit set and the
// four-channel bit clear.
bool AnyDataSector(const ImageDisc& disc, int32_t lba, int32_t count) {
    for (const DiscTrack& t : disc.Tracks()) {
        int32_t end = disc.LeadOut();
        for (const DiscTrack& u : disc.Tracks())
            if (u.start > t.start) {
                end = u.start;
                break;
            }
        if ((t.control & 0x0C) == 0x04 && lba < end && lba + count > t.start) return true;
    }
    return false;
}

}  // namespace

std::unique_ptr<ImageDrive> ImageDrive::Open(const std::string& cue_path, std::string* error) {
    CueSheet sheet;
    if (!ParseCueFile(cue_path, &sheet, error)) return nullptr;
    return std::unique_ptr<ImageDrive>(new ImageDrive(cue_path, std::move(sheet)));
}

void ImageDrive::InquiryData(uint8_t out[76]) const {
    std::memset(out, 0, 76);
    out[0] = 0x05;  // CD-ROM device
    out[1] = 0x80;  // removable medium
    // Byte 2 is the version, byte 3 the response data format, byte 4 the count of bytes after it.
    // Vendor, product and revision fill bytes 8..15, 16..31 and 32..35, space-padded and cut to
    // fit, so "/d/game.cue" gives the product "game.cue" and eight spaces.
    out[2] = 0x05;
    out[3] = 0x02;
    out[4] = 76 - 5;
    std::string name =
        cue_path_.substr(cue_path_.rfind('/') == std::string::npos ? 0 : cue_path_.rfind('/') + 1);
    PadCopy(out + 8, "Image", 8);
    PadCopy(out + 16, name, 16);
    PadCopy(out + 32, "CUE", 4);
}

ScsiOutcome ImageDrive::Execute(const uint8_t* cdb, size_t cdb_length, uint8_t* data, uint32_t data_length) {
    // Six bytes is the shortest command block; READ TOC and READ CD check for their 10 and 12
    // below.
    if (cdb_length < 6) return InvalidOpcode();
    switch (cdb[0]) {
        case 0x00:  // TEST UNIT READY
            return disc_.Load() ? ScsiOutcome{} : NoMedium();
        case 0x12: {  // INQUIRY
            uint8_t reply[76];
            InquiryData(reply);
            ScsiOutcome r;
            // CDB byte 4 is the allocation length, so the reply is cut to it, to the buffer and to
            // 76 bytes.
            r.transferred = std::min<uint32_t>({cdb[4], data_length, 76});
            if (data) std::memcpy(data, reply, r.transferred);
            return r;
        }
        case 0x1B:  // START STOP UNIT: an image has no tray to move
            return ScsiOutcome{};
        case 0x43:
            if (cdb_length < 10) return InvalidField();
            return ReadToc(cdb, data, data_length);
        case 0xBE:
            if (cdb_length < 12) return InvalidField();
            return ReadCd(cdb, data, data_length);
        default:
            return InvalidOpcode();
    }
}

ScsiOutcome ImageDrive::ReadToc(const uint8_t* cdb, uint8_t* data, uint32_t data_length) {
    if (!disc_.Load()) return NoMedium();
    // Bit 1 of byte 1 asks for MSF addresses instead of block addresses.
    bool msf = cdb[1] & 0x02;
    if ((cdb[2] & 0x0F) != 0 || (cdb[9] >> 6) != 0) return InvalidField();  // only the plain TOC form
    int start = cdb[6];
    const auto& tracks = disc_.Tracks();
    // Byte 6 is the starting track: 0xAA asks for the lead-out alone, and 0 lists every track.
    if (start != 0xAA && start > tracks.back().number) return InvalidField();

    std::vector<uint8_t> reply(4);
    reply[2] = uint8_t(tracks.front().number);
    reply[3] = uint8_t(tracks.back().number);
    // Each descriptor is 8 bytes: reserved, ADR 1 in the high nibble with control in the low one,
    // track number, reserved, and a 4-byte address whose first byte stays 0 in MSF form.
    auto add = [&](int number, uint8_t control, int32_t lba) {
        uint8_t d[8] = {0, uint8_t(0x10 | control), uint8_t(number), 0, 0, 0, 0, 0};
        if (msf)
            ToMsf(lba, &d[5], &d[6], &d[7]);
        else
            PutBe32(d + 4, uint32_t(lba));
        reply.insert(reply.end(), d, d + 8);
    };
    for (const DiscTrack& t : tracks)
        if (start != 0xAA && t.number >= start) add(t.number, t.control, t.start);
    // The lead-out's control keeps only the data bit of the last track.
    add(0xAA, tracks.back().control & 0x04, disc_.LeadOut());
    // The length field counts the bytes after itself: two tracks plus lead-out make 4 + 3 * 8 = 28
    // bytes, so 26.
    uint16_t length = uint16_t(reply.size() - 2);
    reply[0] = uint8_t(length >> 8), reply[1] = uint8_t(length);

    ScsiOutcome r;
    uint32_t allocation = uint32_t(cdb[7]) << 8 | cdb[8];
    r.transferred = std::min<uint32_t>({allocation, data_length, uint32_t(reply.size())});
    if (data) std::memcpy(data, reply.data(), r.transferred);
    return r;
}

ScsiOutcome ImageDrive::ReadCd(const uint8_t* cdb, uint8_t* data, uint32_t data_length) {
    if (!disc_.LoadForRead()) return NoMedium();
    int sector_type = (cdb[1] >> 2) & 0x07;  // 0 any, 1 CD-DA
    // The block address is CDB bytes 2..5 and the count the 24-bit bytes 6..8; an address at or
    // above 2^31 turns negative and is refused as out of range.
    int32_t lba = int32_t(Be32(cdb + 2));
    int32_t count = int32_t(uint32_t(cdb[6]) << 16 | uint32_t(cdb[7]) << 8 | cdb[8]);
    uint8_t fields = cdb[9];
    // Byte 10 selects sub-channel data, which is not offered; byte 9 asks for either the whole
    // 2352-byte sector (0xF8) or user data alone (0x10).
    if (cdb[10] != 0 || (sector_type != 0 && sector_type != 1)) return InvalidField();
    if (fields != 0xF8 && fields != 0x10) return InvalidField();
    // A zero count succeeds with nothing moved, before the range check.
    if (count == 0) return ScsiOutcome{};
    if (lba < 0 || int64_t(lba) + count > disc_.LeadOut()) return OutOfRange();
    // Expected sector type 1 (CD-DA) fails when any requested block lies in a data track.
    if (sector_type == 1 && AnyDataSector(disc_, lba, count)) return IllegalMode();

    // User data alone of a data sector is its 2048 bytes after the header.
    bool user_data_only = fields == 0x10;
    auto bytes_of = [&](int32_t at) {
        const DiscTrack* t = TrackOf(disc_, at);
        // Audio sectors, and sectors before the first track, stay 2352 bytes even when only user
        // data is asked for.
        return user_data_only && t && (t->control & 0x0C) == 0x04 ? 2048u : uint32_t(kRawSector);
    };
    uint64_t needed = 0;
    // Sizes can mix: one audio and one data sector with fields 0x10 need 2352 + 2048 = 4400 bytes.
    for (int32_t i = 0; i < count; ++i) needed += bytes_of(lba + i);
    if (!data || needed > data_length) return InvalidField();

    ScsiOutcome r;
    // When no sector shrinks, the whole run goes into the caller's buffer in one read; otherwise
    // each sector is read into a local buffer and trimmed.
    if (!user_data_only || needed == uint64_t(count) * kRawSector) {
        if (!disc_.ReadSectors(lba, count, data)) return Sense(0x03, 0x11, 0x00);  // unrecovered read error
    } else {
        uint8_t sector[kRawSector];
        uint8_t* out = data;
        for (int32_t i = 0; i < count; ++i) {
            if (!disc_.ReadSectors(lba + i, 1, sector)) return Sense(0x03, 0x11, 0x00);
            uint32_t n = bytes_of(lba + i);
            // The 16 bytes skipped are the 12-byte sync pattern and the 4-byte header.
            std::memcpy(out, n == 2048 ? sector + 16 : sector, n);
            out += n;
        }
    }
    r.transferred = uint32_t(needed);
    return r;
}

int ImageDrive::SgIo(void* arg) {
    auto* h = static_cast<sg_io_hdr_t*>(arg);
    // Only the 'S' interface, with a command block of at least 6 bytes and a flat buffer (no iovec
    // list), is handled.
    if (!h || h->interface_id != 'S' || !h->cmdp || h->cmd_len < 6 || h->iovec_count != 0) {
        errno = EINVAL;
        return -1;
    }
    bool from_device = h->dxfer_direction == SG_DXFER_FROM_DEV;
    if (h->dxfer_direction != SG_DXFER_NONE && !from_device) {
        errno = EINVAL;  // the model answers only commands that read
        return -1;
    }
    uint8_t* data = from_device ? static_cast<uint8_t*>(h->dxferp) : nullptr;
    uint32_t length = from_device ? h->dxfer_len : 0;
    // A command without data reaches Execute with a null buffer of length 0.
    ScsiOutcome r = Execute(h->cmdp, h->cmd_len, data, length);
    h->status = r.status;
    // masked_status is the status shifted right by one, so CHECK CONDITION 0x02 becomes 0x01.
    h->masked_status = r.status >> 1;
    h->msg_status = 0;
    h->host_status = 0;
    h->driver_status = r.sense_length ? 0x08 : 0;  // DRIVER_SENSE
    h->sb_len_wr = 0;
    if (r.sense_length && h->sbp && h->mx_sb_len) {
        // Sense data is cut to the caller's buffer; at most 18 bytes are written.
        h->sb_len_wr = std::min<unsigned char>(h->mx_sb_len, r.sense_length);
        std::memcpy(h->sbp, r.sense, h->sb_len_wr);
    }
    // The residue is what the buffer could hold beyond the bytes transferred.
    h->resid = int(length - r.transferred);
    h->duration = 0;
    h->info = r.status == kGood ? 0 : SG_INFO_CHECK;
    // A failed command is reported in the header alone; the call returns 0 and the caller reads
    // status and sense from the header.
    return 0;
}

int ImageDrive::Ioctl(unsigned long request, void* arg) {
    auto fail = [](int e) {
        errno = e;
        return -1;
    };
    switch (request) {
        case SG_IO:
            return SgIo(arg);
        case CDROM_GET_CAPABILITY:
            // The capability mask is the return value, not written through arg.
            return CDC_OPEN_TRAY | CDC_CLOSE_TRAY | CDC_PLAY_AUDIO;
        case CDROM_DRIVE_STATUS:
            return disc_.Load() ? CDS_DISC_OK : CDS_NO_DISC;
        case CDROMEJECT:
        case CDROMCLOSETRAY:
            return 0;
        case CDROMREADTOCHDR: {
            if (!arg) return fail(EFAULT);
            if (!disc_.Load()) return fail(ENOMEDIUM);
            auto* hdr = static_cast<cdrom_tochdr*>(arg);
            hdr->cdth_trk0 = uint8_t(disc_.Tracks().front().number);
            hdr->cdth_trk1 = uint8_t(disc_.Tracks().back().number);
            return 0;
        }
        case CDROMREADTOCENTRY: {
            if (!arg) return fail(EFAULT);
            if (!disc_.Load()) return fail(ENOMEDIUM);
            auto* e = static_cast<cdrom_tocentry*>(arg);
            int32_t lba = -1;
            uint8_t control = 0;
            // CDROM_LEADOUT picks the lead-out, with the last track's data bit as control; a known
            // track number sets lba from its INDEX 01, and an unknown one leaves -1, which gives
            // EINVAL.
            if (e->cdte_track == CDROM_LEADOUT) {
                lba = disc_.LeadOut();
                control = disc_.Tracks().back().control & 0x04;
            }
            for (const DiscTrack& t : disc_.Tracks())
                if (t.number == e->cdte_track) lba = t.start, control = t.control;
            if (lba < 0) return fail(EINVAL);
            e->cdte_adr = 1;
            e->cdte_ctrl = control;
            if (e->cdte_format == CDROM_MSF) {
                ToMsf(lba, &e->cdte_addr.msf.minute, &e->cdte_addr.msf.second, &e->cdte_addr.msf.frame);
            } else if (e->cdte_format == CDROM_LBA) {
                e->cdte_addr.lba = lba;
            } else {
                return fail(EINVAL);
            }
            e->cdte_datamode = 0;
            return 0;
        }
        case CDROMREADAUDIO: {
            if (!arg) return fail(EFAULT);
            auto* ra = static_cast<cdrom_read_audio*>(arg);
            int32_t lba = 0;
            if (ra->addr_format == CDROM_LBA)
                lba = ra->addr.lba;
            else if (ra->addr_format == CDROM_MSF)
                lba = ra->addr.msf.minute * 4500 + ra->addr.msf.second * 75 + ra->addr.msf.frame - 150;
            else
                return fail(EINVAL);
            // One request moves 1..CD_FRAMES sectors of 2352 bytes each into buf.
            if (ra->nframes < 1 || ra->nframes > CD_FRAMES || !ra->buf) return fail(EINVAL);
            if (!disc_.LoadForRead()) return fail(ENOMEDIUM);
            // The driver reads CD-DA sectors only.
            if (lba < 0 || int64_t(lba) + ra->nframes > disc_.LeadOut() ||
                AnyDataSector(disc_, lba, ra->nframes))
                return fail(EIO);
            return disc_.ReadSectors(lba, ra->nframes, ra->buf) ? 0 : fail(EIO);
        }
        default:
            return fail(ENOTTY);
    }
}

}  // namespace cdimage
