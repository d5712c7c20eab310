/*
 * Decodes Windows Media files through the runtime's synchronous reader. The constructor loads the
 * runtime and creates one reader for the object's whole life. Open closes any previous file, opens
 * the new one, keeps the first 16-bit PCM output through ChooseOutput, restarts the audio at its
 * first frame and fills the tags, length, bit rate and seekability through ReadAttributes.
 * ReadData hands out the bytes of one decoded sample at a time and calls FetchSample when the
 * buffered one runs out. Seek empties that buffer and restarts the reader at a time; times are
 * kept in 100-ns units and reported in milliseconds.
 */
#include "engine/decoders/StreamWMA.hpp"

#include <algorithm>
#include <cstring>

#include "engine/core/BstrText.hpp"
#include "engine/core/StreamContract.hpp"
#include "engine/decoders/WMAttributeText.hpp"
#include "engine/decoders/modFileAccess.hpp"
#include "engine/decoders/modFunctions.hpp"
#include "engine/tags/modID3Tags.hpp"

namespace engine {

namespace {

using namespace wmf;

// One millisecond is 10,000 units, so 1.5 s is 15,000,000.
constexpr int64_t kUnitsPerMs = 10000;  // 100-ns units

// Releases the held interface when it leaves scope, so every early `continue` or `return` in the
// loops below gives its reference back.
template <class T>
struct Released {
    T* p = nullptr;
    ~Released() {
        if (p) p->Release();
    }
};

// The value bytes of an attribute, copied into a numeric slot: never more
// than the type has (table of the runtime's types) or the slot holds.
template <class Slot>
void CopyAttributeValue(int32_t type, const std::vector<uint8_t>& value, Slot& slot) {
    // Indexed by the attribute type; the string and binary types have width 0, so their values
    // never reach a numeric slot.
    static const size_t kWidth[] = {4, 0, 0, 2, 8, 2, 16};
    const size_t width = type >= 0 && type <= 6 ? kWidth[type] : 0;
    // A 4-byte DWORD "Bitrate" fills only the first four bytes of the 8-byte slot; Open has
    // already zeroed the slot, so the other bytes stay 0.
    const size_t bytes = std::min({width, sizeof slot, value.size()});
    if (bytes) std::memcpy(&slot, value.data(), bytes);
}

}  // namespace

// If the runtime cannot be loaded, reader_ stays empty and every Open returns
// STREAM_NOT_SUPPORTED.
StreamWMA::StreamWMA(const char* runtime) {
    if (!runtime_.Load(runtime)) return;
    reader_ = com::Ptr<IWMSyncReader>::Adopt(runtime_.CreateSyncReader());
}

// The reader's code lives in the runtime, so the reader is closed and released before the library
// is unloaded.
StreamWMA::~StreamWMA() {
    Close();
    reader_ = {};
    runtime_.Unload();
}

// The first 16-bit PCM format of any output; the 8-bit one is passed over.
bool StreamWMA::ChooseOutput() {
    DWORD outputs = 0;
    if (reader_->GetOutputCount(&outputs) != S_OK) return false;
    for (DWORD o = 0; o < outputs; ++o) {
        DWORD formats = 0;
        if (reader_->GetOutputFormatCount(o, &formats) != S_OK) continue;
        for (DWORD f = 0; f < formats; ++f) {
            Released<IWMOutputMediaProps> props;
            if (reader_->GetOutputFormat(o, f, &props.p) != S_OK || !props.p) continue;
            DWORD size = 0;
            // The first call only asks for the size of the record, which holds the WM_MEDIA_TYPE
            // header followed by its format block.
            if (props.p->GetMediaType(nullptr, &size) != S_OK || size < sizeof(WM_MEDIA_TYPE)) continue;
            // Rounding up to whole 8-byte words makes the buffer large enough and aligned; for
            // example, a size of 106 bytes gives 14 words.
            std::vector<uint64_t> storage((size + 7) / 8);  // aligned for the record's pointers
            auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(storage.data());
            if (props.p->GetMediaType(type, &size) != S_OK) continue;
            // A block shorter than 16 bytes would not cover the fields read below.
            if (type->majortype != WMMEDIATYPE_Audio || type->subtype != WMMEDIASUBTYPE_PCM ||
                !type->pbFormat || type->cbFormat < 16)
                continue;
            mmio::WAVEFORMATEX wfx{};
            std::memcpy(&wfx, type->pbFormat, std::min<size_t>(type->cbFormat, sizeof wfx));
            // A zero nAvgBytesPerSec would make PositionMs divide by zero, and a zero block
            // alignment is no usable PCM format.
            if (wfx.wBitsPerSample != 16 || wfx.nBlockAlign == 0 || wfx.nAvgBytesPerSec == 0) continue;
            // When only 16 or 17 bytes were copied, cbSize holds nothing meaningful; set to 0, the
            // format handed out through get_WFXPointer claims no extra bytes.
            wfx.cbSize = 0;
            // The output is kept only if the reader accepts the chosen type; otherwise the search
            // goes on.
            if (props.p->SetMediaType(type) != S_OK || reader_->SetOutputProps(o, props.p) != S_OK) continue;
            format_ = wfx;
            return true;
        }
    }
    return false;
}

STREAM_ERR StreamWMA::Open(const std::string& path) {
    if (!reader_) return STREAM_NOT_SUPPORTED;
    // Closes the reader on a previous file and drops its buffered sample.
    Close();
    // A missing or unreadable file is reported as an invalid source before the reader is touched.
    if (!FileReadable(path)) return STREAM_INVALID_SOURCE;
    // A new file starts from nothing: no facts of the previous one survive.
    format_ = {};
    duration_ = bitrate_ = 0;
    seekable_ = 0;
    sample_time_ = 0;
    end_reached_ = false;
    mellix::BSTR name = ToBstr(path);
    const HRESULT opened = reader_->Open(name);
    mellix::SysFreeString(name);
    if (opened != S_OK)
        return opened == NS_E_PROTECTED_CONTENT ? STREAM_NOT_SUPPORTED : STREAM_INVALID_SOURCE;
    // Set before ChooseOutput, so that each Close on the failure paths below also closes the
    // reader.
    reader_open_ = true;
    if (!ChooseOutput()) {
        Close();
        return STREAM_NOT_SUPPORTED;
    }
    // Asks for stream 1 from its first frame to the end; a count of 0 means no limit.
    if (reader_->SetRangeByFrame(1, 0, 0) != S_OK) {
        // An audio stream numbered otherwise starts at the beginning too.
        WORD stream = 0;
        if (reader_->GetStreamNumberForOutput(0, &stream) != S_OK ||
            reader_->SetRangeByFrame(stream, 0, 0) != S_OK) {
            Close();
            return STREAM_NOT_SUPPORTED;
        }
    }
    ReadAttributes(path);
    return STREAM_OK;
}

// Each attribute is read in two calls: the first gets the name and value sizes, and the second
// fills buffers of those sizes.
void StreamWMA::ReadAttributes(const std::string& path) {
    // Refilled even without header information: no tag of the previous file stays.
    LoadID3Tags(path, Tags());
    Released<IWMHeaderInfo3> info;
    if (reader_->QueryInterface(IWMHeaderInfo3::iid, reinterpret_cast<void**>(&info.p)) != S_OK || !info.p)
        return;
    WORD count = 0;
    if (info.p->GetAttributeCountEx(kAllStreams, &count) != S_OK) return;
    for (WORD k = 0; k < count; ++k) {
        WORD name_length = 0;
        DWORD value_length = 0;
        WMT_ATTR_DATATYPE type = WMT_TYPE_BINARY;
        if (info.p->GetAttributeByIndexEx(kAllStreams, k, nullptr, &name_length, &type, nullptr, nullptr,
                                          &value_length) != S_OK)
            continue;
        // The extra element keeps the name NUL-terminated for SysAllocString even if the length
        // excludes the terminator.
        std::vector<char16_t> name(size_t(name_length) + 1, 0);
        std::vector<uint8_t> value(value_length);
        if (info.p->GetAttributeByIndexEx(kAllStreams, k, name.data(), &name_length, &type, nullptr,
                                          value.data(), &value_length) != S_OK)
            continue;
        // The second call may report fewer value bytes than the first.
        value.resize(std::min<size_t>(value.size(), value_length));
        mellix::BSTR b = mellix::SysAllocString(name.data());
        const std::string tag_name = FromBstr(b);
        mellix::SysFreeString(b);
        Tags().AddTag(tag_name, AttributeText(type, value.data(), value.size()));
        // The names are compared case-sensitively; a missing attribute leaves the value at the 0
        // that Open set.
        if (tag_name == "Duration") CopyAttributeValue(type, value, duration_);
        if (tag_name == "Bitrate") CopyAttributeValue(type, value, bitrate_);
        if (tag_name == "Seekable") CopyAttributeValue(type, value, seekable_);
    }
}

void StreamWMA::Close() {
    if (reader_ && reader_open_) reader_->Close();
    reader_open_ = false;
    // Dropping the buffer makes the next ReadData fetch from the reader, or report the end once
    // reader_open_ is false.
    sample_.clear();
    read_index_ = 0;
}

bool StreamWMA::FetchSample() {
    if (!reader_ || !reader_open_) return false;
    Released<INSSBuffer> sample;
    QWORD time = 0, duration = 0;
    DWORD flags = 0, output = 0;
    const HRESULT hr = reader_->GetNextSample(0, &sample.p, &time, &duration, &flags, &output, nullptr);
    if (hr != S_OK || !sample.p) {
        // Only the reader's own end-of-samples code marks the stream as ended; any other failure
        // stops the read without marking the end.
        end_reached_ = hr == NS_E_NO_MORE_SAMPLES;
        return false;
    }
    BYTE* bytes = nullptr;
    DWORD length = 0;
    if (sample.p->GetBufferAndLength(&bytes, &length) != S_OK) return false;
    // The bytes are copied because the sample buffer is released when `sample` leaves scope.
    sample_.assign(bytes, bytes + (bytes ? length : 0));
    read_index_ = 0;
    sample_time_ = time;
    return true;
}

STREAM_ERR StreamWMA::ReadData(void* buffer, int32_t bytes, int32_t* bytesRead) {
    *bytesRead = 0;
    if (!reader_open_) return STREAM_END_OF_STREAM;
    auto* out = static_cast<uint8_t*>(buffer);
    // Say 96 bytes are left in the buffer and 200 are asked for: the 96 are copied, the next
    // sample is fetched, and the remaining 104 come from it.
    while (*bytesRead < bytes) {
        const size_t rest = sample_.size() - read_index_;
        const size_t need = size_t(bytes - *bytesRead);
        if (rest < need) {
            // With a null buffer the bytes are counted and skipped without being copied.
            if (out && rest) std::memcpy(out + *bytesRead, sample_.data() + read_index_, rest);
            *bytesRead += int32_t(rest);
            read_index_ = sample_.size();
            // *bytesRead then holds the bytes that were delivered before the end.
            if (!FetchSample()) return STREAM_END_OF_STREAM;
        } else {
            if (out) std::memcpy(out + *bytesRead, sample_.data() + read_index_, need);
            read_index_ += need;
            *bytesRead = bytes;
        }
    }
    return STREAM_OK;
}

STREAM_ERR StreamWMA::Seek(int32_t value, SEEK_MODE mode) {
    if (!reader_open_) return STREAM_OUT_OF_RANGE;
    QWORD target = 0;
    if (mode == SEEK_SECONDS) {
        // Without a known length only the start bounds a seek; the reader ends past the audio.
        if (value < 0 || (duration_ > 0 && int64_t(value) * 1000 > DurationMs())) return STREAM_OUT_OF_RANGE;
        // 90 s becomes 900,000,000 units.
        target = QWORD(value) * 1000 * kUnitsPerMs;
    } else if (mode == SEEK_PERCENT) {
        if (value < 0 || value > 100) return STREAM_OUT_OF_RANGE;
        // Split into quotient and remainder so that duration_ × value cannot overflow; for
        // example, 1,234,567,890 at 50% gives 12,345,678 × 50 + 90 × 50 / 100 = 617,283,945.
        target = QWORD(std::max<int64_t>(duration_, 0) / 100 * value +
                       std::max<int64_t>(duration_, 0) % 100 * value / 100);
    }
    if (reader_->SetRange(target, 0) != S_OK) return STREAM_OUT_OF_RANGE;
    sample_.clear();
    read_index_ = 0;
    // Until a new sample arrives, PositionMs reports the target itself.
    sample_time_ = target;
    end_reached_ = false;
    // If no sample comes, end_reached_ is set, and ReadData tries to fetch again on its next call.
    FetchSample();
    return STREAM_OK;
}

int32_t StreamWMA::DurationMs() const {
    // 1,234,567,890 units is 123,456.789 ms, which rounds to 123,457.
    return int32_t(std::clamp<int64_t>(RoundHalfEven(double(duration_) / kUnitsPerMs), 0, INT32_MAX));
}

// The time of the sample being handed out plus what of it is already read.
int32_t StreamWMA::PositionMs() const {
    double ms = double(sample_time_) / kUnitsPerMs;
    // 17,640 bytes read at 176,400 bytes per second adds 100 ms; for example, a sample starting at
    // 50,000,000 units reports 5,100.
    if (format_.nAvgBytesPerSec) ms += double(read_index_) * 1000.0 / format_.nAvgBytesPerSec;
    return int32_t(std::clamp<int64_t>(RoundHalfEven(ms), 0, INT32_MAX));
}

// ---- _ISoundStream ----------------------------------------------------------
HRESULT StreamWMA::get_Extensions(SAFEARRAY** out) { return ReturnExtensions({"wma", "mp3"}, out); }
HRESULT StreamWMA::get_EndOfStream(VARIANT_BOOL* out) { return ReturnBool(end_reached_, out); }
HRESULT StreamWMA::get_Seekable(VARIANT_BOOL* out) { return ReturnValue<VARIANT_BOOL>(seekable_, out); }
HRESULT StreamWMA::get_WFXPointer(intptr_t* out) {
    // The address of the format member; it stays valid as long as the object lives, and each Open
    // rewrites what it points to.
    return ReturnValue(reinterpret_cast<intptr_t>(&format_), out);
}

// ---- _ISoundInfo --------------------------------------------------------------
HRESULT StreamWMA::get_Force16Bit(VARIANT_BOOL* out) { return ReturnBool(true, out); }
HRESULT StreamWMA::get_samplerate(int32_t* out) { return ReturnValue<int32_t>(format_.nSamplesPerSec, out); }
HRESULT StreamWMA::get_channels(int16_t* out) { return ReturnValue<int16_t>(format_.nChannels, out); }
// This is a constant because ChooseOutput accepts only 16-bit outputs.
HRESULT StreamWMA::get_bitspersample(int16_t* out) { return ReturnValue<int16_t>(16, out); }
HRESULT StreamWMA::get_Bitrate(int32_t* out) {
    return ReturnValue<int32_t>(int32_t(std::clamp<int64_t>(bitrate_, INT32_MIN, INT32_MAX)), out);
}
HRESULT StreamWMA::get_position(int32_t* out) { return ReturnValue(PositionMs(), out); }
HRESULT StreamWMA::get_Duration(int32_t* out) { return ReturnValue(DurationMs(), out); }

}  // namespace engine
