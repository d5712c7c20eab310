/*
 * Picks a CD backend and streams the audio of one track from it as PCM. InitManager tries the
 * candidate backends in order and keeps the first that initialises. SelectTrack reads the table,
 * fixes the track's start, length and read limit, and resets the position. Read serves bytes from
 * a sector buffer filled by FillBuffer, or reads whole blocks straight from the drive through
 * ReadBlocksDirect; SeekTo and Position work in sectors converted to milliseconds. The backend,
 * track and stream position are shared state, and each call to InitManager or SelectTrack resets
 * it.
 */
#include "engine/cd/CDManager.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/cd/CDAccessASPI.hpp"
#include "engine/cd/CDAccessIOCTL.hpp"
#include "engine/cd/CDAccessSPTI.hpp"
#include "engine/cd/modDevIoCtl.hpp"
#include "engine/decoders/modFunctions.hpp"
#include "engine/decoders/modMultimediaAPI.hpp"

namespace engine {

namespace {

std::mutex g_candidates_lock;
std::vector<CDBackend> g_candidates;

std::vector<CDBackend> Candidates(bool disable_ioctl) {
    std::lock_guard guard(g_candidates_lock);
    // An override list set through SetCDBackendCandidates wins over the defaults and ignores
    // disable_ioctl.
    if (!g_candidates.empty()) return g_candidates;
    if (disable_ioctl) return {CDBackend::kSPTI, CDBackend::kASPI};
    return {CDBackend::kSPTI, CDBackend::kIOCTL, CDBackend::kASPI};
}

std::unique_ptr<ICDAccess> Make(CDBackend kind) {
    switch (kind) {
        case CDBackend::kSPTI:
            return std::make_unique<CDAccessSPTI>();
        case CDBackend::kIOCTL:
            return std::make_unique<CDAccessIOCTL>();
        case CDBackend::kASPI:
            return std::make_unique<CDAccessASPI>();
    }
    return nullptr;
}

int32_t SectorsToMs(int64_t sectors) {
    // Rounds half to even: with kSectorsPerSecond at the CD rate of 75, 300 sectors give 4000 ms.
    return int32_t(RoundHalfEven(double(sectors) * 1000.0 / kSectorsPerSecond));
}

}  // namespace

void SetCDBackendCandidates(std::vector<CDBackend> candidates) {
    std::lock_guard guard(g_candidates_lock);
    g_candidates = std::move(candidates);
}

CDManager::CDManager() : wave_format_(MakePCMFormat(44100, 2, 16)) {
    (void)IoControlCode(IOCTL_SCSI_GET_ADDRESS);
}

CDManager::~CDManager() {
    if (access_) access_->DeInitMe();
}

bool CDManager::InitManager(bool disable_ioctl) {
    disable_ioctl_ = disable_ioctl;
    drives_generation_ = ImageDrivesGeneration();
    // The old backend is shut down first, so its drives are released before the candidates open
    // them again.
    if (access_) access_->DeInitMe();
    access_.reset();
    current_track_.reset();
    track_length_ = sector_pos_ = buffer_pos_ = buffer_fill_ = 0;
    for (CDBackend kind : Candidates(disable_ioctl)) {
        std::unique_ptr<ICDAccess> candidate = Make(kind);
        if (candidate && candidate->InitMe() == STREAM_OK) {
            access_ = std::move(candidate);
            return true;
        }
    }
    return false;
}

bool CDManager::RefreshDrives() {
    // A changed image-drive generation means the drive list may differ, so the whole manager is
    // set up again with the same settings.
    if (ImageDrivesGeneration() != drives_generation_) return InitManager(disable_ioctl_);
    return access_ != nullptr;
}

com::Ptr<CDTOC> CDManager::GetTOC() {
    com::Ptr<CDTOC> toc;
    if (!access_ || access_->GetTOC(&toc) != STREAM_OK) return nullptr;
    return toc;
}

bool CDManager::IsDiscPresent() { return access_ && access_->IsDiscPresent(); }
bool CDManager::CloseCD() { return access_ && access_->CloseCD() == STREAM_OK; }
bool CDManager::OpenCD() { return access_ && access_->OpenCD() == STREAM_OK; }
int32_t CDManager::DeviceCount() { return access_ ? access_->DeviceCount() : 0; }
std::string CDManager::DeviceName(int32_t index) {
    return access_ ? access_->DeviceName(index) : std::string();
}
std::string CDManager::DeviceChar(int32_t index) {
    return access_ ? access_->DeviceChar(index) : std::string();
}
std::string CDManager::DevicePath(int32_t index) {
    return access_ ? access_->DevicePath(index) : std::string();
}
bool CDManager::SelectDevice(int32_t index) { return access_ && access_->SelectDevice(index) == STREAM_OK; }

STREAM_ERR CDManager::SelectTrack(int32_t track) {
    // Only the low byte is kept, so 257 selects track 1; track 0, and any track without a
    // following entry, is refused.
    track &= 0xFF;
    com::Ptr<CDTOC> toc = GetTOC();
    if (!toc || track == 0 || track > toc->TrackCount() - 1) return STREAM_OUT_OF_RANGE;
    CDTOCTrack* entry = toc->Track(track);
    // The next entry's start ends this track, so that entry must exist and must not be empty.
    CDTOCTrack* next = toc->Track(track + 1);
    if (entry->Empty() || next->Empty()) return STREAM_OUT_OF_RANGE;
    // Data sectors played as sound are noise at full scale.
    if (!entry->IsAudio()) return STREAM_NOT_SUPPORTED;
    current_track_ = com::Ptr<CDTOCTrack>(entry);
    track_start_ = entry->StartLBA();
    track_length_ = next->StartLBA() - track_start_;
    // The last block may run into the next audio track, as a drive plays
    // on; never into a data track or past the lead-out, which no drive reads
    // as sound.
    bool next_is_sound = track + 1 < toc->TrackCount() && next->IsAudio();
    // When the next entry is the table's last, the limit is its start even if that entry counts as
    // audio.
    read_limit_ = next_is_sound ? INT32_MAX : next->StartLBA();
    sector_pos_ = 0;
    buffer_pos_ = buffer_fill_ = 0;
    return STREAM_OK;
}

bool CDManager::FillBuffer() {
    if (!access_ || sector_pos_ >= track_length_) return false;
    int32_t lba = track_start_ + sector_pos_;
    // With the limit at the track end, a block crossing it is cut short; that is always the last
    // block, since the position then passes the length.
    int32_t sectors = std::min<int64_t>(kBlockSectors, int64_t(read_limit_) - lba);
    if (sectors <= 0) return false;
    if (access_->ReadSectorsRAW(lba, sectors, sector_buffer_.data()) != STREAM_OK) return false;
    sector_pos_ += kBlockSectors;
    buffer_pos_ = 0;
    buffer_fill_ = sectors * kSectorBytes;
    return true;
}

// Whole blocks the caller has room for go straight into its memory, several
// in one command; the block in hand and a last partial block pass through
// the sector buffer. Either way the same sectors arrive in the same order.
int32_t CDManager::ReadBlocksDirect(uint8_t* out, int32_t blocks) {
    int64_t lba = int64_t(track_start_) + sector_pos_;
    // Both counts round down, so if two and a half blocks remain, two are read here and the last
    // half goes through FillBuffer.
    int64_t in_track = (int64_t(track_length_) - sector_pos_) / kBlockSectors;
    int64_t before_limit = (int64_t(read_limit_) - lba) / kBlockSectors;
    int32_t n = int32_t(std::min<int64_t>({blocks, in_track, before_limit, kMaxDirectBlocks}));
    if (n <= 0) return 0;
    // A failed read returns -1 so that Read stops; 0 only means that no whole block fits.
    if (!access_ || access_->ReadSectorsRAW(int32_t(lba), n * kBlockSectors, out) != STREAM_OK) return -1;
    sector_pos_ += n * kBlockSectors;
    return n;
}

STREAM_ERR CDManager::Read(void* buffer, int32_t bytes, int32_t* bytes_read) {
    constexpr int32_t kBlockBytes = kBlockSectors * kSectorBytes;
    *bytes_read = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (*bytes_read < bytes) {
        int32_t wanted = bytes - *bytes_read;
        // Data already in the sector buffer is always handed out first, so bytes keep their order.
        int32_t n = std::min(wanted, buffer_fill_ - buffer_pos_);
        if (n > 0) {
            std::memcpy(out + *bytes_read, sector_buffer_.data() + buffer_pos_, size_t(n));
            buffer_pos_ += n;
            *bytes_read += n;
            continue;
        }
        if (wanted >= kBlockBytes) {
            int32_t blocks = ReadBlocksDirect(out + *bytes_read, wanted / kBlockBytes);
            // Read then ends with bytes_read holding what was delivered before the failure.
            if (blocks < 0) return STREAM_END_OF_STREAM;
            if (blocks > 0) {
                *bytes_read += blocks * kBlockBytes;
                continue;
            }
        }
        if (!FillBuffer()) return STREAM_END_OF_STREAM;
    }
    return STREAM_OK;
}

// A rejected value moves nothing; an accepted one drops the rest of the
// block in hand, so playback goes on exactly at the new sector.
STREAM_ERR CDManager::SeekTo(int32_t value, SEEK_MODE mode) {
    int32_t target = sector_pos_;
    if (mode == SEEK_PERCENT) {
        if (value < 0 || value > 100) return STREAM_OUT_OF_RANGE;
        // For example, 50 percent of a 4000 ms track at 75 sectors per second targets sector 150.
        target = int32_t(RoundHalfEven(value / 100.0 * (Duration() / 1000.0) * kSectorsPerSecond));
    } else if (mode == SEEK_SECONDS) {
        if (value < 0 || value > Duration() / 1000.0) return STREAM_OUT_OF_RANGE;
        // Each whole second is kSectorsPerSecond sectors; a target past the track end is clamped
        // below.
        target = value * kSectorsPerSecond;
    } else {
        // Other modes are accepted but leave the position unchanged.
        return STREAM_OK;
    }
    sector_buffer_.fill(0);
    sector_pos_ = std::min(target, track_length_);
    buffer_pos_ = buffer_fill_ = 0;
    return STREAM_OK;
}

int32_t CDManager::Position() const { return SectorsToMs(sector_pos_); }
int32_t CDManager::Duration() const { return SectorsToMs(track_length_); }

}  // namespace engine
