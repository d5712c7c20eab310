/*
 * Recognizes integer PCM records (tag 1, or EXTENSIBLE with the PCM subformat) and builds a
 * converter on the SampleConverter loop. Create checks width and block align;
 * SampleConverter::Convert then hands whole frames to ConvertFrames, which copies or rewrites them
 * one sample at a time at the target width.
 */
#include "platform/acm/PcmConverter.hpp"

#include <cstring>

namespace acm {
namespace {

// KSDATAFORMAT_SUBTYPE_PCM, 00000001-0000-0010-8000-00aa00389b71, as stored.
constexpr uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// EXTENSIBLE extra bytes: valid bits (16), channel mask (32), subformat (GUID).
constexpr size_t kExtensibleExtra = 22;
constexpr size_t kSubFormatOffset = 6;

}  // namespace

bool PcmConverter::IsPcm(const FormatRecord& src) {
    const uint16_t tag = src.Fields().wFormatTag;
    if (tag == mmio::WAVE_FORMAT_PCM) return true;
    return tag == mmio::WAVE_FORMAT_EXTENSIBLE && src.HasExtra(0, kExtensibleExtra) &&
           std::memcmp(src.Extra(kSubFormatOffset), kPcmSubFormat, sizeof kPcmSubFormat) == 0;
}

std::unique_ptr<Converter> PcmConverter::Create(const FormatRecord& src, const PcmTarget& target) {
    const WAVEFORMATEX& f = src.Fields();
    if (!IsPcm(src) || !src.CommonFieldsSane()) return nullptr;
    const uint16_t bits = f.wBitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return nullptr;
    // Only packed frames pass: stereo 24-bit needs a block align of exactly 6, so a padded layout
    // is refused.
    if (f.nBlockAlign != f.nChannels * bits / 8) return nullptr;
    // Fewer valid bits than the container holds are still left-aligned in it.
    if (f.wFormatTag == mmio::WAVE_FORMAT_EXTENSIBLE && src.ExtraU16(0) > bits) return nullptr;
    return std::unique_ptr<Converter>(new PcmConverter(target, f.nBlockAlign, bits / 8));
}

void PcmConverter::ConvertFrames(const uint8_t* src, size_t samples, uint8_t* dst) const {
    // Equal widths, such as 16-bit to 16-bit, need no per-sample work.
    if (src_bytes_per_sample_ * 8 == target_.bits) {
        std::memcpy(dst, src, samples * src_bytes_per_sample_);
        return;
    }
    for (size_t i = 0; i < samples; ++i, src += src_bytes_per_sample_) {
        int32_t sample;
        // 8-bit input is unsigned: 0xFF becomes (255 - 128) * 256 = 32512 and 0x00 becomes -32768.
        // That is the 16-bit scale the wider inputs also land on.
        if (src_bytes_per_sample_ == 1)
            sample = (src[0] - 128) * 256;
        else  // the top two bytes of a little-endian sample
            sample = GetLe16(src + src_bytes_per_sample_ - 2);
        dst = PutSample(dst, sample, target_.bits);
    }
}

}  // namespace acm
