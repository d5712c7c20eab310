/*
 * The reader parses the ASF header itself, gives decoding to AudioDecoder, and converts between
 * 100-ns times and sample indices. Open must succeed before any reading, range or output call,
 * which otherwise return NS_E_INVALID_REQUEST. SetRange seeks the decoder and records range_end_,
 * which GetNextSample then uses to cut or stop blocks. The output format calls share output_ and
 * the decoder's sample width, which SetOutputProps changes together. The attribute calls read
 * header_.attributes through Select, copying names and values under the two-call size protocol.
 * Allocation failures are caught and returned as E_OUTOFMEMORY.
 */
#include "platform/wmf/SyncReader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "platform/wmf/SampleBuffer.hpp"

namespace wmf {

namespace {

constexpr int64_t kUnitsPerSecond = 10000000;  // 100-ns units
// Set on every delivered sample, since each decoded PCM block can be played from its own start.
constexpr DWORD WM_SF_CLEANPOINT = 0x1;

// The path's bytes: UTF-8, with U+DC80..U+DCFF standing for bytes that are not.
std::string PathBytes(const WCHAR* path) {
    // Utf8FromBstr returns memory released with std::free; a null result is treated as an
    // allocation failure and surfaces as E_OUTOFMEMORY in the caller.
    mellix::BSTR b = mellix::SysAllocString(path);
    char* text = mellix::Utf8FromBstr(b);
    mellix::SysFreeString(b);
    if (!text) throw std::bad_alloc();
    std::string out(text);
    std::free(text);
    return out;
}

// Counts UTF-16 units up to the terminator; s must be non-null and terminated.
size_t Length16(const WCHAR* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// Copies a name with its NUL under the two-call size protocol: no buffer
// asks for the length (in characters, NUL included).
template <class Count>
HRESULT CopyName(const std::u16string& name, WCHAR* buffer, Count* length) {
    if (!length) return mellix::E_INVALIDARG;
    // needed is the name plus its NUL, capped at the largest Count: a WORD count with a
    // 70000-character name gives 65535, so 65534 characters are copied and the NUL goes at index
    // 65534.
    const size_t needed = std::min<size_t>(name.size() + 1, Count(~Count(0)));
    if (buffer) {
        // A short buffer gets the required size back and no bytes.
        if (*length < needed) {
            *length = Count(needed);
            return ASF_E_BUFFERTOOSMALL;
        }
        std::memcpy(buffer, name.data(), (needed - 1) * sizeof(WCHAR));
        buffer[needed - 1] = 0;
    }
    *length = Count(needed);
    return mellix::S_OK;
}

template <class Count>
HRESULT CopyValue(const std::vector<uint8_t>& value, BYTE* buffer, Count* length) {
    if (!length) return mellix::E_INVALIDARG;
    // A size Count cannot hold can't be reported, so the call fails without writing *length.
    if (value.size() > Count(~Count(0))) return ASF_E_BUFFERTOOSMALL;  // too big for the caller's count
    if (buffer) {
        if (*length < value.size()) {
            *length = Count(value.size());
            return ASF_E_BUFFERTOOSMALL;
        }
        // An empty value copies nothing and reports length 0.
        if (!value.empty()) std::memcpy(buffer, value.data(), value.size());
    }
    *length = Count(value.size());
    return mellix::S_OK;
}

}  // namespace

// ---- opening and closing ---------------------------------------------------------

HRESULT SyncReader::Open(const WCHAR* pwszFilename) {
    if (!pwszFilename) return mellix::E_INVALIDARG;
    // A second Open without Close is refused and leaves the first file open.
    if (open_) return NS_E_INVALID_REQUEST;
    try {
        const std::string path = PathBytes(pwszFilename);
        // The descriptor serves only the header parse; the decoder opens the file again by path.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return NS_E_FILE_OPEN_FAILED;
        AsfHeader header;
        HRESULT hr = ReadAsfHeader(fd, header);
        ::close(fd);
        if (hr != mellix::S_OK) return hr;
        // Protected content is refused rather than decoded to noise.
        if (header.protected_content) return NS_E_PROTECTED_CONTENT;
        // On a decoder failure the reader stays closed and header_ keeps its old contents.
        if ((hr = decoder_.Open(path)) != mellix::S_OK) return hr;
        header_ = std::move(header);
        // Each Open starts at 16-bit output, even if SetOutputProps chose 8 bits for the previous
        // file.
        decoder_.SetSampleBits(16);
        output_ = PcmFormat(decoder_.Rate(), decoder_.Channels(), 16);
        range_end_ = -1;
        open_ = true;
        return mellix::S_OK;
    } catch (const std::bad_alloc&) {
        // Closing here leaves no half-opened decoder behind when an allocation fails inside the
        // try.
        decoder_.Close();
        return mellix::E_OUTOFMEMORY;
    }
}

HRESULT SyncReader::Close() {
    if (!open_) return NS_E_INVALID_REQUEST;
    decoder_.Close();
    // Clearing header_ makes attribute queries after Close see no attributes.
    header_ = AsfHeader{};
    open_ = false;
    return mellix::S_OK;
}

HRESULT SyncReader::OpenStream(IUnknown*) { return mellix::E_NOTIMPL; }

// ---- reading --------------------------------------------------------------------

int64_t SyncReader::SampleOf(QWORD time) const {
    // In whole seconds and a remainder, so that no product overflows.
    const uint64_t rate = uint64_t(decoder_.Rate()), units = kUnitsPerSecond;
    // seconds is capped so seconds * rate stays at or below half of INT64_MAX, leaving room for
    // the remainder term, which is rounded to the nearest sample. Example at 44100 Hz: 15,000,000
    // units give 1 * 44100 + (5,000,000 * 44100 + 5,000,000) / 10,000,000 = 44100 + 22050 = 66150.
    const uint64_t seconds = std::min<uint64_t>(time / units, uint64_t(INT64_MAX) / rate / 2);
    return int64_t(seconds * rate + ((time % units) * rate + units / 2) / units);
}

QWORD SyncReader::TimeOf(int64_t sample) const {
    const int64_t rate = decoder_.Rate();
    // Split the same way to avoid overflow, and truncated: sample 66150 at 44100 Hz gives
    // 10,000,000 + 22050 * 10,000,000 / 44100 = 15,000,000.
    return QWORD(sample / rate * kUnitsPerSecond + sample % rate * kUnitsPerSecond / rate);
}

HRESULT SyncReader::SetRange(QWORD cnsStartTime, LONGLONG cnsDuration) {
    if (!open_) return NS_E_INVALID_REQUEST;
    if (cnsDuration < 0) return mellix::E_INVALIDARG;
    try {
        const int64_t start = SampleOf(cnsStartTime);
        // If the seek fails, range_end_ keeps its earlier value.
        if (HRESULT hr = decoder_.Seek(start); hr != mellix::S_OK) return hr;
        // Duration 0 means to the end. Example at 44100 Hz: start 1 s and duration 0.5 s give
        // start 44100 and range_end_ 66150.
        range_end_ = cnsDuration > 0 ? start + SampleOf(QWORD(cnsDuration)) : -1;
        return mellix::S_OK;
    } catch (const std::bad_alloc&) {
        return mellix::E_OUTOFMEMORY;
    }
}

HRESULT SyncReader::SetRangeByFrame(WORD wStreamNum, QWORD qwFrameNumber, LONGLONG cFramesToRead) {
    if (!open_ || !decoder_.HasStream(wStreamNum)) return NS_E_INVALID_REQUEST;
    // Audio has no frame index: the first frame, the start, is the only one known.
    if (qwFrameNumber != 0 || cFramesToRead != 0) return NS_E_INVALID_REQUEST;
    if (HRESULT hr = decoder_.Rewind(); hr != mellix::S_OK) return hr;
    range_end_ = -1;
    return mellix::S_OK;
}

HRESULT SyncReader::GetNextSample(WORD wStreamNum, INSSBuffer** ppSample, QWORD* pcnsSampleTime,
                                  QWORD* pcnsDuration, DWORD* pdwFlags, DWORD* pdwOutputNum,
                                  WORD* pwStreamNum) {
    if (!ppSample || !pcnsSampleTime) return mellix::E_INVALIDARG;
    *ppSample = nullptr;
    // Only decoded output is delivered; compressed stream samples are not.
    if (!open_ || wStreamNum != 0) return NS_E_INVALID_REQUEST;
    try {
        std::vector<uint8_t> pcm;
        int64_t first = 0;
        if (HRESULT hr = decoder_.Next(pcm, first); hr != mellix::S_OK) return hr;
        // count is in sample frames, one sample for each channel.
        int64_t count = int64_t(pcm.size()) / decoder_.BlockAlign();
        if (range_end_ >= 0) {
            // A block that starts at or after the range end ends reading, even if the decoder
            // holds more.
            if (first >= range_end_) return NS_E_NO_MORE_SAMPLES;
            // A block that crosses the end is cut: first 66000, count 2048 and range_end_ 66150
            // keep 150 frames.
            count = std::min(count, range_end_ - first);
            pcm.resize(size_t(count) * size_t(decoder_.BlockAlign()));
        }
        *ppSample = new SampleBuffer(std::move(pcm));
        *pcnsSampleTime = TimeOf(first);
        // The duration is a difference of converted times, so each block's time plus its duration
        // equals the next block's time with no rounding gap.
        if (pcnsDuration) *pcnsDuration = TimeOf(first + count) - TimeOf(first);
        if (pdwFlags) *pdwFlags = WM_SF_CLEANPOINT;
        if (pdwOutputNum) *pdwOutputNum = 0;
        if (pwStreamNum) *pwStreamNum = WORD(decoder_.StreamNumber());
        return mellix::S_OK;
    } catch (const std::bad_alloc&) {
        return mellix::E_OUTOFMEMORY;
    }
}

// ---- streams and outputs -----------------------------------------------------------

HRESULT SyncReader::SetStreamsSelected(WORD, WORD*, WMT_STREAM_SELECTION*) { return mellix::E_NOTIMPL; }

HRESULT SyncReader::GetStreamSelected(WORD wStreamNum, WMT_STREAM_SELECTION* pSelection) {
    if (!pSelection) return mellix::E_INVALIDARG;
    if (!open_ || !decoder_.HasStream(wStreamNum)) return NS_E_INVALID_REQUEST;
    *pSelection = wStreamNum == decoder_.StreamNumber() ? WMT_ON : WMT_OFF;
    return mellix::S_OK;
}

HRESULT SyncReader::SetReadStreamSamples(WORD, BOOL fCompressed) {
    // Decoded output is always on; reading compressed samples is not supported.
    return fCompressed ? mellix::E_NOTIMPL : mellix::S_OK;
}

HRESULT SyncReader::GetReadStreamSamples(WORD, BOOL* pfCompressed) {
    if (!pfCompressed) return mellix::E_INVALIDARG;
    *pfCompressed = 0;
    return mellix::S_OK;
}

HRESULT SyncReader::GetOutputSetting(DWORD, const WCHAR*, WMT_ATTR_DATATYPE*, BYTE*, WORD*) {
    return mellix::E_NOTIMPL;
}

HRESULT SyncReader::SetOutputSetting(DWORD, const WCHAR*, WMT_ATTR_DATATYPE, const BYTE*, WORD) {
    return mellix::E_NOTIMPL;
}

HRESULT SyncReader::GetOutputCount(DWORD* pcOutputs) {
    if (!pcOutputs) return mellix::E_INVALIDARG;
    if (!open_) return NS_E_INVALID_REQUEST;
    *pcOutputs = 1;
    return mellix::S_OK;
}

HRESULT SyncReader::GetOutputProps(DWORD dwOutputNum, IWMOutputMediaProps** ppOutput) {
    if (!ppOutput) return mellix::E_INVALIDARG;
    *ppOutput = nullptr;
    if (!open_ || dwOutputNum != 0) return NS_E_INVALID_REQUEST;
    *ppOutput = new (std::nothrow) OutputProps(output_);
    return *ppOutput ? mellix::S_OK : mellix::E_OUTOFMEMORY;
}

HRESULT SyncReader::SetOutputProps(DWORD dwOutputNum, IWMOutputMediaProps* pOutput) {
    if (!pOutput) return mellix::E_INVALIDARG;
    if (!open_ || dwOutputNum != 0) return NS_E_INVALID_REQUEST;
    DWORD size = 0;
    // The first call asks only for the size, which must cover at least the record.
    if (pOutput->GetMediaType(nullptr, &size) != mellix::S_OK || size < sizeof(WM_MEDIA_TYPE))
        return NS_E_INVALID_OUTPUT_FORMAT;
    // Rounded up to whole 8-byte words: a size of 90 gives 12 words, 96 bytes.
    std::vector<uint64_t> storage((size + 7) / 8);  // aligned for the record's pointers
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(storage.data());
    WaveFormatEx f;
    // The second call fills the record, and PcmFormatOf reads the wave format through its pbFormat
    // pointer.
    if (pOutput->GetMediaType(type, &size) != mellix::S_OK || !PcmFormatOf(*type, f))
        return NS_E_INVALID_OUTPUT_FORMAT;
    // The decoder only changes the sample width; rate and channels stay the stream's.
    if (f.nSamplesPerSec != unsigned(decoder_.Rate()) || f.nChannels != decoder_.Channels() ||
        (f.wBitsPerSample != 16 && f.wBitsPerSample != 8))
        return NS_E_INVALID_OUTPUT_FORMAT;
    // The decoder's width and output_ change together, so later GetOutputProps and
    // GetMaxOutputSampleSize calls report the new width.
    decoder_.SetSampleBits(f.wBitsPerSample);
    output_ = PcmFormat(decoder_.Rate(), decoder_.Channels(), f.wBitsPerSample);
    return mellix::S_OK;
}

HRESULT SyncReader::GetOutputFormatCount(DWORD dwOutputNum, DWORD* pcFormats) {
    if (!pcFormats) return mellix::E_INVALIDARG;
    if (!open_ || dwOutputNum != 0) return NS_E_INVALID_REQUEST;
    *pcFormats = 2;  // 16-bit, then 8-bit PCM
    return mellix::S_OK;
}

HRESULT SyncReader::GetOutputFormat(DWORD dwOutputNum, DWORD dwFormatNum, IWMOutputMediaProps** ppProps) {
    if (!ppProps) return mellix::E_INVALIDARG;
    *ppProps = nullptr;
    // Only format 0 (16-bit) and format 1 (8-bit) exist.
    if (!open_ || dwOutputNum != 0 || dwFormatNum > 1) return NS_E_INVALID_REQUEST;
    *ppProps = new (std::nothrow)
        OutputProps(PcmFormat(decoder_.Rate(), decoder_.Channels(), dwFormatNum == 0 ? 16 : 8));
    return *ppProps ? mellix::S_OK : mellix::E_OUTOFMEMORY;
}

HRESULT SyncReader::GetOutputNumberForStream(WORD wStreamNum, DWORD* pdwOutputNum) {
    if (!pdwOutputNum) return mellix::E_INVALIDARG;
    if (!open_ || wStreamNum != decoder_.StreamNumber()) return NS_E_INVALID_REQUEST;
    *pdwOutputNum = 0;
    return mellix::S_OK;
}

HRESULT SyncReader::GetStreamNumberForOutput(DWORD dwOutputNum, WORD* pwStreamNum) {
    if (!pwStreamNum) return mellix::E_INVALIDARG;
    if (!open_ || dwOutputNum != 0) return NS_E_INVALID_REQUEST;
    *pwStreamNum = WORD(decoder_.StreamNumber());
    return mellix::S_OK;
}

HRESULT SyncReader::GetMaxOutputSampleSize(DWORD dwOutput, DWORD* pcbMax) {
    if (!pcbMax) return mellix::E_INVALIDARG;
    if (!open_ || dwOutput != 0) return NS_E_INVALID_REQUEST;
    *pcbMax = DWORD(65536 * output_.nBlockAlign);  // no codec decodes more frames per packet
    return mellix::S_OK;
}

HRESULT SyncReader::GetMaxStreamSampleSize(WORD, DWORD*) { return mellix::E_NOTIMPL; }

// ---- header attributes --------------------------------------------------------------

std::vector<const AsfAttribute*> SyncReader::Select(WORD stream) const {
    // The pointers point into header_.attributes and stay valid only until header_ changes at
    // Close or Open.
    std::vector<const AsfAttribute*> out;
    for (const auto& a : header_.attributes)
        if (stream == kAllStreams || a.stream == stream) out.push_back(&a);
    // Cut so every index and count fits a WORD.
    if (out.size() > 0xFFFF) out.resize(0xFFFF);  // counts are 16 bits wide
    return out;
}

HRESULT SyncReader::GetAttributeCountEx(WORD wStreamNum, WORD* pcAttributes) {
    if (!pcAttributes) return mellix::E_INVALIDARG;
    try {
        *pcAttributes = WORD(Select(wStreamNum).size());
        return mellix::S_OK;
    } catch (const std::bad_alloc&) {
        return mellix::E_OUTOFMEMORY;
    }
}

HRESULT SyncReader::GetAttributeCount(WORD wStreamNum, WORD* pcAttributes) {
    return GetAttributeCountEx(wStreamNum, pcAttributes);
}

HRESULT SyncReader::GetAttributeByIndexEx(WORD wStreamNum, WORD wIndex, WCHAR* pwszName, WORD* pwNameLen,
                                          WMT_ATTR_DATATYPE* pType, WORD* pwLangIndex, BYTE* pValue,
                                          DWORD* pdwDataLength) {
    try {
        const auto list = Select(wStreamNum);
        // wIndex counts within the filtered list, not within all attributes.
        if (wIndex >= list.size()) return mellix::E_INVALIDARG;
        const AsfAttribute& a = *list[wIndex];
        HRESULT name = CopyName(a.name, pwszName, pwNameLen);
        HRESULT value = CopyValue(a.value, pValue, pdwDataLength);
        if (pType) *pType = a.type;
        if (pwLangIndex) *pwLangIndex = a.language;
        // Both copies run even when the name fails, and the type and language are written either
        // way; the name's error is returned before the value's.
        return name != mellix::S_OK ? name : value;
    } catch (const std::bad_alloc&) {
        return mellix::E_OUTOFMEMORY;
    }
}

HRESULT SyncReader::GetAttributeByIndex(WORD wIndex, WORD* pwStreamNum, WCHAR* pwszName, WORD* pcchNameLen,
                                        WMT_ATTR_DATATYPE* pType, BYTE* pValue, WORD* pcbLength) {
    if (!pwStreamNum) return mellix::E_INVALIDARG;
    try {
        // *pwStreamNum is only read, to choose the list the index counts in.
        const auto list = Select(*pwStreamNum);
        if (wIndex >= list.size()) return mellix::E_INVALIDARG;
        const AsfAttribute& a = *list[wIndex];
        HRESULT name = CopyName(a.name, pwszName, pcchNameLen);
        HRESULT value = CopyValue(a.value, pValue, pcbLength);
        if (pType) *pType = a.type;
        return name != mellix::S_OK ? name : value;
    } catch (const std::bad_alloc&) {
        return mellix::E_OUTOFMEMORY;
    }
}

HRESULT SyncReader::GetAttributeByName(WORD* pwStreamNum, const WCHAR* pszName, WMT_ATTR_DATATYPE* pType,
                                       BYTE* pValue, WORD* pcbLength) {
    if (!pwStreamNum || !pszName || !pType) return mellix::E_INVALIDARG;
    const std::u16string_view wanted(pszName, Length16(pszName));
    // The first match in header order wins, with the same stream filter as Select but no 0xFFFF
    // cap; no match returns ASF_E_NOTFOUND.
    for (const auto& a : header_.attributes)
        if ((*pwStreamNum == kAllStreams || a.stream == *pwStreamNum) && a.name == wanted) {
            *pType = a.type;
            return CopyValue(a.value, pValue, pcbLength);
        }
    return ASF_E_NOTFOUND;
}

HRESULT SyncReader::GetAttributeIndices(WORD wStreamNum, const WCHAR* pwszName, WORD* pwLangIndex,
                                        WORD* pwIndices, WORD* pwCount) {
    if (!pwszName || !pwCount) return mellix::E_INVALIDARG;
    try {
        const std::u16string_view wanted(pwszName, Length16(pwszName));
        const auto list = Select(wStreamNum);
        std::vector<WORD> found;
        // The indices count within Select's list for wStreamNum, the same numbering
        // GetAttributeByIndexEx uses; a null language index matches every language.
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i]->name == wanted && (!pwLangIndex || list[i]->language == *pwLangIndex))
                found.push_back(WORD(i));
        if (pwIndices) {
            // The same two-call size protocol as the name and value copies.
            if (*pwCount < found.size()) {
                *pwCount = WORD(found.size());
                return ASF_E_BUFFERTOOSMALL;
            }
            std::copy(found.begin(), found.end(), pwIndices);
        }
        *pwCount = WORD(found.size());
        return mellix::S_OK;
    } catch (const std::bad_alloc&) {
        return mellix::E_OUTOFMEMORY;
    }
}

// Markers, scripts and codec entries are never reported, so these counts are 0, and their getters
// in the class reject every index.
HRESULT SyncReader::GetMarkerCount(WORD* pcMarkers) {
    if (!pcMarkers) return mellix::E_INVALIDARG;
    *pcMarkers = 0;
    return mellix::S_OK;
}

HRESULT SyncReader::GetScriptCount(WORD* pcScripts) {
    if (!pcScripts) return mellix::E_INVALIDARG;
    *pcScripts = 0;
    return mellix::S_OK;
}

HRESULT SyncReader::GetCodecInfoCount(DWORD* pcCodecInfos) {
    if (!pcCodecInfos) return mellix::E_INVALIDARG;
    *pcCodecInfos = 0;
    return mellix::S_OK;
}

}  // namespace wmf
