/*
 * Maps a single BIN onto disc addresses. Layout turns the sheet's tracks into an ascending list of
 * segments, each either a run of file sectors or a run of silence for a pregap or postgap, and
 * ReadSectors walks those segments with pread. Load owns the descriptor and lays the disc out
 * again each time it opens the BIN, so Tracks, LeadOut and reads follow the file that is open now.
 * LoadForRead skips the identity check while the last one is under 250 ms old.
 */
#include "platform/cdimage/ImageDisc.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/cdimage/CdImageBounds.hpp"

namespace cdimage {

ImageDisc::ImageDisc(CueSheet sheet) : sheet_(std::move(sheet)) {}

ImageDisc::~ImageDisc() {
    if (fd_ >= 0) ::close(fd_);
}

bool ImageDisc::LoadForRead() {
    constexpr auto kRecheck = std::chrono::milliseconds(250);
    auto now = std::chrono::steady_clock::now();
    if (fd_ >= 0 && now - checked_ < kRecheck) return true;
    return Load();
}

bool ImageDisc::Load() {
    checked_ = std::chrono::steady_clock::now();
    if (fd_ >= 0) {
        // A BIN deleted or replaced since it was opened is a disc taken out.
        struct stat open_st {
        }, path_st{};
        // The same device and inode mean the same file still sits at the path; any change closes
        // it and falls through to a fresh open and layout.
        if (::fstat(fd_, &open_st) == 0 && ::stat(sheet_.bin_path.c_str(), &path_st) == 0 &&
            open_st.st_ino == path_st.st_ino && open_st.st_dev == path_st.st_dev)
            return true;
        ::close(fd_);
        fd_ = -1;
    }
    // Without blocking: a FIFO in the BIN's place opens at once and is refused.
    int fd = ::open(sheet_.bin_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    // The division drops a trailing partial sector; when the layout fails, fd_ stays -1, so the
    // disc reads as absent.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !Layout(st.st_size / kRawSector)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool ImageDisc::Layout(int64_t bin_sectors) {
    segments_.clear();
    tracks_.clear();
    int64_t disc_pos = 0, file_pos = 0;
    // Appends a segment and advances disc_pos; only file-backed runs (file_start >= 0) advance
    // file_pos, so silence shifts later disc addresses without using BIN sectors.
    auto emit = [&](int64_t count, int64_t file_start) {
        if (count > 0) segments_.push_back({int32_t(disc_pos), int32_t(count), int32_t(file_start)});
        disc_pos += count;
        if (file_start >= 0) file_pos += count;
    };
    const auto& tracks = sheet_.tracks;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const CueTrack& t = tracks[i];
        int64_t first = t.index0 >= 0 ? t.index0 : t.index1;
        int64_t next = i + 1 < tracks.size()
                           ? (tracks[i + 1].index0 >= 0 ? tracks[i + 1].index0 : tracks[i + 1].index1)
                           : bin_sectors;
        if (next > bin_sectors || t.index1 >= bin_sectors)
            return false;                  // the sheet names sectors the BIN lacks
        emit(first - file_pos, file_pos);  // before track 1, if anything
        emit(t.pregap, -1);
        // Say track 1 covers file sectors 0..999 and track 2 has INDEX 00 at 1000, INDEX 01 at
        // 1150 and a 150-sector PREGAP. The pregap becomes disc 1000..1149, the file run from
        // sector 1000 starts at disc 1150, and INDEX 01 lands at 1150 + 150 = 1300.
        int64_t start = disc_pos + (t.index1 - file_pos);
        emit(next - file_pos, file_pos);
        emit(t.postgap, -1);
        if (disc_pos > kMaxLeadOut) return false;
        tracks_.push_back({t.number, t.control, int32_t(start)});
    }
    lead_out_ = int32_t(disc_pos);
    return true;
}

bool ImageDisc::ReadSectors(int32_t lba, int32_t count, uint8_t* out) {
    if (fd_ < 0 || count < 0 || lba < 0 || int64_t(lba) + count > lead_out_) return false;
    // upper_bound gives the first segment starting after lba, so the one before it holds lba;
    // segments are contiguous and ascending, so each pass steps to the next one.
    auto seg = std::upper_bound(segments_.begin(), segments_.end(), lba,
                                [](int32_t v, const Segment& s) { return v < s.disc_start; });
    while (count > 0) {
        if (seg == segments_.begin()) return false;
        const Segment& s = *std::prev(seg);
        int32_t within = lba - s.disc_start;
        int32_t n = std::min(count, s.count - within);
        if (n <= 0) return false;
        size_t bytes = size_t(n) * kRawSector;
        // Silence segments are returned as zeroed bytes without touching the file.
        if (s.file_start < 0) {
            std::memset(out, 0, bytes);
        } else {
            off_t at = off_t(s.file_start + within) * kRawSector;
            size_t done = 0;
            while (done < bytes) {
                ssize_t got = ::pread(fd_, out + done, bytes - done, at + off_t(done));
                if (got <= 0) return false;
                done += size_t(got);
            }
        }
        out += bytes;
        lba += n;
        count -= n;
        if (seg != segments_.end() && lba >= seg->disc_start) ++seg;
    }
    return true;
}

}  // namespace cdimage
