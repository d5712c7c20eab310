// Turns whatever a decoder delivers into 8- or 16-bit PCM at the decoder's
// own rate and channel count, through a codec-layer conversion stream, in
// blocks of half a second of output.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mellix/mellix.h"
#include "platform/acm/Acm.hpp"
#include "platform/com/ComPtr.hpp"
#include "platform/mmio/WaveFormat.hpp"

namespace engine {

using namespace mellix;

class PCMPreparator {
public:
    PCMPreparator();
    ~PCMPreparator();
    PCMPreparator(const PCMPreparator&) = delete;
    PCMPreparator& operator=(const PCMPreparator&) = delete;

    // Opens the conversion for a decoder that has just opened its source.
    // `receiver` gets every converted 16-bit block; it is not kept alive here
    // (the output owns this converter and is the receiver).
    bool InitConversion(_ISoundStream* stream, _IDSPCallback* receiver, bool force16);
    // Fills destination with up to `bytes` bytes of PCM; *returned says how
    // many. False only when no conversion is open.
    bool GetSamples(void* destination, int32_t bytes, int32_t* returned);
    // Drops everything buffered and reopens the conversion, for a new start.
    void ResetACM();
    bool CloseConverter();

    int16_t OutputChannels() const { return static_cast<int16_t>(output_format_.nChannels); }
    int32_t OutputSamplerate() const { return static_cast<int32_t>(output_format_.nSamplesPerSec); }
    int16_t OutputBitsPerSample() const { return static_cast<int16_t>(output_format_.wBitsPerSample); }
    bool EndOfStream() const { return end_of_stream_; }

    // Sizes and cursors, for inspection.
    bool IsOpen() const { return handle_ != nullptr; }
    int32_t DestinationSize() const { return destination_size_; }
    int32_t SourceSize() const { return source_size_; }
    int32_t ConvertedLength() const { return converted_length_; }
    int32_t ReadOffset() const { return read_offset_; }
    int32_t Leftover() const { return leftover_; }

private:
    struct SafeArrayDeleter {
        void operator()(SAFEARRAY* array) const;
    };

    bool OpenStream(const mmio::WAVEFORMATEX* source);
    bool SizeBlocks();
    bool FillNext();
    int32_t ConvertBlock(int32_t source_length, int32_t capacity, bool end);
    void DeliverSamples();
    uint8_t* Destination() const;
    void ClearBlocks();
    // Nothing converted, nothing carried, the next block is the first.
    void StartOver();

    mmio::WAVEFORMATEX input_format_{};
    mmio::WAVEFORMATEX output_format_{};
    acm::HACMSTREAM handle_ = nullptr;
    std::vector<uint8_t> source_block_;
    // Held as 16-bit samples so the receiver gets it as an array by reference.
    std::unique_ptr<SAFEARRAY, SafeArrayDeleter> destination_block_;
    int32_t destination_size_ = 0;
    int32_t source_size_ = 0;
    int32_t converted_length_ = 0;
    int32_t read_offset_ = 0;
    int32_t leftover_ = 0;
    int empty_blocks_ = 0;
    int drain_blocks_ = 0;  // end conversions made after the decoder's end
    bool end_of_stream_ = false;
    bool first_block_ = false;
    com::Ptr<_ISoundStream> stream_;
    _IDSPCallback* receiver_ = nullptr;
};

}  // namespace engine
