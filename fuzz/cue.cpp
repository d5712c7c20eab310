// CUE sheets as an image drive reads them: the sheet's text parsed, then the
// disc laid out over a BIN of the size the first two input bytes give (in
// sectors, a sparse memory file), and sectors read at each track's start, at
// the lead-out's edge and past it.
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz/support/MemoryFile.hpp"
#include "platform/cdimage/CueSheet.hpp"
#include "platform/cdimage/ImageDisc.hpp"

namespace {

// The BIN: its own memory file, apart from the shared one.
class SparseBin {
public:
    SparseBin() : fd_(::memfd_create("fuzz-bin", MFD_CLOEXEC)) {
        if (fd_ < 0) std::abort();
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    const std::string& Sized(int64_t sectors) {
        if (::ftruncate(fd_, 0) != 0 || ::ftruncate(fd_, sectors * cdimage::kRawSector) != 0) std::abort();
        return path_;
    }

private:
    int fd_;
    std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static SparseBin bin;
    const int64_t sectors = int64_t(data[0]) << 8 | data[1];
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    cdimage::ParseCueTime(text);

    cdimage::CueSheet sheet;
    std::string error;
    if (!cdimage::ParseCueText(text, "/nonexistent", &sheet, &error)) return 0;
    sheet.bin_path = bin.Sized(sectors * 16);  // up to about 2.4 GB of address space, none of it stored
    fuzz::DescriptorCheck descriptors;
    cdimage::ImageDisc disc(std::move(sheet));
    if (!disc.Load()) return 0;
    std::vector<uint8_t> sector(2 * cdimage::kRawSector);
    for (const auto& track : disc.Tracks()) disc.ReadSectors(track.start, 2, sector.data());
    for (int32_t lba : {disc.LeadOut() - 2, disc.LeadOut() - 1, disc.LeadOut(), -1})
        disc.ReadSectors(lba, 2, sector.data());
    return 0;
}
