/*
 * Finds the offsets of an MP3 file's audio frames lazily. Each question, a frame number or a byte
 * offset, extends a forward walk of frame headers only as far as it needs. The walk appends each
 * frame it finds to a sorted offset list that later questions reuse. HeaderAt reads the bytes
 * through a window of up to 64 KiB, loaded from the caller's file handle. While in step, each
 * header matching the first frame is taken and its length leads to the next; after a miss, the
 * walk scans for a 0xFF byte and waits for two linked headers. Reset must come first; it drops all
 * earlier findings.
 */
#include "engine/decoders/MP3FrameIndex.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace engine {

namespace {
constexpr int64_t kWindowBytes = 64 * 1024;
}

void MP3FrameIndex::Reset(const FileRecord* file, int64_t fileLength, int64_t audioStart,
                          const MPEGFrameHeader& first) {
    file_ = file;
    file_length_ = fileLength;
    first_ = first;
    offsets_.clear();
    offsets_.shrink_to_fit();
    next_ = audioStart;
    in_sync_ = true;
    // A null file marks the walk finished at once, so Clear leaves an index that answers every
    // question with no frames.
    done_ = file == nullptr;
    window_.clear();
    window_at_ = 0;
}

int64_t MP3FrameIndex::FrameOffset(uint64_t number) {
    // Walks until frame `number` is known (number + 1 offsets), with no limit on the byte offset.
    WalkUntil(std::numeric_limits<int64_t>::max(), number + 1);
    return number < offsets_.size() ? offsets_[number] : -1;
}

uint64_t MP3FrameIndex::FramesBefore(int64_t offset) {
    // Walks only until the last known frame starts at or past `offset`, so the list is complete
    // below it. Example: offsets {100, 518, 936} and offset 518 give 1.
    WalkUntil(offset, std::numeric_limits<uint64_t>::max());
    return static_cast<uint64_t>(std::lower_bound(offsets_.begin(), offsets_.end(), offset) -
                                 offsets_.begin());
}

bool MP3FrameIndex::FirstFrameFrom(int64_t offset, uint64_t* number, int64_t* frameOffset) {
    uint64_t before = FramesBefore(offset);
    // The count doubles as the index of the first frame at or after `offset`; it equals the size
    // only when the walk ended before reaching one.
    if (before >= offsets_.size()) return false;
    *number = before;
    *frameOffset = offsets_[before];
    return true;
}

void MP3FrameIndex::WalkUntil(int64_t offset, uint64_t frames) {
    while (!done_ && offsets_.size() < frames && (offsets_.empty() || offsets_.back() < offset)) {
        // Fewer than four bytes left cannot hold a header, which ends the walk for good.
        if (next_ + 4 > file_length_) {
            done_ = true;
            break;
        }
        int32_t length = 0;
        if (Continues(next_, &length)) {
            // Out of step, a header counts only when the next one follows it,
            // so junk and trailing tags do not pass for frames.
            int32_t next_length = 0;
            int64_t after = next_ + length;
            // In step, one matching header is enough; a frame that ends exactly at the file's end
            // also counts.
            if (in_sync_ || after == file_length_ || Continues(after, &next_length)) {
                offsets_.push_back(static_cast<uint32_t>(next_));
                next_ = after;
                in_sync_ = true;
                continue;
            }
        }
        in_sync_ = false;
        // On to the next byte that can begin a header.
        int64_t p = next_ + 1;
        for (;;) {
            MPEGFrameHeader unused;
            // HeaderAt is called here only so that the window covers p; its result ends the scan
            // when p is past the end or the read fails, and p = file_length_ then ends the walk.
            if (p + 4 > file_length_ || !HeaderAt(p, &unused)) {
                p = file_length_;
                break;
            }
            const uint8_t* from = window_.data() + (p - window_at_);
            const uint8_t* end = window_.data() + window_.size();
            const uint8_t* hit = static_cast<const uint8_t*>(std::memchr(from, 0xFF, end - from));
            if (hit) {
                p += hit - from;
                break;
            }
            // No 0xFF in the rest of the window: the next pass starts past it, which makes
            // HeaderAt load a fresh window there.
            p += end - from;
        }
        next_ = p;
    }
}

bool MP3FrameIndex::HeaderAt(int64_t offset, MPEGFrameHeader* header) {
    if (!file_ || offset < 0 || offset + 4 > file_length_) return false;
    // A header needs all four bytes inside the window; otherwise a new window is read starting at
    // `offset` itself.
    if (offset < window_at_ || offset + 4 > window_at_ + static_cast<int64_t>(window_.size())) {
        // Read the next stretch through the stream's handle, then put its
        // file pointer back where the reader left it.
        int64_t count = std::min(kWindowBytes, file_length_ - offset);
        int32_t saved = FileTell(*file_);
        window_.resize(static_cast<size_t>(count));
        window_at_ = offset;
        int32_t got = 0;
        if (FileSeek(*file_, static_cast<int32_t>(offset), kernel::FILE_BEGIN) == offset)
            got = FileRead(*file_, window_.data(), static_cast<int32_t>(count));
        window_.resize(static_cast<size_t>(std::max(got, 0)));
        FileSeek(*file_, saved, kernel::FILE_BEGIN);
        if (window_.size() < 4) {
            // The file shrank or cannot be read: nothing more to find.
            file_length_ = offset;
            return false;
        }
    }
    *header = DecodeFrameHeader(window_.data() + (offset - window_at_));
    return true;
}

bool MP3FrameIndex::Continues(int64_t offset, int32_t* length) {
    MPEGFrameHeader h;
    if (!HeaderAt(offset, &h) || !ContinuesStream(first_, h)) return false;
    *length = FrameLength(h);
    return true;
}

}  // namespace engine
