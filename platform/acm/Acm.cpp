/*
 * Opens conversion streams into a process-wide table of numbered handles, each owning a Converter
 * picked by the source format tag, and then serves size, prepare, convert, unprepare and close
 * calls against that table. Every call looks the handle up under the table's mutex and holds a
 * shared_ptr to the stream, so a stream closed on another thread stays alive until that call
 * returns. Prepare stamps the header's driver words with a mark, its buffer lengths and the stream
 * id. Convert refuses any header not stamped for its own stream, or whose lengths grew after
 * preparing. Unprepare clears the stamp.
 */
#include "platform/acm/Acm.hpp"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/acm/FormatRecord.hpp"
#include "platform/acm/G711Converter.hpp"
#include "platform/acm/ImaAdpcmConverter.hpp"
#include "platform/acm/Mp3Converter.hpp"
#include "platform/acm/MsAdpcmConverter.hpp"
#include "platform/acm/PcmConverter.hpp"

namespace acm {

// The id is kept beside the converter so a header can be matched to the stream that prepared it.
struct AcmStream {
    uint32_t id;
    std::unique_ptr<Converter> converter;
};

namespace {

constexpr uint32_t ACM_STREAMOPENF_QUERY = 0x01;
// Accepted by acmStreamOpen's flag check but otherwise has no effect here.
constexpr uint32_t ACM_STREAMOPENF_NONREALTIME = 0x04;
constexpr uint32_t kConvertFlags =
    ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END;
// Callers written for the published 32-bit layout put its size, 84, in
// cbStruct; the record here is wider, and either value is accepted.
constexpr uint32_t kPublishedHeaderSize = 84;
// What a prepared header keeps in its driver words: a mark, the lengths it
// was prepared with (a conversion may use less, never more) and the stream.
constexpr uint32_t kPreparedMark = 0x41434D50;
// Indexes into dwReservedDriver; only these four of its ten words are used.
enum DriverWord { kMarkWord, kSrcLengthWord, kDstLengthWord, kStreamWord };

// Handles are numbers, never reused, that name a stream in this table, so a
// closed or made-up handle is refused instead of followed.
class StreamTable {
public:
    // Ids start at 1, so a null handle is never found in the table.
    HACMSTREAM Add(std::unique_ptr<Converter> converter) {
        std::lock_guard lock(mutex_);
        const uint32_t id = ++last_id_;
        streams_[id] = std::make_shared<AcmStream>(AcmStream{id, std::move(converter)});
        return reinterpret_cast<HACMSTREAM>(static_cast<uintptr_t>(id));
    }
    // Returns a copy of the shared_ptr, so the stream survives a concurrent Remove while the
    // caller still uses it.
    std::shared_ptr<AcmStream> Find(HACMSTREAM handle) {
        std::lock_guard lock(mutex_);
        const auto it = streams_.find(reinterpret_cast<uintptr_t>(handle));
        return it == streams_.end() ? nullptr : it->second;
    }
    // A second close of the same handle erases nothing and returns false.
    bool Remove(HACMSTREAM handle) {
        std::lock_guard lock(mutex_);
        return streams_.erase(reinterpret_cast<uintptr_t>(handle)) == 1;
    }

private:
    std::mutex mutex_;
    std::unordered_map<uintptr_t, std::shared_ptr<AcmStream>> streams_;
    uint32_t last_id_ = 0;
};

StreamTable& Streams() {
    // A function-local static is built on first use, and C++ makes that initialization
    // thread-safe.
    static StreamTable table;
    return table;
}

// The destination must be 8- or 16-bit PCM with the source's rate and channels.
bool ReadTarget(const WAVEFORMATEX& src, const WAVEFORMATEX& dst, PcmTarget& target) {
    // For example, a 22050 Hz stereo source needs a destination of 2 channels at 22050 Hz, 8 or 16
    // bits; with 16 bits block_align is 4 and nAvgBytesPerSec must be 88200.
    if (dst.wFormatTag != mmio::WAVE_FORMAT_PCM || (dst.wBitsPerSample != 8 && dst.wBitsPerSample != 16))
        return false;
    if (dst.nChannels != src.nChannels || dst.nSamplesPerSec != src.nSamplesPerSec) return false;
    target = {dst.nChannels, dst.nSamplesPerSec, dst.wBitsPerSample,
              static_cast<uint16_t>(dst.nChannels * dst.wBitsPerSample / 8)};
    return dst.nBlockAlign == target.block_align && dst.nAvgBytesPerSec == target.AvgBytesPerSec();
}

// Each Create checks the record itself and returns nullptr on refusal; an unlisted tag also yields
// nullptr, which the caller reports as ACMERR_NOTPOSSIBLE.
std::unique_ptr<Converter> MakeConverter(const FormatRecord& src, const PcmTarget& target) {
    switch (src.Fields().wFormatTag) {
        case mmio::WAVE_FORMAT_PCM:
        case mmio::WAVE_FORMAT_EXTENSIBLE:
            return PcmConverter::Create(src, target);
        case mmio::WAVE_FORMAT_IMA_ADPCM:
            return ImaAdpcmConverter::Create(src, target);
        case mmio::WAVE_FORMAT_ADPCM:
            return MsAdpcmConverter::Create(src, target);
        case mmio::WAVE_FORMAT_ALAW:
        case mmio::WAVE_FORMAT_MULAW:
            return G711Converter::Create(src, target);
        case mmio::WAVE_FORMAT_MPEGLAYER3:
            return Mp3Converter::Create(src, target);
        default:
            return nullptr;
    }
}

bool PreparedBy(const ACMSTREAMHEADER& header, const AcmStream& stream) {
    return (header.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) &&
           header.dwReservedDriver[kMarkWord] == kPreparedMark &&
           header.dwReservedDriver[kStreamWord] == stream.id;
}

// A buffer pointer may be null only when its length is zero; cbStruct must be at least the
// published size.
bool BuffersValid(const ACMSTREAMHEADER& header) {
    return header.cbStruct >= kPublishedHeaderSize && (header.pbSrc || header.cbSrcLength == 0) &&
           (header.pbDst || header.cbDstLength == 0);
}

}  // namespace

MMRESULT acmStreamOpen(HACMSTREAM* stream, void* /*driver*/, const WAVEFORMATEX* src, const WAVEFORMATEX* dst,
                       void* filter, uintptr_t /*callback*/, uintptr_t /*instance*/, uint32_t flags) {
    const bool query = (flags & ACM_STREAMOPENF_QUERY) != 0;
    // Cleared first so every failure leaves the caller holding a null handle; with the query flag
    // the handle pointer itself may be null.
    if (stream) *stream = nullptr;
    if (!src || !dst || (!stream && !query)) return MMSYSERR_INVALPARAM;
    if (flags & ~(ACM_STREAMOPENF_QUERY | ACM_STREAMOPENF_NONREALTIME)) return MMSYSERR_INVALFLAG;
    PcmTarget target;
    if (filter || !ReadTarget(*src, *dst, target)) return ACMERR_NOTPOSSIBLE;
    // FormatRecord reads the cbSize extra bytes that follow *src in memory.
    std::unique_ptr<Converter> converter = MakeConverter(FormatRecord(*src), target);
    if (!converter) return ACMERR_NOTPOSSIBLE;
    // A query builds the converter only to prove the conversion is possible, then drops it.
    if (!query) *stream = Streams().Add(std::move(converter));
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, uint32_t input, uint32_t* output, uint32_t flags) {
    const auto s = Streams().Find(stream);
    if (!s) return MMSYSERR_INVALHANDLE;
    if (!output) return MMSYSERR_INVALPARAM;
    uint32_t size;
    // SOURCE turns source bytes into the destination size; DESTINATION turns destination bytes
    // into the source size. A zero from either means not even one unit fits.
    if (flags == ACM_STREAMSIZEF_SOURCE)
        size = s->converter->DestinationSize(input);
    else if (flags == ACM_STREAMSIZEF_DESTINATION)
        size = s->converter->SourceSize(input);
    else
        return MMSYSERR_INVALFLAG;
    if (size == 0) return ACMERR_NOTPOSSIBLE;
    *output = size;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags) {
    const auto s = Streams().Find(stream);
    if (!s) return MMSYSERR_INVALHANDLE;
    if (!header || !BuffersValid(*header)) return MMSYSERR_INVALPARAM;
    if (flags != 0) return MMSYSERR_INVALFLAG;
    header->dwReservedDriver[kMarkWord] = kPreparedMark;
    // The prepared lengths are stored so later conversions can use less than them but never more.
    header->dwReservedDriver[kSrcLengthWord] = header->cbSrcLength;
    header->dwReservedDriver[kDstLengthWord] = header->cbDstLength;
    header->dwReservedDriver[kStreamWord] = s->id;
    header->fdwStatus =
        (header->fdwStatus | ACMSTREAMHEADER_STATUSF_PREPARED) & ~ACMSTREAMHEADER_STATUSF_DONE;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags) {
    const auto s = Streams().Find(stream);
    if (!s) return MMSYSERR_INVALHANDLE;
    if (!header || !BuffersValid(*header)) return MMSYSERR_INVALPARAM;
    if (flags & ~kConvertFlags) return MMSYSERR_INVALFLAG;
    if (!PreparedBy(*header, *s)) return ACMERR_UNPREPARED;
    // For example, a header prepared with cbSrcLength 4096 may later convert 1000 bytes, but 5000
    // is refused.
    if (header->cbSrcLength > header->dwReservedDriver[kSrcLengthWord] ||
        header->cbDstLength > header->dwReservedDriver[kDstLengthWord])
        return MMSYSERR_INVALPARAM;
    Conversion conversion{header->pbSrc, header->cbSrcLength, header->pbDst, header->cbDstLength, flags};
    const MMRESULT result = s->converter->Convert(conversion);
    // The used counts and DONE are written whatever result the converter returns.
    header->cbSrcLengthUsed = conversion.src_used;
    header->cbDstLengthUsed = conversion.dst_used;
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return result;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags) {
    const auto s = Streams().Find(stream);
    if (!s) return MMSYSERR_INVALHANDLE;
    if (!header) return MMSYSERR_INVALPARAM;
    if (flags != 0) return MMSYSERR_INVALFLAG;
    if (!PreparedBy(*header, *s)) return ACMERR_UNPREPARED;
    // Clearing the mark makes a repeated unprepare, or a convert, fail PreparedBy.
    header->dwReservedDriver[kMarkWord] = 0;
    header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream, uint32_t flags) {
    if (!Streams().Find(stream)) return MMSYSERR_INVALHANDLE;
    if (flags != 0) return MMSYSERR_INVALFLAG;
    // Find and Remove lock separately, so a close racing between them gets INVALHANDLE from
    // Remove. Flags are checked only after the handle.
    return Streams().Remove(stream) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

}  // namespace acm
