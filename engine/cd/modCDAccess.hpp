// What every CD backend shares: block-address arithmetic, the SCSI command
// blocks both SCSI backends send, and the reading of their replies.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/cd/CDTOC.hpp"
#include "mellix/mellix.h"

namespace engine {

constexpr int32_t kSectorBytes = 2352;
constexpr int32_t kSectorsPerSecond = 75;
constexpr int32_t kBlockSectors = 4;
constexpr int32_t kTocBytes = 804;  // 4 header bytes and 100 descriptors
constexpr int32_t kInquiryBytes = 76;

// minute * 4500 + second * 75 + frame - 150, and 450000 less from minute 90
// on (the lead-in's negative addresses).
int32_t MSFToLBA(int32_t minute, int32_t second, int32_t frame);

// One SCSI command block: the bytes and how many of them count.
struct CommandBlock {
    std::array<uint8_t, 16> bytes{};
    uint8_t length = 0;
};

CommandBlock TestUnitReadyCdb();
CommandBlock InquiryCdb();
CommandBlock StartStopUnitCdb(bool open_tray);
CommandBlock ReadTocCdb();
CommandBlock ReadCdCdb(int32_t lba, int32_t sectors);

// Byte 0 is 1 when the command succeeded; the sense bytes follow.
using CommandResult = std::array<uint8_t, 20>;

// Vendor, product and revision of a 76-byte INQUIRY reply, each cut at its
// first zero byte, blanks kept: "vendor product revision".
std::string InquiryName(const uint8_t reply[kInquiryBytes]);

// The table of contents in a READ TOC reply (block addresses). A reply that
// cannot describe a disc gives null: a data length beyond the buffer, no
// tracks, a first track above the last or above 99, descriptors missing or
// numbered out of order, start addresses that do not ascend, or a lead-out
// before the last track.
com::Ptr<CDTOC> TocFromReply(const uint8_t* reply, int32_t reply_bytes);

}  // namespace engine
