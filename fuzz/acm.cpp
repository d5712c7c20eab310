// The conversion streams on their own, faster than through a file: the input
// is a wave format record (18 bytes and the cbSize extra bytes it announces)
// followed by the source data, converted to 16-bit PCM block by block with
// the start and end marks and the leftovers carried as a player carries them.
#include "platform/acm/Acm.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kDestinationBlock = 16384;
constexpr uint32_t kMaxSourceBlock = 1 << 20;

void Convert(acm::HACMSTREAM stream, const uint8_t* data, size_t size) {
    uint32_t source_block = 0;
    if (acm::acmStreamSize(stream, kDestinationBlock, &source_block, acm::ACM_STREAMSIZEF_DESTINATION) != 0 ||
        source_block == 0 || source_block > kMaxSourceBlock)
        return;
    std::vector<uint8_t> source(source_block), destination(kDestinationBlock);
    size_t next = 0, held = 0;
    bool first = true;
    for (int blocks = 0; blocks < 256; ++blocks) {
        const size_t take = std::min(source.size() - held, size - next);
        std::memcpy(source.data() + held, data + next, take);
        next += take;
        held += take;
        const bool end = next == size;
        acm::ACMSTREAMHEADER header{};
        header.cbStruct = sizeof header;
        header.pbSrc = source.data();
        header.cbSrcLength = static_cast<uint32_t>(held);
        header.pbDst = destination.data();
        header.cbDstLength = kDestinationBlock;
        acm::acmStreamPrepareHeader(stream, &header, 0);
        uint32_t flags = acm::ACM_STREAMCONVERTF_BLOCKALIGN | (first ? acm::ACM_STREAMCONVERTF_START : 0) |
                         (end ? acm::ACM_STREAMCONVERTF_END : 0);
        first = false;
        const bool converted = acm::acmStreamConvert(stream, &header, flags) == 0;
        acm::acmStreamUnprepareHeader(stream, &header, 0);
        if (!converted) return;
        const size_t used = std::min<size_t>(header.cbSrcLengthUsed, held);
        std::memmove(source.data(), source.data() + used, held - used);
        held -= used;
        if (end && header.cbDstLengthUsed == 0) return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mmio::WAVEFORMATEX fields{};
    if (size < sizeof fields) return 0;
    std::memcpy(&fields, data, sizeof fields);
    // The record exactly as long as it says, so a read past its extra bytes is caught.
    std::vector<uint8_t> record(sizeof fields + fields.cbSize, 0);
    const size_t given = std::min(record.size(), size);
    std::memcpy(record.data(), data, given);
    for (uint16_t bits : {16, 8}) {
        mmio::WAVEFORMATEX pcm{mmio::WAVE_FORMAT_PCM,
                               fields.nChannels,
                               fields.nSamplesPerSec,
                               0,
                               static_cast<uint16_t>(fields.nChannels * bits / 8),
                               bits,
                               0};
        pcm.nAvgBytesPerSec = pcm.nSamplesPerSec * pcm.nBlockAlign;
        acm::HACMSTREAM stream = nullptr;
        const auto* source = reinterpret_cast<const mmio::WAVEFORMATEX*>(record.data());
        if (acm::acmStreamOpen(&stream, nullptr, source, &pcm, nullptr, 0, 0, 0) != 0) continue;
        Convert(stream, data + given, size - given);
        acm::acmStreamClose(stream, 0);
        break;
    }
    return 0;
}
