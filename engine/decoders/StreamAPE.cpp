/*
 * Plays Monkey's Audio files through the bound decoder library. Open creates a decoder, copies its
 * stream facts into fields, rejects formats whose samples are not whole bytes, reads the APE tag
 * and builds the PCM format record. ReadData asks for whole blocks and Seek turns a percentage or
 * a time in seconds into a block number. The COM getters report the stored fields.
 */
#include "engine/decoders/StreamAPE.hpp"

#include <algorithm>
#include <limits>

#include "engine/decoders/modFileAccess.hpp"
#include "engine/decoders/modFunctions.hpp"
#include "engine/decoders/modMultimediaAPI.hpp"
#include "engine/tags/modAPETag.hpp"

namespace engine {

int32_t StreamAPE::Info(int field) const {
    const intptr_t v = library_->GetInfo(decoder_, field);
    // Clamps to 0..INT32_MAX, so a negative library result reads as 0 and a large one as the
    // 32-bit maximum.
    return static_cast<int32_t>(std::clamp<intptr_t>(v, 0, std::numeric_limits<int32_t>::max()));
}

STREAM_ERR StreamAPE::Open(const std::string& path) {
    if (!FileReadable(path)) return STREAM_INVALID_SOURCE;
    // Drops any earlier decoder before a new one is created.
    Close();
    library_ = &MACLibrary::Bound();
    decoder_ = library_->Create(path);
    if (!decoder_) return STREAM_INVALID_SOURCE;
    bits_ = static_cast<int16_t>(Info(APE_INFO_BITS_PER_SAMPLE));
    rate_ = Info(APE_INFO_SAMPLE_RATE);
    channels_ = static_cast<int16_t>(Info(APE_INFO_CHANNELS));
    kbps_ = Info(APE_INFO_AVERAGE_BITRATE);
    length_ms_ = Info(APE_INFO_LENGTH_MS);
    // Kept for Seek, which maps percentages and seconds to blocks.
    total_blocks_ = Info(APE_INFO_TOTAL_BLOCKS);
    // Only whole bytes per sample make blocks the output can count.
    if (rate_ <= 0 || channels_ <= 0 || bits_ <= 0 || bits_ % 8 != 0) {
        Close();
        return STREAM_INVALID_SOURCE;
    }
    ReadAPETag(Tags(), path);
    format_ = MakePCMFormat(rate_, channels_, bits_);
    end_reached_ = false;
    return STREAM_OK;
}

STREAM_ERR StreamAPE::ReadData(void* buffer, int32_t bytes, int32_t* bytesRead) {
    *bytesRead = 0;
    if (!decoder_) return STREAM_INVALID_SOURCE;
    const int32_t align = format_.nBlockAlign;
    // Rounds the request down to whole blocks. Example: 16-bit stereo (4-byte blocks) and 4099
    // bytes ask for 1024 blocks and return 4096 bytes.
    const int32_t wanted = std::max(bytes, 0) / align;
    const int32_t delivered = wanted > 0 ? library_->GetData(decoder_, buffer, wanted) : 0;
    if (delivered > 0) {
        *bytesRead = delivered * align;
        return STREAM_OK;
    }
    // Any call that delivers no blocks counts as the end, and get_EndOfStream reports it from then
    // on.
    end_reached_ = true;
    return STREAM_END_OF_STREAM;
}

STREAM_ERR StreamAPE::Seek(int32_t value, SEEK_MODE mode) {
    if (!decoder_) return STREAM_OK;
    double block = 0;
    if (mode == SEEK_PERCENT) {
        if (value < 0 || value > 100) return STREAM_OUT_OF_RANGE;
        // Example: 441000 blocks at 50 percent give block 220500.
        block = total_blocks_ / 100.0 * value;
    } else if (mode == SEEK_SECONDS) {
        const double seconds = length_ms_ / 1000.0;
        if (value < 0 || value > seconds) return STREAM_OUT_OF_RANGE;
        // A time becomes a percentage of the length first. Example: 5 s of 10000 ms is 50 percent,
        // which is block 220500 of 441000.
        if (seconds > 0) block = total_blocks_ / 100.0 * (value / seconds * 100.0);
    }
    // Half blocks round to the even neighbor.
    library_->Seek(decoder_, RoundHalfEven(block));
    return STREAM_OK;
}

int32_t StreamAPE::PositionMs() const { return decoder_ ? Info(APE_DECOMPRESS_CURRENT_MS) : 0; }

// ---- _ISoundStream ----------------------------------------------------------
HRESULT StreamAPE::get_Extensions(SAFEARRAY** out) { return ReturnExtensions({"ape"}, out); }
HRESULT StreamAPE::get_EndOfStream(VARIANT_BOOL* out) { return ReturnBool(end_reached_, out); }
HRESULT StreamAPE::get_Seekable(VARIANT_BOOL* out) { return ReturnBool(true, out); }
HRESULT StreamAPE::get_WFXPointer(intptr_t* out) {
    // Points at the member record, which stays valid while the object lives and changes on the
    // next Open.
    return ReturnValue(reinterpret_cast<intptr_t>(&format_), out);
}

// ---- _ISoundInfo --------------------------------------------------------------
HRESULT StreamAPE::get_Force16Bit(VARIANT_BOOL* out) { return ReturnBool(false, out); }
HRESULT StreamAPE::get_samplerate(int32_t* out) { return ReturnValue(rate_, out); }
HRESULT StreamAPE::get_channels(int16_t* out) { return ReturnValue(channels_, out); }
HRESULT StreamAPE::get_bitspersample(int16_t* out) { return ReturnValue(bits_, out); }
HRESULT StreamAPE::get_Bitrate(int32_t* out) {
    // The library reports kbit/s; the product is capped at INT32_MAX.
    return ReturnValue(static_cast<int32_t>(std::min<int64_t>(int64_t(kbps_) * 1000, INT32_MAX)), out);
}
HRESULT StreamAPE::get_position(int32_t* out) { return ReturnValue(PositionMs(), out); }
HRESULT StreamAPE::get_Duration(int32_t* out) { return ReturnValue(length_ms_, out); }

}  // namespace engine
