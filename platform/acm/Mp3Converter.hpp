// MPEG audio layer 3 (format tag 0x55, the MPEGLAYER3WAVEFORMAT record) to
// 16-bit PCM on libmpg123, fed block by block.
//
// Like the layer 3 converter of the original platform it consumes whole
// frames only: the source bytes it reports as used end with the last frame it
// decoded, and the caller hands the rest in again at the start of its next
// block. libmpg123 has already been given those bytes, so they are skipped
// rather than fed twice; the decoder keeps its bit reservoir across blocks.
// A frame whose samples do not all fit the destination still counts as
// consumed; the samples that did not fit wait inside the stream and come out
// first in the next call. Junk between frames and trailing tags are skipped;
// with END everything handed in counts as used once all frames are out. START
// begins a fresh decoder.
#pragma once

#include <memory>
#include <vector>

#include "platform/acm/Converter.hpp"
#include "platform/acm/FormatRecord.hpp"

struct mpg123_handle_struct;

namespace acm {

class Mp3Converter final : public Converter {
public:
    // nullptr when the record is not a layer 3 record this converter decodes.
    static std::unique_ptr<Converter> Create(const FormatRecord& src, const PcmTarget& target);
    ~Mp3Converter() override;

    uint32_t DestinationSize(uint32_t src_bytes) const override;
    uint32_t SourceSize(uint32_t dst_bytes) const override;
    MMRESULT Convert(Conversion& conversion) override;

private:
    struct HandleDeleter {
        void operator()(mpg123_handle_struct* handle) const;
    };
    using Handle = std::unique_ptr<mpg123_handle_struct, HandleDeleter>;

    Mp3Converter(const PcmTarget& target, uint32_t src_avg_bytes_per_sec, Handle handle);
    bool Restart();
    uint32_t DrainPending(uint8_t* dst, uint32_t dst_length);
    // Decodes frames into the destination until it is full or the source runs
    // dry; returns the bytes written and sets `starved` when more input was needed.
    uint32_t DecodeInto(const Conversion& c, uint32_t written, bool& starved, bool& failed);

    PcmTarget target_;
    uint32_t src_avg_bytes_per_sec_;
    Handle handle_;
    uint64_t fed_ = 0;        // bytes given to libmpg123 since the decoder started
    uint64_t consumed_ = 0;   // bytes reported as used; the caller's next block starts here
    uint64_t frame_end_ = 0;  // input offset just past the last decoded frame
    std::vector<uint8_t> pending_;
    size_t pending_from_ = 0;
};

}  // namespace acm
