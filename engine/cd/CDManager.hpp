// The CD manager: chooses the device backend, selects a drive and a track,
// and reads the track's raw sectors four at a time as 44100 Hz, 16-bit
// stereo PCM.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "engine/cd/ICDAccess.hpp"
#include "engine/cd/modCDAccess.hpp"
#include "platform/mmio/WaveFormat.hpp"

namespace engine {

enum class CDBackend { kSPTI, kIOCTL, kASPI };

// Tests choose which backends a manager tries, in order; an empty list
// restores the usual order (pass-through, CD-ROM requests, ASPI).
void SetCDBackendCandidates(std::vector<CDBackend> candidates);

class CDManager {
public:
    CDManager();
    ~CDManager();
    CDManager(const CDManager&) = delete;
    CDManager& operator=(const CDManager&) = delete;

    bool InitManager(bool disable_ioctl);
    // Chooses the backend again when the host has added image drives since.
    bool RefreshDrives();
    STREAM_ERR SelectTrack(int32_t track);
    com::Ptr<CDTOC> GetTOC();
    bool IsDiscPresent();
    bool CloseCD();
    bool OpenCD();
    int32_t DeviceCount();
    std::string DeviceName(int32_t index);
    std::string DeviceChar(int32_t index);
    std::string DevicePath(int32_t index);
    bool SelectDevice(int32_t index);
    ICDAccess* Access() const { return access_.get(); }

    bool EndOfStream() const { return sector_pos_ >= track_length_; }
    const mmio::WAVEFORMATEX* WaveFormat() const { return &wave_format_; }
    STREAM_ERR Read(void* buffer, int32_t bytes, int32_t* bytes_read);
    STREAM_ERR SeekTo(int32_t value, SEEK_MODE mode);
    int32_t Position() const;
    int32_t Duration() const;
    void CloseSource() {}

private:
    bool FillBuffer();
    // Reads up to `blocks` whole blocks into out; the count read, -1 on failure.
    int32_t ReadBlocksDirect(uint8_t* out, int32_t blocks);
    static constexpr int32_t kMaxDirectBlocks = 16;  // 147 KiB in one command

    std::unique_ptr<ICDAccess> access_;
    bool disable_ioctl_ = false;
    uint64_t drives_generation_ = 0;
    com::Ptr<CDTOCTrack> current_track_;
    int32_t track_start_ = 0;
    int32_t track_length_ = 0;
    // Reads stop here: the next track when it is data, or the lead-out.
    int32_t read_limit_ = 0;
    int32_t sector_pos_ = 0;
    std::array<uint8_t, kBlockSectors * kSectorBytes> sector_buffer_{};
    int32_t buffer_pos_ = 0;
    int32_t buffer_fill_ = 0;
    mmio::WAVEFORMATEX wave_format_{};
};

}  // namespace engine
