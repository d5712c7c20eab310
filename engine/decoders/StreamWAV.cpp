#include "engine/decoders/StreamWAV.hpp"

#include <algorithm>
#include <cstring>

#include "engine/Bounds.hpp"
#include "engine/core/BstrText.hpp"
#include "engine/core/StreamContract.hpp"
#include "engine/decoders/modFunctions.hpp"
#include "engine/decoders/modMultimediaAPI.hpp"
#include "engine/tags/RiffInfoTags.hpp"

namespace engine {

namespace {
// A format chunk never needs more than the record and its 16-bit extra size.
constexpr int32_t kMaxFormatBytes = bounds::kMaxFormatBytes;

uint16_t Little16(const std::vector<uint8_t>& b, size_t at) {
    return at + 2 <= b.size() ? static_cast<uint16_t>(b[at] | b[at + 1] << 8) : 0;
}

// Some writers leave the byte rate of an ADPCM file 0; like ffmpeg and sox,
// take it from the block size and the samples a block holds (stated in the
// extra bytes, else what the block size leaves room for).
uint32_t AdpcmByteRate(const mmio::WAVEFORMATEX& f, const std::vector<uint8_t>& bytes) {
    if (f.nChannels == 0 || f.nBlockAlign == 0) return 0;
    uint32_t samples = f.cbSize >= 2 ? Little16(bytes, 18) : 0;
    if (samples == 0) {
        int64_t header = f.wFormatTag == mmio::WAVE_FORMAT_ADPCM ? 7 : 4;  // per channel
        int64_t data = int64_t(f.nBlockAlign) - header * f.nChannels;
        if (data <= 0) return 0;
        if (f.wFormatTag == mmio::WAVE_FORMAT_ADPCM)
            samples = static_cast<uint32_t>(data * 2 / f.nChannels + 2);
        else if (f.wBitsPerSample > 0)
            samples = static_cast<uint32_t>(data * 8 / (int64_t(f.wBitsPerSample) * f.nChannels) + 1);
    }
    if (samples == 0) return 0;
    // Rounded to the nearest byte, as the writers that fill it in do.
    uint64_t rate = (uint64_t(f.nBlockAlign) * f.nSamplesPerSec * 2 + samples) / (2 * uint64_t(samples));
    return static_cast<uint32_t>(std::min<uint64_t>(rate, UINT32_MAX));
}
}  // namespace

StreamWAV::~StreamWAV() { FileClose(file_); }

STREAM_ERR StreamWAV::Open(const std::string& path) {
    FileClose(file_);
    if (!FileReadable(path)) return STREAM_INVALID_SOURCE;
    LoadRiffTags(path, Tags());
    RiffChunk data = FindRiffChunk(path, "data");
    RiffChunk format = FindRiffChunk(path, "fmt ");
    if (data.offset == 0 || format.offset == 0 || format.size < 16) return STREAM_INVALID_SOURCE;

    FileRecord file = FileOpen(path, kernel::GENERIC_READ, kernel::FILE_SHARE_READ, kernel::OPEN_EXISTING);
    if (file.handle == kernel::INVALID_HANDLE_VALUE) return STREAM_INVALID_SOURCE;

    // Read what the chunk holds (never more than the file has), zero padded so
    // that the record and every extra byte it announces are in memory.
    int32_t length = FileLength(file);
    int32_t available = std::clamp(length - format.offset, 0, kMaxFormatBytes);
    int32_t to_read = std::min(format.size, available);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max(to_read, 18)), 0);
    FileSeek(file, format.offset, kernel::FILE_BEGIN);
    if (FileRead(file, bytes.data(), to_read) < 16) {
        FileClose(file);
        return STREAM_INVALID_SOURCE;
    }
    mmio::WAVEFORMATEX fields;
    std::memcpy(&fields, bytes.data(), sizeof fields);
    if (format.size < 18) fields.cbSize = 0;
    bytes.resize(std::max<size_t>(bytes.size(), 18u + fields.cbSize), 0);
    std::memcpy(bytes.data(), &fields, sizeof fields);

    const bool adpcm =
        fields.wFormatTag == mmio::WAVE_FORMAT_ADPCM || fields.wFormatTag == mmio::WAVE_FORMAT_IMA_ADPCM;
    if (adpcm && fields.nAvgBytesPerSec == 0) {
        fields.nAvgBytesPerSec = AdpcmByteRate(fields, bytes);
        std::memcpy(bytes.data(), &fields, sizeof fields);
    }
    // Without a byte rate or block size nothing can be timed or sought; no
    // channels or no sample rate is no sound at all.
    if (fields.nAvgBytesPerSec == 0 || fields.nBlockAlign == 0 || fields.nChannels == 0 ||
        fields.nSamplesPerSec == 0) {
        FileClose(file);
        return STREAM_INVALID_SOURCE;
    }
    // A data chunk claiming more than the file holds plays what exists.
    if (data.size < 0 || data.size > length - data.offset) data.size = std::max(0, length - data.offset);

    file_ = std::move(file);
    data_offset_ = data.offset;
    data_size_ = data.size;
    format_offset_ = format.offset;
    format_size_ = format.size;
    format_bytes_ = std::move(bytes);
    format_ = fields;
    FileSeek(file_, data_offset_, kernel::FILE_BEGIN);
    return STREAM_OK;
}

STREAM_ERR StreamWAV::ReadData(void* buffer, int32_t bytes, int32_t* bytesRead) {
    if (file_.handle == kernel::INVALID_HANDLE_VALUE) return STREAM_INVALID_SOURCE;
    int32_t position = FileTell(file_);
    if (position > DataEnd()) {
        *bytesRead = 0;
        return STREAM_END_OF_STREAM;
    }
    STREAM_ERR result = STREAM_OK;
    if (bytes < 0) bytes = 0;
    if (static_cast<int64_t>(position) + bytes > DataEnd()) {
        bytes = DataEnd() - position;
        result = STREAM_END_OF_STREAM;
    }
    int32_t got = FileRead(file_, buffer, bytes);
    *bytesRead = got < 0 ? 0 : got;
    // A file that ends early (or fails) has nothing more to give.
    if (got < bytes) result = STREAM_END_OF_STREAM;
    return result;
}

STREAM_ERR StreamWAV::Seek(int32_t value, SEEK_MODE mode) {
    if (file_.handle == kernel::INVALID_HANDLE_VALUE) return STREAM_OK;
    int64_t target = 0;
    if (mode == SEEK_PERCENT) {
        if (value < 0 || value > 100) return STREAM_OUT_OF_RANGE;
        target = RoundHalfEven(value / 100.0 * data_size_);
    } else if (mode == SEEK_SECONDS) {
        if (value < 0 || value > DurationMs() / 1000.0) return STREAM_OUT_OF_RANGE;
        target = static_cast<int64_t>(value) * format_.nAvgBytesPerSec;
    }
    int64_t position = data_offset_;
    if (value != 0) position = data_offset_ + target - target % format_.nBlockAlign;
    FileSeek(file_, static_cast<int32_t>(std::min<int64_t>(position, DataEnd())), kernel::FILE_BEGIN);
    return STREAM_OK;
}

int32_t StreamWAV::DurationMs() const {
    if (format_.nAvgBytesPerSec == 0) return 0;
    return static_cast<int32_t>(RoundHalfEven(double(data_size_) / format_.nAvgBytesPerSec * 1000.0));
}

int32_t StreamWAV::PositionMs() const {
    if (format_.nAvgBytesPerSec == 0 || file_.handle == kernel::INVALID_HANDLE_VALUE) return 0;
    return static_cast<int32_t>(
        RoundHalfEven(double(FileTell(file_) - data_offset_) / format_.nAvgBytesPerSec * 1000.0));
}

// ---- _ISoundStream ----------------------------------------------------------
HRESULT StreamWAV::get_Extensions(SAFEARRAY** out) { return ReturnExtensions({"wav"}, out); }
HRESULT StreamWAV::get_EndOfStream(VARIANT_BOOL* out) {
    return ReturnBool(file_.handle != kernel::INVALID_HANDLE_VALUE && FileTell(file_) >= DataEnd(), out);
}
HRESULT StreamWAV::get_Seekable(VARIANT_BOOL* out) { return ReturnBool(true, out); }
HRESULT StreamWAV::get_WFXPointer(intptr_t* out) {
    return ReturnValue<intptr_t>(format_bytes_.empty() ? 0 : reinterpret_cast<intptr_t>(format_bytes_.data()),
                                 out);
}

// ---- _ISoundInfo --------------------------------------------------------------
HRESULT StreamWAV::get_Force16Bit(VARIANT_BOOL* out) { return ReturnBool(false, out); }
HRESULT StreamWAV::get_samplerate(int32_t* out) { return ReturnValue<int32_t>(format_.nSamplesPerSec, out); }
HRESULT StreamWAV::get_channels(int16_t* out) { return ReturnValue<int16_t>(format_.nChannels, out); }
HRESULT StreamWAV::get_bitspersample(int16_t* out) {
    return ReturnValue<int16_t>(format_.wBitsPerSample, out);
}
HRESULT StreamWAV::get_Bitrate(int32_t* out) {
    return ReturnValue<int32_t>(static_cast<int32_t>(format_.nAvgBytesPerSec * 8u), out);
}
HRESULT StreamWAV::get_position(int32_t* out) { return ReturnValue(PositionMs(), out); }
HRESULT StreamWAV::get_Duration(int32_t* out) { return ReturnValue(DurationMs(), out); }

}  // namespace engine
