// A decoder that delivers bytes held in memory, in any wave format, with
// knobs for the awkward decoders the output has to survive.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mellix/mellix.h"
#include "platform/com/ComObject.hpp"
#include "platform/mmio/WaveFormat.hpp"

namespace outtest {

using namespace mellix;

// Serves both the stream and the info interface from one object. Format, Limit and offset drive
// every answer.
class MemoryStream final : public com::Object<MemoryStream, _ISoundStream, _ISoundInfo> {
public:
    // record: the wave format record with its extra bytes.
    MemoryStream(std::vector<uint8_t> record, std::vector<uint8_t> data)
        : record_(std::move(record)), data_(std::move(data)) {
        // Pads a short record to a full WAVEFORMATEX, so Format and get_WFXPointer stay inside the
        // buffer.
        record_.resize(std::max<size_t>(record_.size(), sizeof(mmio::WAVEFORMATEX)));
    }

    static com::Ptr<MemoryStream> Pcm(uint32_t rate, uint16_t channels, uint16_t bits,
                                      std::vector<uint8_t> data) {
        mmio::WAVEFORMATEX f{};
        f.wFormatTag = mmio::WAVE_FORMAT_PCM;
        f.nChannels = channels;
        f.nSamplesPerSec = rate;
        f.wBitsPerSample = bits;
        f.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
        f.nAvgBytesPerSec = rate * f.nBlockAlign;
        // Same fields as PcmRecord, with the data attached.
        return com::Make<MemoryStream>(RecordOf(f), std::move(data));
    }

    static std::vector<uint8_t> RecordOf(const mmio::WAVEFORMATEX& f, std::vector<uint8_t> extra = {}) {
        std::vector<uint8_t> r(sizeof f);
        mmio::WAVEFORMATEX g = f;
        // cbSize is the length of the extra bytes, for example 32 for the MS ADPCM record.
        g.cbSize = static_cast<uint16_t>(extra.size());
        std::memcpy(r.data(), &g, sizeof g);
        r.insert(r.end(), extra.begin(), extra.end());
        return r;
    }

    const mmio::WAVEFORMATEX& Format() const {
        // Views the first bytes of the padded record as the format.
        return *reinterpret_cast<const mmio::WAVEFORMATEX*>(record_.data());
    }

    // Knobs.
    void SetForce16(bool on) { force16_ = on; }
    // -1, the initial value, means the duration is worked out from the data length.
    void SetDuration(int32_t ms) { duration_override_ = ms; }
    // Once `bytes` have been delivered, Read reports `result` (with the
    // bytes up to that point) and delivers nothing more.
    void StopAt(size_t bytes, STREAM_ERR result) {
        // Read and EndOfStream both stop at min(bytes, data size).
        stop_at_ = bytes;
        stop_result_ = result;
    }
    // Read says "more" but delivers nothing, for ever.
    void SetStalled(bool on) { stalled_ = on; }
    // Read delivers at most this many bytes per call (short reads).
    void SetMaxRead(size_t bytes) { max_read_ = bytes; }

    // How many times Read was called. Tests compare it before and after an action.
    int reads = 0;
    // How many times SeekTo was called.
    int seeks = 0;
    // The byte offset of the next Read. Read advances it and SeekTo sets it.
    size_t offset = 0;

    // _ISoundStream
    HRESULT get_Info(_ISoundInfo** out) override {
        // The caller gets its own reference to this same object.
        AddRef();
        *out = this;
        return S_OK;
    }
    HRESULT get_Extensions(SAFEARRAY** out) override {
        *out = nullptr;
        return S_OK;
    }
    HRESULT get_EndOfStream(VARIANT_BOOL* out) override {
        *out = offset >= Limit() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_Seekable(VARIANT_BOOL* out) override {
        *out = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT get_WFXPointer(intptr_t* out) override {
        *out = reinterpret_cast<intptr_t>(record_.data());
        return S_OK;
    }
    HRESULT OpenSource(BSTR, STREAM_ERR* result) override {
        *result = STREAM_OK;
        return S_OK;
    }
    HRESULT CloseSource(STREAM_ERR* result) override {
        *result = STREAM_OK;
        return S_OK;
    }
    HRESULT Read(intptr_t pBuffer, int32_t cBytes, int32_t* cBytesRead, STREAM_ERR* result) override {
        ++reads;
        *cBytesRead = 0;
        // Stalled: zero bytes with STREAM_OK, and the offset stays put.
        if (stalled_) {
            *result = STREAM_OK;
            return S_OK;
        }
        const size_t limit = Limit();
        // A negative request counts as 0 bytes, and a request is never larger than max_read_.
        const size_t wanted = std::min<size_t>(static_cast<size_t>(std::max(cBytes, 0)), max_read_);
        // min(offset, limit) keeps the subtraction from wrapping when a seek has put the offset
        // past the limit.
        const size_t n = std::min(wanted, limit - std::min(offset, limit));
        if (n > 0) std::memcpy(reinterpret_cast<void*>(pBuffer), data_.data() + offset, n);
        offset += n;
        *cBytesRead = static_cast<int32_t>(n);
        *result = offset >= limit ? (limit < data_.size() ? stop_result_ : STREAM_END_OF_STREAM) : STREAM_OK;
        return S_OK;
    }
    HRESULT SeekTo(int32_t Value, SEEK_MODE* mode, STREAM_ERR* result) override {
        ++seeks;
        // The block size is at least 1, so the rounding below never divides by zero.
        const uint32_t rate = Format().nAvgBytesPerSec, align = std::max<uint16_t>(Format().nBlockAlign, 1);
        size_t target = 0;
        if (*mode == SEEK_PERCENT) {
            if (Value < 0 || Value > 100) {
                *result = STREAM_OUT_OF_RANGE;
                return S_OK;
            }
            // A percentage of the whole data: 50 % of 1000 bytes is byte 500.
            target = data_.size() * static_cast<size_t>(Value) / 100;
        } else {
            // Widened before multiplying. Seconds past the duration are refused and the offset is
            // left as it was.
            if (Value < 0 || static_cast<int64_t>(Value) * 1000 > DurationMs()) {
                *result = STREAM_OUT_OF_RANGE;
                return S_OK;
            }
            // Seconds times the average byte rate.
            target = static_cast<size_t>(Value) * rate;
        }
        // Rounded down to a whole block and clamped to the data. For IMA stereo at 30 s: 663750 /
        // 2048 * 2048 = 663552.
        offset = std::min(target / align * align, data_.size());
        *result = STREAM_OK;
        return S_OK;
    }

    // _ISoundInfo
    HRESULT get_Tags(_StreamTags** out) override {
        *out = nullptr;
        return S_OK;
    }
    HRESULT get_Force16Bit(VARIANT_BOOL* out) override {
        *out = force16_ ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_samplerate(int32_t* out) override {
        *out = static_cast<int32_t>(Format().nSamplesPerSec);
        return S_OK;
    }
    HRESULT get_channels(int16_t* out) override {
        *out = static_cast<int16_t>(Format().nChannels);
        return S_OK;
    }
    HRESULT get_bitspersample(int16_t* out) override {
        *out = static_cast<int16_t>(Format().wBitsPerSample);
        return S_OK;
    }
    HRESULT get_Bitrate(int32_t* out) override {
        *out = static_cast<int32_t>(Format().nAvgBytesPerSec * 8);
        return S_OK;
    }
    // Like a real decoder, the position counts everything read so far.
    HRESULT get_position(int32_t* out) override {
        *out = static_cast<int32_t>(static_cast<double>(offset) * 1000.0 / Format().nAvgBytesPerSec);
        return S_OK;
    }
    HRESULT get_Duration(int32_t* out) override {
        *out = DurationMs();
        return S_OK;
    }

private:
    // Data size, or the StopAt point if that is earlier.
    size_t Limit() const { return std::min(stop_at_, data_.size()); }
    int32_t DurationMs() const {
        if (duration_override_ >= 0) return duration_override_;
        // Data length over byte rate: 7056000 bytes at 176400 bytes per second is 40000 ms.
        return static_cast<int32_t>(static_cast<double>(data_.size()) * 1000.0 / Format().nAvgBytesPerSec);
    }

    std::vector<uint8_t> record_;
    std::vector<uint8_t> data_;
    bool force16_ = false;
    bool stalled_ = false;
    int32_t duration_override_ = -1;
    // SIZE_MAX means no StopAt point and, in max_read_, no cap on reads.
    size_t stop_at_ = SIZE_MAX;
    size_t max_read_ = SIZE_MAX;
    STREAM_ERR stop_result_ = STREAM_END_OF_STREAM;
};

}  // namespace outtest
