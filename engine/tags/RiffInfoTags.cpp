/*
 * Reads the tags of a RIFF WAVE file through the mmio chunk calls and publishes them.
 * ReadRiffInfoTag descends into the WAVE form, then its INFO list, and copies the known items into
 * an ID3TagInfo. ReadRiffID3Tag finds an ID3 chunk, closes the mmio handle, reopens the file with
 * FileOpen and hands the chunk's data offset to ParseID3v2Tag. LoadRiffTags runs both, each on its
 * own handle, and gives the ID3 fields precedence, filling their gaps from INFO.
 */
#include "engine/tags/RiffInfoTags.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/Bounds.hpp"
#include "engine/core/StreamTags.hpp"
#include "platform/mmio/Mmio.hpp"

namespace engine {

namespace {

constexpr uint32_t kMaxTextBytes = bounds::kMaxInfoTextBytes;
constexpr int kMaxChunks = bounds::kMaxInfoChunks;

// Lets the unique_ptr close the mmio file on every return path, the early ones included.
struct MmioCloser {
    void operator()(mmio::MmioFile* h) const { mmio::mmioClose(h, 0); }
};
using MmioHandle = std::unique_ptr<mmio::MmioFile, MmioCloser>;

mmio::FOURCC Code(const char* text) { return mmio::mmioStringToFOURCC(text, 0); }

// Opens the file and enters its RIFF WAVE form; null when it is none.
MmioHandle EnterWave(const std::string& path, mmio::MMCKINFO* riff) {
    MmioHandle h(mmio::mmioOpen(path.c_str(), mmio::MMIO_READ));
    if (!h) return h;
    *riff = {};
    riff->fccType = Code("WAVE");
    if (mmio::mmioDescend(h.get(), riff, nullptr, mmio::MMIO_FINDRIFF) != 0) return nullptr;
    // Writers that stream leave the form size 0 or all ones.
    if (riff->cksize == 0 || riff->cksize == 0xFFFFFFFFu) riff->cksize = 0x7FFFFFFFu - riff->dwDataOffset;
    return h;
}

// The text of an INFO item: up to its first NUL, UTF-8 when valid, else
// ISO-8859-1, without the blanks some writers pad with.
std::string ItemText(const std::vector<uint8_t>& bytes) {
    // Index of the first zero byte, or the whole size without one: the bytes S o n g 0 0 give 4.
    size_t length = static_cast<size_t>(std::find(bytes.begin(), bytes.end(), 0) - bytes.begin());
    uint8_t encoding = IsValidUtf8(bytes.data(), length) ? ID3_UTF8 : ID3_LATIN1;
    std::string text = BytesToText(bytes.data(), length, encoding, true);
    // Only trailing blanks go: "Title   " becomes "Title", and an all-blank item becomes empty.
    size_t last = text.find_last_not_of(' ');
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

// The first four characters of a date, as for an ID3 recording time.
std::string YearOf(const std::string& date) {
    // Counts characters, not bytes: each step passes one lead byte and its 10xxxxxx continuation
    // bytes. So "2003-05-01" gives "2003", and a multi-byte character counts once.
    size_t end = 0;
    for (int chars = 0; end < date.size() && chars < 4; ++chars) {
        ++end;
        while (end < date.size() && (static_cast<uint8_t>(date[end]) & 0xC0) == 0x80) ++end;
    }
    return date.substr(0, end);
}

}  // namespace

// When the file is no WAVE or has no INFO list, false comes back before info is cleared, so info
// keeps what it held.
bool ReadRiffInfoTag(const std::string& path, ID3TagInfo& info) {
    mmio::MMCKINFO riff;
    MmioHandle h = EnterWave(path, &riff);
    if (!h) return false;
    mmio::MMCKINFO list{};
    list.fccType = Code("INFO");
    if (mmio::mmioDescend(h.get(), &list, &riff, mmio::MMIO_FINDLIST) != 0) return false;

    ClearTagInfo(info);
    // IPRT text waits here and becomes the track only when ITRK left Track empty.
    std::string part;
    mmio::MMCKINFO item{};
    for (int n = 0; n < kMaxChunks && mmio::mmioDescend(h.get(), &item, &list, 0) == 0; ++n) {
        // Longer items are cut to kMaxTextBytes. A short or failed read shrinks the buffer to what
        // was read, never below zero.
        std::vector<uint8_t> bytes(std::min(item.cksize, kMaxTextBytes));
        int32_t got = mmio::mmioRead(h.get(), bytes.data(), static_cast<int32_t>(bytes.size()));
        bytes.resize(static_cast<size_t>(std::max(got, 0)));
        const std::string text = ItemText(bytes);
        // A repeated item id overwrites the earlier value; ids not listed, such as ISFT, are
        // skipped.
        if (item.ckid == Code("INAM"))
            info.Title = text;
        else if (item.ckid == Code("IART"))
            info.Artist = text;
        else if (item.ckid == Code("IPRD"))
            info.Album = text;
        else if (item.ckid == Code("ICRD"))
            info.Year = YearOf(text);
        else if (item.ckid == Code("IGNR"))
            info.Genre = text;
        else if (item.ckid == Code("ICMT"))
            info.Comment = text;
        else if (item.ckid == Code("ITRK"))
            info.Track = text;
        else if (item.ckid == Code("IPRT"))
            part = text;
        // Ascending moves to the end of the item so the next descend finds its sibling. A failure
        // ends the walk but keeps the fields already set.
        if (mmio::mmioAscend(h.get(), &item, 0) != 0) break;
    }
    if (info.Track.empty()) info.Track = part;
    return true;
}

// Works in two phases: the inner scope finds the chunk, and its mmio handle is closed at the brace
// before the plain file handle is opened on the same path.
bool ReadRiffID3Tag(const std::string& path, ID3TagInfo& info) {
    int64_t offset = -1;
    {
        mmio::MMCKINFO riff;
        MmioHandle h = EnterWave(path, &riff);
        if (!h) return false;
        // The first in the file, whichever spelling it has.
        mmio::MMCKINFO chunk{};
        for (int n = 0; n < kMaxChunks && mmio::mmioDescend(h.get(), &chunk, &riff, 0) == 0; ++n) {
            if (chunk.ckid == Code("id3 ") || chunk.ckid == Code("ID3 ")) {
                offset = chunk.dwDataOffset;
                break;
            }
            if (mmio::mmioAscend(h.get(), &chunk, 0) != 0) break;
        }
    }
    if (offset < 0) return false;
    FileRecord file = FileOpen(path, kernel::GENERIC_READ, kernel::FILE_SHARE_READ, kernel::OPEN_EXISTING);
    if (file.handle == kernel::INVALID_HANDLE_VALUE) return false;
    uint8_t magic[3] = {};
    // The seek must land exactly on the offset and the data must begin with ID3; otherwise the
    // chunk counts as no tag.
    bool found = FileSeek(file, static_cast<int32_t>(offset), kernel::FILE_BEGIN) == offset &&
                 FileRead(file, magic, 3) == 3 && magic[0] == 'I' && magic[1] == 'D' && magic[2] == '3';
    if (found) ParseID3v2Tag(file, static_cast<uint32_t>(offset), info);
    FileClose(file);
    return found;
}

void LoadRiffTags(const std::string& path, StreamTags& tags) {
    tags.ClearTags();
    ID3TagInfo id3, list;
    bool has_id3 = ReadRiffID3Tag(path, id3);
    // Nearly every tool names itself in INFO (ISFT): that alone is no tag.
    bool has_list =
        ReadRiffInfoTag(path, list) &&
        !(list.Artist + list.Album + list.Title + list.Genre + list.Comment + list.Year + list.Track).empty();
    if (!has_id3 && !has_list) return;
    // Only fields the ID3 tag left empty take the INFO value, so an INFO title never replaces an
    // ID3 one.
    if (has_id3) FillMissingFields(id3, list);
    PublishTags(has_id3 ? id3 : list, tags);
}

}  // namespace engine
