/*
 * Plays Ogg Vorbis files through vorbisfile calls reached via libs_, handing out 16-bit PCM. Open
 * validates the first link's rate and channel count, totals the links that share them and reads
 * comments. ReadData then fills whole sample frames from the library's float packets. Seek keeps
 * frames_ in step with where the library lands. opened_ and file_ decide what Close releases, and
 * frames_ and end_reached_ carry the position and end state between calls.
 */
#include "engine/decoders/StreamOGG.hpp"

#include <algorithm>
#include <utility>

#include "engine/Bounds.hpp"
#include "engine/core/StreamContract.hpp"
#include "engine/decoders/VorbisComments.hpp"
#include "engine/decoders/VorbisPcm.hpp"
#include "engine/decoders/modFileAccess.hpp"
#include "engine/decoders/modFunctions.hpp"
#include "engine/decoders/modMultimediaAPI.hpp"

namespace engine {

namespace {

// Holes are skipped within one ReadData call until this many are seen; the call then returns what
// it has, still with STREAM_OK.
constexpr int kMaxHolesPerRead = bounds::kMaxHolesPerRead;

// For example, 44100 frames at 44100 Hz give 1000 ms; a non-positive rate gives 0, and huge counts
// cap at INT32_MAX.
int32_t FramesToMs(int64_t frames, int32_t rate) {
    if (rate <= 0) return 0;
    return static_cast<int32_t>(std::min<int64_t>(RoundHalfEven(double(frames) * 1000.0 / rate), INT32_MAX));
}

}  // namespace

StreamOGG::StreamOGG(const OggLibraryNames& names) : libs_(names) {}

StreamOGG::~StreamOGG() { Close(); }

STREAM_ERR StreamOGG::Open(const std::string& path) {
    if (!libs_.Ready()) return STREAM_NOT_SUPPORTED;
    // Releases any earlier file and library state before file_ and state_ are reused.
    Close();
    if (!FileReadable(path)) return STREAM_INVALID_SOURCE;
    file_ = libs_.Fopen(path, "rb");
    if (file_ == 0) return STREAM_INVALID_SOURCE;
    *state_ = VorbisFileState{};
    // On failure opened_ is still false, so the Close inside Refuse closes file_ with Fclose
    // instead of OvClear.
    if (libs_.OvOpen(file_, state_.get()) < 0) return Refuse();
    opened_ = true;

    // The rate_ and channels_ taken from this record set the format that every later link must
    // match.
    const VorbisInfoRecord* info = libs_.OvInfo(state_.get(), -1);
    // Stereo is the widest layout the output takes; a surround file is refused.
    if (!info || info->rate <= 0 || info->rate > INT32_MAX || info->channels < 1 || info->channels > 2)
        return Refuse();
    rate_ = static_cast<int32_t>(info->rate);
    channels_ = static_cast<int16_t>(info->channels);
    // A negative result from OvBitrate is clamped to 0 rather than reported.
    long bitrate = info->bitrate_nominal > 0 ? info->bitrate_nominal : libs_.OvBitrate(state_.get(), -1);
    bitrate_ = static_cast<int32_t>(std::clamp<long>(bitrate, 0, INT32_MAX));

    // This needs rate_ and channels_ set first, because each link is compared against them.
    MeasurePlayableLinks();
    length_ms_ = FramesToMs(total_frames_, rate_);
    frames_ = 0;
    end_reached_ = false;
    ReadComments();
    format_ = MakePCMFormat(rate_, channels_, 16);
    return STREAM_OK;
}

STREAM_ERR StreamOGG::Refuse() {
    Close();
    return STREAM_INVALID_SOURCE;
}

// The links that play are the first one and those after it with the same
// rate and channel count, up to the first that differs.
void StreamOGG::MeasurePlayableLinks() {
    // Treated as at least one link even when OvStreams reports none.
    const long links = std::max(libs_.OvStreams(state_.get()), 1L);
    playable_links_ = 0;
    total_frames_ = 0;
    for (long link = 0; link < links; ++link) {
        const VorbisInfoRecord* info = libs_.OvInfo(state_.get(), int(link));
        // For links at 44100/2, 44100/2 and 48000/2, the loop stops at the third, so two links
        // play and only their frames are counted.
        if (!info || info->rate != rate_ || info->channels != channels_) break;
        const int64_t frames = libs_.OvPcmTotal(state_.get(), int(link));
        // A negative total, which is a library error, adds nothing.
        if (frames > 0) total_frames_ += frames;
        ++playable_links_;
    }
    // Kept at least 1 so that samples from link 0 are still accepted when its record fails the
    // comparison.
    playable_links_ = std::max(playable_links_, 1L);
}

void StreamOGG::ReadComments() {
    LoadVorbisComments(Tags(), [this](const char* name) { return libs_.Comment(state_.get(), name); });
}

void StreamOGG::Close() {
    // Both flags are cleared before anything is released, so a later Close (such as the
    // destructor's after Refuse) releases nothing twice.
    const bool opened = std::exchange(opened_, false);
    const intptr_t file = std::exchange(file_, 0);
    try {
        if (opened)
            libs_.OvClear(state_.get());  // which also closes the file
        else if (file != 0)
            libs_.Fclose(file);
    } catch (const dll::ExportMissing&) {  // a library without the export holds nothing to release
    }
}

STREAM_ERR StreamOGG::ReadData(void* buffer, int32_t bytes, int32_t* bytesRead) {
    *bytesRead = 0;
    if (!opened_) return STREAM_INVALID_SOURCE;
    if (end_reached_) return STREAM_END_OF_STREAM;
    // Whole sample frames only.
    const int32_t wanted = bytes > 0 ? bytes / FrameBytes() : 0;
    auto* out = static_cast<unsigned char*>(buffer);
    int32_t done = 0;
    int holes = 0;
    STREAM_ERR result = STREAM_OK;
    // One library call yields at most a packet; fill as much as asked.
    while (done < wanted) {
        float** pcm = nullptr;
        int link = 0;
        const long n = libs_.OvReadFloat(state_.get(), &pcm, wanted - done, &link);
        if (n == 0) {
            end_reached_ = true;
            result = STREAM_END_OF_STREAM;
            break;
        }
        if (n < 0) {
            if (n == kOvHole && ++holes < kMaxHolesPerRead) continue;
            if (n != kOvHole) result = STREAM_READ_ERROR;  // the file is unreadable from here on
            break;
        }
        if (link < 0 || link >= playable_links_) {
            // A link of another rate or channel count: these samples are not
            // of this stream's format, and nothing after them plays.
            result = STREAM_READ_ERROR;
            break;
        }
        // Never more than asked for, even if the library returns a longer packet.
        const int32_t got = static_cast<int32_t>(std::min<long>(n, wanted - done));
        FloatToPcm16(pcm, channels_, size_t(got), out + size_t(done) * size_t(FrameBytes()));
        done += got;
        frames_ += got;
    }
    // A read error latches the end, so later reads return STREAM_END_OF_STREAM without calling the
    // library.
    if (result == STREAM_READ_ERROR) end_reached_ = true;
    *bytesRead = done * FrameBytes();
    return result;
}

STREAM_ERR StreamOGG::Seek(int32_t value, SEEK_MODE mode) {
    if (!opened_) return STREAM_OK;
    double seconds = 0;
    if (mode == SEEK_PERCENT) {
        if (value < 0 || value > 100) return STREAM_OUT_OF_RANGE;
        // For example, 200000 ms at 50 % is 100 seconds.
        seconds = length_ms_ / 1000.0 / 100.0 * value;
    } else if (mode == SEEK_SECONDS) {
        if (value < 0 || value > length_ms_ / 1000.0) return STREAM_OUT_OF_RANGE;
        seconds = value;
    }
    // The very end of the stream is a place vorbisfile does not seek to:
    // there is nothing left to play there.
    if (seconds * rate_ >= double(total_frames_)) {
        frames_ = total_frames_;
        end_reached_ = true;
        return STREAM_OK;
    }
    if (libs_.OvTimeSeek(state_.get(), seconds) != 0) return STREAM_OUT_OF_RANGE;
    const int64_t landed = libs_.OvPcmTell(state_.get());
    // When the library cannot tell its position, the requested time gives an estimate.
    frames_ = landed >= 0 ? landed : int64_t(RoundHalfEven(seconds * rate_));
    end_reached_ = false;
    return STREAM_OK;
}

// Counts the frames delivered and sought to, not the file offset.
int32_t StreamOGG::PositionMs() const { return FramesToMs(frames_, rate_); }

// ---- _ISoundStream ----------------------------------------------------------
HRESULT StreamOGG::get_Extensions(SAFEARRAY** out) { return ReturnExtensions({"ogg"}, out); }
// True only after ReadData hits the end or an error, or after a seek to the end; Open and other
// seeks clear it.
HRESULT StreamOGG::get_EndOfStream(VARIANT_BOOL* out) { return ReturnBool(end_reached_, out); }
HRESULT StreamOGG::get_Seekable(VARIANT_BOOL* out) { return ReturnBool(true, out); }
HRESULT StreamOGG::get_WFXPointer(intptr_t* out) {
    return ReturnValue(reinterpret_cast<intptr_t>(&format_), out);
}

// ---- _ISoundInfo --------------------------------------------------------------
HRESULT StreamOGG::get_Force16Bit(VARIANT_BOOL* out) { return ReturnBool(true, out); }
HRESULT StreamOGG::get_samplerate(int32_t* out) { return ReturnValue(rate_, out); }
HRESULT StreamOGG::get_channels(int16_t* out) { return ReturnValue(channels_, out); }
HRESULT StreamOGG::get_bitspersample(int16_t* out) { return ReturnValue<int16_t>(16, out); }
HRESULT StreamOGG::get_Bitrate(int32_t* out) { return ReturnValue(bitrate_, out); }
HRESULT StreamOGG::get_position(int32_t* out) { return ReturnValue(PositionMs(), out); }
HRESULT StreamOGG::get_Duration(int32_t* out) { return ReturnValue(length_ms_, out); }

}  // namespace engine
