// The CD-ROM requests of the Linux driver, on drives opened for reading:
// the table of contents entry by entry, CD-DA reads, drive status and tray.
#pragma once

#include "engine/cd/CDAccessDrives.hpp"
#include "engine/cd/modCDAccess.hpp"

namespace engine {

class CDAccessIOCTL final : public CDAccessDrives {
public:
    explicit CDAccessIOCTL(DriveSource source = {}) : CDAccessDrives(std::move(source)) {}
    ~CDAccessIOCTL() override { DeInitMe(); }

    STREAM_ERR InitMe() override;
    STREAM_ERR GetTOC(com::Ptr<CDTOC>* toc) override;
    STREAM_ERR ReadSectorsRAW(int32_t lba, int32_t sectors, void* ptr) override;
    STREAM_ERR OpenCD() override;
    STREAM_ERR CloseCD() override;
    bool IsDiscPresent() override;
};

}  // namespace engine
