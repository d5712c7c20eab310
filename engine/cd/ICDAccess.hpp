// A CD device backend as the CD manager sees it: a list of drives it can
// reach, one of them selected, and the few operations a player needs.
#pragma once

#include <cstdint>
#include <string>

#include "engine/cd/CDTOC.hpp"
#include "mellix/mellix.h"

namespace engine {

class ICDAccess {
public:
    virtual ~ICDAccess() = default;
    // Finds the drives; STREAM_OK when at least one was found.
    virtual STREAM_ERR InitMe() = 0;
    virtual int32_t DeInitMe() = 0;
    // STREAM_OUT_OF_RANGE unless 0 <= index < DeviceCount.
    virtual STREAM_ERR SelectDevice(int32_t index) = 0;
    virtual std::string DeviceChar(int32_t index) = 0;  // the drive letter
    virtual std::string DeviceName(int32_t index) = 0;  // "vendor product revision"
    virtual std::string DevicePath(int32_t index) = 0;  // the node or CUE sheet
    virtual int32_t DeviceCount() = 0;
    // A fresh table of the selected drive's disc; *toc untouched on failure.
    virtual STREAM_ERR GetTOC(com::Ptr<CDTOC>* toc) = 0;
    // `sectors` raw sectors from block `lba` into ptr (sectors * 2352 bytes).
    virtual STREAM_ERR ReadSectorsRAW(int32_t lba, int32_t sectors, void* ptr) = 0;
    virtual STREAM_ERR OpenCD() = 0;
    virtual STREAM_ERR CloseCD() = 0;
    virtual bool IsDiscPresent() = 0;
};

}  // namespace engine
