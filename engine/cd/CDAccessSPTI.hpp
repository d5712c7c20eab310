// SCSI pass-through: the command blocks sent with SG_IO to drives opened
// for reading and writing.
#pragma once

#include "engine/cd/CDAccessDrives.hpp"
#include "engine/cd/modCDAccess.hpp"

namespace engine {

class CDAccessSPTI final : public CDAccessDrives {
public:
    explicit CDAccessSPTI(DriveSource source = {}) : CDAccessDrives(std::move(source)) {}
    ~CDAccessSPTI() override { DeInitMe(); }

    STREAM_ERR InitMe() override;
    STREAM_ERR GetTOC(com::Ptr<CDTOC>* toc) override;
    STREAM_ERR ReadSectorsRAW(int32_t lba, int32_t sectors, void* ptr) override;
    STREAM_ERR OpenCD() override;
    STREAM_ERR CloseCD() override;
    bool IsDiscPresent() override;

    // One command on one drive, reading `length` bytes into `data`.
    static CommandResult ExecCDB(cdimage::CdDevice& device, const CommandBlock& cdb, void* data,
                                 uint32_t length);

private:
    STREAM_ERR StartStop(bool open_tray);
};

}  // namespace engine
