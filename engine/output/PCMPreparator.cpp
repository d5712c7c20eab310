#include "engine/output/PCMPreparator.hpp"

#include <algorithm>
#include <cstring>

#include "engine/Bounds.hpp"
#include "engine/decoders/modFunctions.hpp"
#include "engine/decoders/modMultimediaAPI.hpp"

namespace engine {

namespace {

// A format record that claims more is hostile and would make the blocks and
// the ring unbounded.
constexpr int32_t kMaxDestinationSize = bounds::kMaxDestinationBlock;
constexpr int32_t kMaxSourceSize = bounds::kMaxSourceBlock;
// A decoder may now and then deliver nothing and still have data; this many
// empty blocks in a row mean it never will.
constexpr int kMaxEmptyBlocks = bounds::kMaxEmptyBlocks;
// Bounds the drain at the end even for a codec that never says it is empty.
constexpr int kMaxDrainBlocks = bounds::kMaxDrainBlocks;

int16_t SwitchedWidth(int16_t width) { return width == 16 ? 8 : 16; }

}  // namespace

void PCMPreparator::SafeArrayDeleter::operator()(SAFEARRAY* array) const { SafeArrayDestroy(array); }

PCMPreparator::PCMPreparator() = default;

PCMPreparator::~PCMPreparator() { CloseConverter(); }

uint8_t* PCMPreparator::Destination() const {
    return destination_block_ ? static_cast<uint8_t*>(destination_block_->pvData) : nullptr;
}

bool PCMPreparator::InitConversion(_ISoundStream* stream, _IDSPCallback* receiver, bool force16) {
    if (!stream) return false;
    intptr_t address = 0;
    if (FAILED(stream->get_WFXPointer(&address)) || address == 0) return false;
    const auto* source = reinterpret_cast<const mmio::WAVEFORMATEX*>(address);
    std::memcpy(&input_format_, source, sizeof input_format_);

    int16_t width = input_format_.wBitsPerSample > 8 ? 16 : 8;
    bool info_forces = false;
    com::Ptr<_ISoundInfo> info;
    if (SUCCEEDED(stream->get_Info(info.put())) && info) {
        VARIANT_BOOL value = VARIANT_FALSE;
        info_forces = SUCCEEDED(info->get_Force16Bit(&value)) && value != VARIANT_FALSE;
    }
    if (force16 || info_forces) width = 16;

    const auto rate = static_cast<int32_t>(input_format_.nSamplesPerSec);
    const auto channels = static_cast<int16_t>(input_format_.nChannels);
    output_format_ = MakePCMFormat(rate, channels, width);
    if (!OpenStream(source)) {
        if (force16) return false;
        // The codec may offer only the other width (4-bit ADPCM to 16, say).
        output_format_ = MakePCMFormat(rate, channels, SwitchedWidth(width));
        if (!OpenStream(source)) return false;
    }
    if (!SizeBlocks()) {
        acm::acmStreamClose(handle_, 0);
        handle_ = nullptr;
        return false;
    }
    stream_ = com::Ptr<_ISoundStream>(stream);
    receiver_ = receiver;
    StartOver();
    return true;
}

bool PCMPreparator::OpenStream(const mmio::WAVEFORMATEX* source) {
    acm::HACMSTREAM handle = nullptr;
    if (acm::acmStreamOpen(&handle, nullptr, source, &output_format_, nullptr, 0, 0, 0) !=
        acm::MMSYSERR_NOERROR)
        return false;
    handle_ = handle;
    return handle_ != nullptr;
}

// Destination: half a second of output; source: what the codec needs for it.
bool PCMPreparator::SizeBlocks() {
    destination_size_ = 0;
    source_size_ = 0;
    if (!handle_) return false;
    const int64_t size = RoundHalfEven(0.5 * static_cast<double>(output_format_.nAvgBytesPerSec));
    if (size <= 0 || size > kMaxDestinationSize) return false;
    uint32_t source = 0;
    if (acm::acmStreamSize(handle_, static_cast<uint32_t>(size), &source, acm::ACM_STREAMSIZEF_DESTINATION) !=
        acm::MMSYSERR_NOERROR)
        return false;
    // No source size means the codec cannot make even one block this small.
    if (source == 0 || source > static_cast<uint32_t>(kMaxSourceSize)) return false;
    destination_size_ = static_cast<int32_t>(size);
    source_size_ = static_cast<int32_t>(source);

    const auto words = static_cast<uint32_t>((destination_size_ + 1) / 2);
    if (!destination_block_ || destination_block_->rgsabound[0].cElements != words)
        destination_block_.reset(SafeArrayCreateVector(VT_I2, 0, words));
    if (!destination_block_) return false;
    source_block_.assign(static_cast<size_t>(source_size_), 0);
    ClearBlocks();
    return true;
}

bool PCMPreparator::GetSamples(void* destination, int32_t bytes, int32_t* returned) {
    if (returned) *returned = 0;
    // Without an open conversion no block can ever arrive; asking for one would never end.
    if (!stream_ || !handle_) return false;
    auto* out = static_cast<uint8_t*>(destination);
    int32_t done = 0;
    while (done < bytes) {
        if (converted_length_ > 0) {
            const int32_t available = converted_length_ - read_offset_;
            const int32_t rest = bytes - done;
            if (available >= rest) {
                if (out) std::memcpy(out + done, Destination() + read_offset_, static_cast<size_t>(rest));
                read_offset_ += rest;
                done = bytes;
                break;
            }
            if (available > 0) {
                if (out)
                    std::memcpy(out + done, Destination() + read_offset_, static_cast<size_t>(available));
                read_offset_ += available;
                done += available;
            }
        }
        if (!FillNext()) break;
    }
    if (returned) *returned = done;
    return true;
}

bool PCMPreparator::FillNext() {
    if (end_of_stream_) {
        // The end was converted with the end mark, but a codec fed more source
        // than one block of output holds (a low bit rate MP3 leaves seconds of
        // leftover) still has audio: drain it, block by block, until a drain
        // conversion yields nothing.
        if (drain_blocks_ < kMaxDrainBlocks) {
            ++drain_blocks_;
            const int32_t produced = ConvertBlock(leftover_, destination_size_, true);
            if (produced > 0) {
                read_offset_ = 0;
                converted_length_ = produced;
                DeliverSamples();
                return true;
            }
            drain_blocks_ = kMaxDrainBlocks;
        }
        converted_length_ = 0;
        read_offset_ = 0;
        ClearBlocks();
        return false;
    }
    const int32_t wanted = source_size_ - leftover_;
    int32_t read = 0;
    STREAM_ERR result = STREAM_OK;
    if (FAILED(stream_->Read(reinterpret_cast<intptr_t>(source_block_.data() + leftover_), wanted, &read,
                             &result)))
        result = STREAM_READ_ERROR;
    // A decoder's count is trusted only within what was asked for.
    read = std::clamp(read, 0, wanted);
    if (result != STREAM_OK) end_of_stream_ = true;

    const int32_t produced = ConvertBlock(read + leftover_, destination_size_, end_of_stream_);
    read_offset_ = 0;
    converted_length_ = produced;
    // A decoder that keeps saying "more" while delivering nothing, and a
    // codec that cannot use what it holds, would otherwise be asked forever.
    empty_blocks_ = (read == 0 && produced == 0) ? empty_blocks_ + 1 : 0;
    if (empty_blocks_ >= kMaxEmptyBlocks) end_of_stream_ = true;
    DeliverSamples();
    return true;
}

int32_t PCMPreparator::ConvertBlock(int32_t source_length, int32_t capacity, bool end) {
    uint32_t flags = acm::ACM_STREAMCONVERTF_BLOCKALIGN;
    if (first_block_) flags |= acm::ACM_STREAMCONVERTF_START;
    if (end) flags |= acm::ACM_STREAMCONVERTF_END;

    acm::ACMSTREAMHEADER header{};
    header.cbStruct = sizeof header;
    header.pbSrc = source_block_.data();
    header.cbSrcLength = static_cast<uint32_t>(source_length);
    header.pbDst = Destination();
    header.cbDstLength = static_cast<uint32_t>(capacity);
    acm::acmStreamPrepareHeader(handle_, &header, 0);
    first_block_ = false;

    int32_t produced = 0;
    if (acm::acmStreamConvert(handle_, &header, flags) == acm::MMSYSERR_NOERROR) {
        produced = static_cast<int32_t>(std::min(header.cbDstLengthUsed, header.cbDstLength));
        const uint32_t used = std::min(header.cbSrcLengthUsed, header.cbSrcLength);
        leftover_ = source_length - static_cast<int32_t>(used);
        if (leftover_ > 0)
            std::memmove(source_block_.data(), source_block_.data() + used, static_cast<size_t>(leftover_));
    } else {
        // The block is lost; reading goes on with the next one.
        leftover_ = 0;
    }
    acm::acmStreamUnprepareHeader(handle_, &header, 0);
    return produced;
}

void PCMPreparator::DeliverSamples() {
    if (converted_length_ == 0 || output_format_.wBitsPerSample < 16 || !receiver_) return;
    SAFEARRAY* samples = destination_block_.get();
    receiver_->Samples(&samples, converted_length_, OutputChannels());
}

void PCMPreparator::ResetACM() {
    if (!handle_) return;
    CloseConverter();
    intptr_t address = 0;
    if (stream_ && SUCCEEDED(stream_->get_WFXPointer(&address)) && address != 0)
        OpenStream(reinterpret_cast<const mmio::WAVEFORMATEX*>(address));
    SizeBlocks();
    StartOver();
}

bool PCMPreparator::CloseConverter() {
    if (handle_) acm::acmStreamClose(handle_, 0);
    handle_ = nullptr;
    ClearBlocks();
    StartOver();
    source_size_ = 0;
    destination_size_ = 0;
    return true;
}

void PCMPreparator::StartOver() {
    end_of_stream_ = false;
    first_block_ = true;
    leftover_ = 0;
    empty_blocks_ = 0;
    drain_blocks_ = 0;
    converted_length_ = 0;
    read_offset_ = 0;
}

void PCMPreparator::ClearBlocks() {
    std::fill(source_block_.begin(), source_block_.end(), uint8_t{0});
    if (destination_block_)
        std::memset(destination_block_->pvData, 0, size_t{destination_block_->rgsabound[0].cElements} * 2);
}

}  // namespace engine
