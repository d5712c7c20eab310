/*
 * Expands A-law and mu-law codes to 16-bit samples. Both expansions are computed at compile time
 * into 256-entry tables. Create picks one table by format tag, and each source byte then indexes
 * it directly.
 */
#include "platform/acm/G711Converter.hpp"

#include <array>

namespace acm {
namespace {

// A-law: even bits inverted, 3-bit segment and 4-bit step, 13-bit result scaled to 16 bits.
constexpr int16_t ExpandALaw(uint8_t code) {
    // Traced: code 0xD5 becomes 0x80, giving segment 0 and step 0, so value is 8; the set top bit
    // keeps it positive, so the result is +8.
    code ^= 0x55;
    int32_t value = (code & 0x0F) << 4;
    const int segment = (code & 0x70) >> 4;
    if (segment == 0)
        value += 8;
    else
        value = (value + 0x108) << (segment - 1);
    return static_cast<int16_t>((code & 0x80) ? value : -value);
}

// mu-law: all bits inverted, biased by 0x84, 14-bit result scaled to 16 bits.
constexpr int16_t ExpandMuLaw(uint8_t code) {
    code = static_cast<uint8_t>(~code);
    // Traced: code 0xFF becomes 0x00, so value is 0x84; with the sign bit clear the result is 0x84
    // - 0x84 = 0.
    const int32_t value = (((code & 0x0F) << 3) + 0x84) << ((code & 0x70) >> 4);
    return static_cast<int16_t>((code & 0x80) ? 0x84 - value : value - 0x84);
}

// Run in a constant expression, so the expansion functions never run at run time.
template <int16_t (*Expand)(uint8_t)>
constexpr std::array<int16_t, 256> MakeTable() {
    std::array<int16_t, 256> table{};
    for (int i = 0; i < 256; ++i) table[i] = Expand(static_cast<uint8_t>(i));
    return table;
}

constexpr auto kALaw = MakeTable<ExpandALaw>();
constexpr auto kMuLaw = MakeTable<ExpandMuLaw>();

}  // namespace

std::unique_ptr<Converter> G711Converter::Create(const FormatRecord& src, const PcmTarget& target) {
    const WAVEFORMATEX& f = src.Fields();
    // One byte per sample, so a frame's block alignment must equal its channel count.
    if (!src.CommonFieldsSane() || f.wBitsPerSample != 8 || f.nBlockAlign != f.nChannels) return nullptr;
    const int16_t* table = f.wFormatTag == mmio::WAVE_FORMAT_ALAW ? kALaw.data() : kMuLaw.data();
    return std::unique_ptr<Converter>(new G711Converter(target, f.nBlockAlign, table));
}

void G711Converter::ConvertFrames(const uint8_t* src, size_t samples, uint8_t* dst) const {
    // `samples` is a byte count here, since each source byte is one sample.
    for (size_t i = 0; i < samples; ++i) dst = PutSample(dst, table_[src[i]], target_.bits);
}

}  // namespace acm
