#include "engine/decoders/StreamMP3.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/BstrText.hpp"
#include "engine/core/StreamContract.hpp"
#include "engine/decoders/modFunctions.hpp"
#include "engine/tags/modID3Tags.hpp"

namespace engine {

namespace {

// The longest frame any header describes (layer II, 160 kbit/s at 8000 Hz,
// padded): enough to see the header that follows the last candidate.
constexpr int64_t kLargestFrame = bounds::kLargestMpegFrame;

MPEGLayer3WaveFormat MakeLayer3Format(const MPEGFrameHeader& h) {
    MPEGLayer3WaveFormat f{};
    f.wfx.wFormatTag = mmio::WAVE_FORMAT_MPEGLAYER3;
    f.wfx.nChannels = static_cast<uint16_t>(ChannelCount(h));
    f.wfx.nSamplesPerSec = static_cast<uint32_t>(SampleRate(h));
    f.wfx.nAvgBytesPerSec = 16384;  // fixed, whatever the file's bit rate
    f.wfx.nBlockAlign = 1;
    f.wfx.wBitsPerSample = 0;
    f.wfx.cbSize = 12;
    f.wID = 1;       // MPEG
    f.fdwFlags = 2;  // padding off
    f.nBlockSize = 522;
    f.nFramesPerBlock = 1;
    f.nCodecDelay = 1393;
    return f;
}

int32_t Milliseconds(double value) {
    return static_cast<int32_t>(std::clamp<double>(RoundHalfEven(value), INT32_MIN, INT32_MAX));
}

}  // namespace

int64_t FindFrameHeader(const uint8_t* bytes, size_t count, int64_t start, int64_t fileLength) {
    int64_t fallback = -1;
    for (int64_t at = 0; at <= StreamMP3::kSearchSpan && at + 4 <= static_cast<int64_t>(count); ++at) {
        if (bytes[at] != 0xFF) continue;
        MPEGFrameHeader h = DecodeFrameHeader(bytes + at);
        if (!IsValidFrameHeader(h)) continue;
        if (fallback < 0) fallback = start + at;
        // A header whose successor follows it is the stream's, not a stray
        // pattern in junk or in a picture.
        int32_t length = FrameLength(h);
        if (length <= 0) continue;
        int64_t next = at + length;
        if (start + next == fileLength) return start + at;
        if (next + 4 <= static_cast<int64_t>(count) && ContinuesStream(h, DecodeFrameHeader(bytes + next)))
            return start + at;
    }
    return fallback;
}

StreamMP3::StreamMP3() = default;

StreamMP3::~StreamMP3() { FileClose(file_); }

void StreamMP3::Close() {
    frames_.Clear();
    FileClose(file_);
    file_length_ = 0;
}

STREAM_ERR StreamMP3::Open(const std::string& path) {
    if (!FileReadable(path)) return STREAM_INVALID_SOURCE;
    Close();
    LoadID3Tags(path, Tags());

    FileRecord file = FileOpen(path, kernel::GENERIC_READ, kernel::FILE_SHARE_READ, kernel::OPEN_EXISTING);
    if (file.handle == kernel::INVALID_HANDLE_VALUE) return STREAM_INVALID_SOURCE;
    auto fail = [&file] {
        FileClose(file);
        return STREAM_INVALID_SOURCE;
    };
    const int64_t length = FileLength(file);

    // The audio begins where the leading tags end, however large they are.
    const int64_t start = LeadingID3v2End(file);
    if (start >= length) return fail();
    std::vector<uint8_t> window(
        static_cast<size_t>(std::min(length - start, kSearchSpan + kLargestFrame + 8)));
    FileSeek(file, static_cast<int32_t>(start), kernel::FILE_BEGIN);
    int32_t got = FileRead(file, window.data(), static_cast<int32_t>(window.size()));
    if (got < 4) return fail();
    const int64_t first = FindFrameHeader(window.data(), static_cast<size_t>(got), start, length);
    if (first < 0) return fail();

    MPEGFrameHeader header = DecodeFrameHeader(window.data() + (first - start));
    // Free format (and anything else without a frame length) cannot be timed
    // or sought.
    const int32_t frame_length = FrameLength(header);
    if (frame_length <= 0 || SamplesPerFrame(header) == 0) return fail();

    // The first frame and enough after it for a VBRI table and the bit rates
    // of the first audio frames.
    std::vector<uint8_t> head(static_cast<size_t>(std::min(length - first, kSearchSpan + kLargestFrame)), 0);
    FileSeek(file, static_cast<int32_t>(first), kernel::FILE_BEGIN);
    int32_t head_bytes = std::max(FileRead(file, head.data(), static_cast<int32_t>(head.size())), 0);
    head.resize(static_cast<size_t>(head_bytes));
    const size_t frame_bytes = std::min(head.size(), static_cast<size_t>(frame_length));

    file_ = std::move(file);
    file_length_ = length;
    first_frame_offset_ = first;
    header_ = header;
    audio_start_ = first + (IsInfoFrame(header, head.data(), frame_bytes) ? frame_length : 0);
    // Encoders write their header frame first; one found after other bytes
    // (zero padding aside) belongs to a fragment of some other stream.
    const auto gap = window.begin() + (first - start);
    const bool at_start = std::all_of(window.begin(), gap, [](uint8_t b) { return b == 0; });
    ReadStreamFacts(head.data(), head.size(), at_start);
    format_ = MakeLayer3Format(header);
    frames_.Reset(&file_, file_length_, audio_start_, header_);
    FileSeek(file_, static_cast<int32_t>(first_frame_offset_), kernel::FILE_BEGIN);
    return STREAM_OK;
}

void StreamMP3::ReadStreamFacts(const uint8_t* bytes, size_t length, bool atStart) {
    const size_t frame_bytes = std::min(length, static_cast<size_t>(FrameLength(header_)));
    xing_ = ReadXingHeader(bytes, frame_bytes);
    vbri_ = xing_.found ? VBRIInfo{} : ReadVBRIHeader(bytes, length);
    if (!atStart) xing_ = XingInfo{}, vbri_ = VBRIInfo{};
    header_frames_ = xing_.found ? xing_.frames : vbri_.frames;
    header_bytes_ = xing_.found ? xing_.bytes : vbri_.bytes;
    // A header whose counts contradict each other (or the file) is an
    // encoder's mistake: the audio frames themselves say more.
    counts_usable_ = (xing_.found || vbri_.found) &&
                     CountsAgree(header_, header_frames_, header_bytes_, file_length_ - first_frame_offset_);
    if (!counts_usable_) header_frames_ = header_bytes_ = 0;
    const size_t audio = static_cast<size_t>(audio_start_ - first_frame_offset_);
    audio_bitrate_ = audio < length ? AverageBitrate(bytes + audio, length - audio, header_) : 0;
    // An audio frame cut off by the end of the file still has its own rate.
    if (audio_bitrate_ == 0) {
        MPEGFrameHeader h = audio + 4 <= length ? DecodeFrameHeader(bytes + audio) : header_;
        audio_bitrate_ = BitrateKbps(ContinuesStream(header_, h) ? h : header_) * 1000;
    }
}

int64_t StreamMP3::StreamBytes() const {
    if (!IsOpen()) return 0;
    if (header_bytes_ > 0) return header_bytes_;
    return file_length_ - first_frame_offset_;
}

int64_t StreamMP3::TotalFrames() const {
    if (header_frames_ > 0) return header_frames_;
    int32_t length = FrameLength(header_);
    return length > 0 ? StreamBytes() / length : 0;
}

int32_t StreamMP3::DurationMs() const {
    if (!IsOpen()) return 0;
    int32_t rate = SampleRate(header_);
    if (counts_usable_)
        return rate > 0 ? Milliseconds(double(TotalFrames()) * SamplesPerFrame(header_) / rate * 1000.0) : 0;
    // Taken as constant bit rate at the rate of the first audio frames.
    return audio_bitrate_ > 0 ? Milliseconds(double(StreamBytes()) * 8.0 / audio_bitrate_ * 1000.0) : 0;
}

// The stream's average: the encoder's byte count over the time its frame
// count gives. A constant bit rate file ("Info") shows the rate its audio
// frames share, as does a file without a byte count.
int32_t StreamMP3::BitrateBps() const {
    if (!HasHeader()) return 0;
    if (counts_usable_ && header_bytes_ > 0 && !xing_.cbr) {
        double seconds = double(TotalFrames()) * SamplesPerFrame(header_) / SampleRate(header_);
        if (seconds > 0) return Milliseconds(header_bytes_ * 8.0 / seconds);
    }
    return audio_bitrate_ > 0 ? audio_bitrate_ : BitrateKbps(header_) * 1000;
}

int64_t StreamMP3::ReadOffset() const { return IsOpen() ? FileTell(file_) : -1; }

// The true time of the read position: the audio frames before it, each
// SamplesPerFrame long. Tag bytes before the first frame count for nothing.
int32_t StreamMP3::PositionMs() {
    if (!IsOpen()) return 0;
    int64_t at = FileTell(file_);
    if (at <= audio_start_) return 0;
    uint64_t frames = frames_.FramesBefore(at);
    return Milliseconds(double(frames) * SamplesPerFrame(header_) / SampleRate(header_) * 1000.0);
}

STREAM_ERR StreamMP3::ReadData(void* buffer, int32_t bytes, int32_t* bytesRead) {
    *bytesRead = 0;
    if (!IsOpen()) return STREAM_INVALID_SOURCE;
    if (FileAtEnd(file_)) return STREAM_END_OF_STREAM;
    if (bytes <= 0 || !buffer) return STREAM_OK;
    int32_t got = FileRead(file_, buffer, bytes);
    if (got < 0) return STREAM_READ_ERROR;
    *bytesRead = got;
    // A file that gives nothing before its end (it shrank) has ended.
    return got == 0 ? STREAM_END_OF_STREAM : STREAM_OK;
}

// A share of the stream's bytes: through the encoder's seek table when there
// is one, else in proportion; 100 % is the end. Xing entries are 256ths of
// the stream; VBRI entries are the bytes of each run of frames.
int64_t StreamMP3::PercentTarget(int32_t percent) const {
    if (counts_usable_ && !xing_.found && vbri_.HasSeekTable() && percent < 100) {
        double frame = percent / 100.0 * double(TotalFrames());
        double run = frame / vbri_.framesPerEntry;
        size_t whole = static_cast<size_t>(run);
        int64_t offset = audio_start_;
        for (size_t i = 0; i < whole && i < vbri_.table.size(); ++i) offset += vbri_.table[i];
        if (whole < vbri_.table.size()) offset += RoundHalfEven((run - double(whole)) * vbri_.table[whole]);
        return offset;
    }
    double share;
    if (counts_usable_ && xing_.HasSeekTable())
        share = percent >= 100 ? 1.0 : xing_.seekTable[static_cast<size_t>(percent)] / 256.0;
    else
        share = percent / 100.0;
    return first_frame_offset_ + RoundHalfEven(share * double(StreamBytes()));
}

int64_t StreamMP3::SnapToFrame(int64_t target) {
    if (target <= first_frame_offset_) return first_frame_offset_;
    if (target >= file_length_) return file_length_;
    uint64_t number = 0;
    int64_t offset = 0;
    // Without a frame after the target the codec layer finds its own way.
    return frames_.FirstFrameFrom(target, &number, &offset) ? offset : target;
}

int64_t StreamMP3::SecondsTarget(int32_t seconds) {
    if (seconds == 0) return first_frame_offset_;
    uint64_t frame = static_cast<uint64_t>(int64_t(seconds) * SampleRate(header_) / SamplesPerFrame(header_));
    int64_t offset = frames_.FrameOffset(frame);
    return offset < 0 ? file_length_ : offset;
}

STREAM_ERR StreamMP3::Seek(int32_t value, SEEK_MODE mode) {
    if (!IsOpen()) return STREAM_OK;
    int64_t target = first_frame_offset_;
    if (mode == SEEK_PERCENT) {
        if (value < 0 || value > 100) return STREAM_OUT_OF_RANGE;
        target = SnapToFrame(PercentTarget(value));
    } else if (mode == SEEK_SECONDS) {
        if (value < 0 || value > DurationMs() / 1000.0) return STREAM_OUT_OF_RANGE;
        target = SecondsTarget(value);
    }
    FileSeek(file_, static_cast<int32_t>(target), kernel::FILE_BEGIN);
    return STREAM_OK;
}

// ---- _ISoundStream ----------------------------------------------------------
HRESULT StreamMP3::get_Extensions(SAFEARRAY** out) { return ReturnExtensions({"mp3"}, out); }
HRESULT StreamMP3::get_EndOfStream(VARIANT_BOOL* out) {
    return ReturnBool(IsOpen() && FileAtEnd(file_), out);
}
HRESULT StreamMP3::get_Seekable(VARIANT_BOOL* out) { return ReturnBool(true, out); }
HRESULT StreamMP3::get_WFXPointer(intptr_t* out) {
    return ReturnValue(reinterpret_cast<intptr_t>(&format_), out);
}

// ---- _ISoundInfo --------------------------------------------------------------
HRESULT StreamMP3::get_Force16Bit(VARIANT_BOOL* out) { return ReturnBool(true, out); }
HRESULT StreamMP3::get_samplerate(int32_t* out) {
    return ReturnValue<int32_t>(HasHeader() ? SampleRate(header_) : 0, out);
}
HRESULT StreamMP3::get_channels(int16_t* out) {
    return ReturnValue<int16_t>(HasHeader() ? int16_t(ChannelCount(header_)) : 0, out);
}
HRESULT StreamMP3::get_bitspersample(int16_t* out) { return ReturnValue<int16_t>(16, out); }
HRESULT StreamMP3::get_Bitrate(int32_t* out) { return ReturnValue<int32_t>(BitrateBps(), out); }
HRESULT StreamMP3::get_position(int32_t* out) {
    if (!out) return E_POINTER;
    try {
        *out = PositionMs();
    } catch (...) {
        *out = 0;
    }
    return S_OK;
}
HRESULT StreamMP3::get_Duration(int32_t* out) { return ReturnValue(DurationMs(), out); }

}  // namespace engine
