// The image drive: a device model that answers, from a BIN and its CUE
// sheet, the SCSI commands a CD drive answers (TEST UNIT READY, INQUIRY,
// START STOP UNIT, READ TOC, READ CD) and the Linux CD-ROM requests, as a
// drive would: "medium not present" while the BIN is missing, eject and load
// accepted and ignored.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/cdimage/CdDevice.hpp"
#include "platform/cdimage/ImageDisc.hpp"

namespace cdimage {

struct ScsiOutcome {
    uint8_t status = 0;  // 0 GOOD, 2 CHECK CONDITION
    uint8_t sense[18] = {};
    uint8_t sense_length = 0;
    uint32_t transferred = 0;
};

class ImageDrive final : public CdDevice {
public:
    // Null with *error set when the sheet cannot be parsed.
    static std::unique_ptr<ImageDrive> Open(const std::string& cue_path, std::string* error);

    // One SCSI command: `data` receives at most data_length bytes.
    ScsiOutcome Execute(const uint8_t* cdb, size_t cdb_length, uint8_t* data, uint32_t data_length);
    int Ioctl(unsigned long request, void* arg) override;

    // The 36 standard INQUIRY bytes and 40 of zeros: vendor "Image", the
    // sheet's file name as the product, revision "CUE".
    void InquiryData(uint8_t out[76]) const;
    ImageDisc& Disc() { return disc_; }

private:
    ImageDrive(std::string cue_path, CueSheet sheet)
        : cue_path_(std::move(cue_path)), disc_(std::move(sheet)) {}
    ScsiOutcome ReadToc(const uint8_t* cdb, uint8_t* data, uint32_t data_length);
    ScsiOutcome ReadCd(const uint8_t* cdb, uint8_t* data, uint32_t data_length);
    int SgIo(void* arg);

    std::string cue_path_;
    ImageDisc disc_;
};

}  // namespace cdimage
