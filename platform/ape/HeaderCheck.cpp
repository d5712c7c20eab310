#include "platform/ape/HeaderCheck.hpp"

#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/ape/ApeBounds.hpp"

namespace apelib {

namespace {

constexpr uint16_t kFirstDescriptorVersion = 3980;
constexpr uint16_t kFlagHasPeakLevel = 4;
constexpr uint16_t kFlagHasSeekElements = 16;
constexpr uint16_t kFlagCreateWavHeader = 32;

bool ReadAt(int fd, int64_t offset, void* to, size_t bytes) {
    auto* out = static_cast<uint8_t*>(to);
    while (bytes > 0) {
        ssize_t n = ::pread(fd, out, bytes, offset);
        if (n <= 0) return false;
        out += n;
        offset += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Where the APE header starts: after the ID3v2 tags that may lead the file.
int64_t HeaderStart(int fd, int64_t file_size) {
    int64_t at = 0;
    uint8_t id3[10];
    while (at + 10 <= file_size && ReadAt(fd, at, id3, sizeof id3) && std::memcmp(id3, "ID3", 3) == 0) {
        int64_t size = (id3[6] & 0x7F) << 21 | (id3[7] & 0x7F) << 14 | (id3[8] & 0x7F) << 7 | (id3[9] & 0x7F);
        at += 10 + size + ((id3[5] & 0x10) ? 10 : 0);
    }
    return at;
}

// Every frame (its seek position plus the bytes before the header) starts
// inside the file, and the last one ends before the stored WAV tail: without
// that the demuxer sizes the last frame from the header's block count.
bool SeekTableFits(int fd, int64_t offset, int64_t entries, int64_t junk, int64_t wav_tail,
                   int64_t file_size) {
    if (offset < 0 || offset + entries * 4 > file_size) return false;
    std::vector<uint8_t> chunk(4096);
    int64_t last = 0;
    for (int64_t done = 0; done < entries;) {
        const int64_t n = std::min<int64_t>(entries - done, int64_t(chunk.size() / 4));
        if (!ReadAt(fd, offset + done * 4, chunk.data(), size_t(n * 4))) return false;
        for (int64_t i = 0; i < n; ++i) {
            last = junk + Le32(&chunk[size_t(i * 4)]);
            if (last >= file_size) return false;
        }
        done += n;
    }
    return entries == 0 || last + wav_tail + 4 <= file_size;  // at least one 32-bit word of data
}

}  // namespace

bool HeaderFitsFile(int fd, int64_t file_size) {
    const int64_t start = HeaderStart(fd, file_size);
    uint8_t head[76];
    if (start + int64_t(sizeof head) > file_size || !ReadAt(fd, start, head, sizeof head)) return false;
    if (std::memcmp(head, "MAC ", 4) != 0) return false;
    const uint16_t version = Le16(head + 4);
    if (version >= kFirstDescriptorVersion) {
        const int64_t descriptor = Le32(head + 8), header = Le32(head + 12), seek_bytes = Le32(head + 16);
        uint8_t fields[24];
        if (descriptor < 52 || start + descriptor + int64_t(sizeof fields) > file_size ||
            !ReadAt(fd, start + descriptor, fields, sizeof fields))
            return false;
        const int64_t frames = Le32(fields + 12);
        if (frames * kMinBytesPerFrame > file_size || seek_bytes > file_size) return false;
        return SeekTableFits(fd, start + descriptor + header, std::min(frames, seek_bytes / 4), start,
                             Le32(head + 32), file_size);
    }
    // Before 3.98: a fixed 32-byte header, then the optional fields the flags name.
    const uint16_t flags = Le16(head + 8);
    const int64_t wav_header = Le32(head + 16), wav_tail = Le32(head + 20), frames = Le32(head + 24);
    if (frames * kMinBytesPerFrame > file_size) return false;
    int64_t at = start + 32;
    if (flags & kFlagHasPeakLevel) at += 4;
    int64_t entries = frames;
    if (flags & kFlagHasSeekElements) {
        entries = Le32(head + (at - start));
        at += 4;
    }
    if (entries * 4 > file_size) return false;
    if (!(flags & kFlagCreateWavHeader)) at += wav_header;
    return SeekTableFits(fd, at, std::min(entries, frames), start, wav_tail, file_size);
}

}  // namespace apelib
