/*
 * Converts minute-second-frame addresses, builds the SCSI command blocks the SCSI backends send,
 * and reads INQUIRY and READ TOC replies. TocFromReply checks the reply header before it makes a
 * table, then files and checks the descriptors one by one, so any bad descriptor discards the
 * whole table.
 */
#include "engine/cd/modCDAccess.hpp"

#include "engine/decoders/modFunctions.hpp"

namespace engine {

int32_t MSFToLBA(int32_t minute, int32_t second, int32_t frame) {
    // Example: 0:02:00 gives 150 - 150 = 0, and 99:59:74 gives 449849 - 450000 = -151.
    int32_t lba = minute * 4500 + second * 75 + frame - 150;
    return minute >= 90 ? lba - 450000 : lba;
}

namespace {
CommandBlock Block(uint8_t length, uint8_t opcode) {
    CommandBlock b;
    b.length = length;
    b.bytes[0] = opcode;
    return b;
}
}  // namespace

CommandBlock TestUnitReadyCdb() { return Block(6, 0x00); }

CommandBlock InquiryCdb() {
    CommandBlock b = Block(6, 0x12);
    b.bytes[4] = kInquiryBytes;
    return b;
}

// The load/eject bit with start clear opens the tray, with start set closes it.
CommandBlock StartStopUnitCdb(bool open_tray) {
    CommandBlock b = Block(6, 0x1B);
    b.bytes[4] = open_tray ? 2 : 3;
    return b;
}

// Format 0 from track 0, addresses as block numbers, room for 804 bytes.
CommandBlock ReadTocCdb() {
    CommandBlock b = Block(10, 0x43);
    // 804 is 0x0324, so byte 7 gets 0x03 and byte 8 gets 0x24.
    b.bytes[7] = kTocBytes >> 8;
    b.bytes[8] = kTocBytes & 0xFF;
    return b;
}

// Any sector type; sync, headers, user data and error fields: all 2352 bytes.
CommandBlock ReadCdCdb(int32_t lba, int32_t sectors) {
    CommandBlock b = Block(12, 0xBE);
    // The block address goes big-endian into bytes 2 to 5, and the sector count into the three
    // bytes 6 to 8.
    b.bytes[2] = uint8_t(ShiftRight(lba, 24));
    b.bytes[3] = uint8_t(LowByte(ShiftRight(lba, 16)));
    b.bytes[4] = uint8_t(LowByte(ShiftRight(lba, 8)));
    b.bytes[5] = uint8_t(LowByte(lba));
    b.bytes[6] = uint8_t(LowByte(ShiftRight(sectors, 16)));
    b.bytes[7] = uint8_t(LowByte(ShiftRight(sectors, 8)));
    b.bytes[8] = uint8_t(LowByte(sectors));
    b.bytes[9] = 0xF8;
    return b;
}

std::string InquiryName(const uint8_t reply[kInquiryBytes]) {
    auto field = [&](int from, int to) {
        return CutAtNul(std::string(reinterpret_cast<const char*>(reply) + from, size_t(to - from + 1)));
    };
    // Inclusive ranges: 8 vendor, 16 product and 4 revision bytes.
    return field(8, 15) + " " + field(16, 31) + " " + field(32, 35);
}

com::Ptr<CDTOC> TocFromReply(const uint8_t* reply, int32_t reply_bytes) {
    if (reply_bytes < 4) return nullptr;
    // The data length counts only the bytes after its own two, hence the +2 below; tracks 1 to 12
    // give 13 descriptors and 108 needed bytes.
    int32_t data_length = reply[0] << 8 | reply[1];
    int32_t first = reply[2], last = reply[3];
    if (last == 0 || first == 0 || first > last || last > 99) return nullptr;
    int32_t descriptors = last - first + 2;  // the tracks and the lead-out
    int32_t needed = 4 + 8 * descriptors;
    if (data_length + 2 > kTocBytes || data_length + 2 < needed || needed > reply_bytes) return nullptr;

    auto toc = com::Make<CDTOC>();
    // Slots below the first track stay empty, and AddEntry puts the lead-out in slot last + 1.
    toc->SetTrackCount(last + 1);
    int32_t previous_start = INT32_MIN;
    for (int32_t i = 0; i < descriptors; ++i) {
        const uint8_t* d = reply + 4 + 8 * i;
        bool lead_out = i == descriptors - 1;
        if (d[2] != (lead_out ? 0xAA : first + i)) return nullptr;
        if (!toc->AddEntry(d)) return nullptr;
        int32_t start = toc->Track(lead_out ? last + 1 : first + i)->StartLBA();
        if (start < 0 || start <= previous_start) return nullptr;
        previous_start = start;
    }
    return toc;
}

}  // namespace engine
