#include "engine/decoders/modMultimediaAPI.hpp"

#include <memory>

#include "engine/decoders/modFunctions.hpp"
#include "platform/mmio/Mmio.hpp"

namespace engine {

namespace {

struct MmioCloser {
    void operator()(mmio::MmioFile* h) const { mmio::mmioClose(h, 0); }
};
using MmioHandle = std::unique_ptr<mmio::MmioFile, MmioCloser>;

int64_t FileSizeOf(mmio::HMMIO h) {
    const int32_t here = mmio::mmioSeek(h, 0, mmio::SEEK_CUR_);
    const int32_t end = mmio::mmioSeek(h, 0, mmio::SEEK_END_);
    mmio::mmioSeek(h, here, mmio::SEEK_SET_);
    return end;
}

}  // namespace

RiffChunk FindRiffChunk(const std::string& path, const char* chunkId) {
    if (!chunkId) return {};
    MmioHandle h(mmio::mmioOpen(path.c_str(), mmio::MMIO_READ));
    if (!h) return {};
    mmio::MMCKINFO riff{};
    riff.fccType = mmio::mmioStringToFOURCC("WAVE", 0);
    if (mmio::mmioDescend(h.get(), &riff, nullptr, mmio::MMIO_FINDRIFF) != 0) return {};
    const int64_t file_size = FileSizeOf(h.get());
    if (file_size < 0) return {};  // 2 GiB and more: offsets would not fit a Long
    // Writers that stream leave the form size 0 or all ones; their chunks run
    // to the end of the file.
    if (riff.cksize == 0 || riff.cksize == 0xFFFFFFFFu) riff.cksize = uint32_t(file_size - riff.dwDataOffset);
    mmio::MMCKINFO chunk{};
    chunk.ckid = mmio::mmioStringToFOURCC(chunkId, 0);
    if (mmio::mmioDescend(h.get(), &chunk, &riff, mmio::MMIO_FINDCHUNK) != 0) return {};
    const int32_t offset = mmio::mmioSeek(h.get(), 0, mmio::SEEK_CUR_);
    if (offset <= 0) return {};
    // A size field that promises more than the file holds (a cut-off or
    // streamed file) is held to the bytes that are there, so callers that
    // read up to offset + size stop at the real end.
    int64_t size = chunk.cksize;
    if (offset + size > file_size) size = file_size - offset;
    return RiffChunk{offset, int32_t(size)};
}

mmio::WAVEFORMATEX MakePCMFormat(int32_t rate, int16_t channels, int16_t bits) {
    mmio::WAVEFORMATEX format{};
    format.wFormatTag = mmio::WAVE_FORMAT_PCM;
    format.nChannels = static_cast<uint16_t>(channels);
    format.nSamplesPerSec = static_cast<uint32_t>(rate);
    format.wBitsPerSample = static_cast<uint16_t>(bits);
    // 1 channel of 12 bits: 1.5 bytes rounds to 2.
    format.nBlockAlign = static_cast<uint16_t>(RoundHalfEven(double(channels) * (double(bits) / 8.0)));
    format.nAvgBytesPerSec = static_cast<uint32_t>(int64_t(rate) * format.nBlockAlign);
    format.cbSize = 0;
    return format;
}

}  // namespace engine
