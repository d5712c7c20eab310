/*
 * Provides the shared helpers for the conversion tests: a temporary folder that deletes itself,
 * shell tool runs, whole-file byte reads and writes, a RIFF chunk reader, format records for MP3
 * input and PCM output, and an MPEG frame-header search. ConvertLikeEngine opens a stream to PCM
 * and sizes its blocks. It then loops: refill the source block, convert, append the output, and
 * move unconsumed bytes to the front, recording the counts the tests check. Le32, Put16 and Put32
 * read and write the little-endian fields used by the parsing and the record building.
 */
#include "AcmTestSupport.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace acm_test {

using namespace acm;

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "acm-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place in the string's buffer; on failure path_ stays empty
    // and the destructor removes nothing.
    if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

bool RunTool(const std::string& command) { return std::system(command.c_str()) == 0; }

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

namespace {

uint32_t Le32(const uint8_t* p) {
    // p[3] is widened before the 24-bit shift so a byte of 0x80 or more does not land in the sign
    // bit of int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void Put16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(Bytes& out, uint32_t v) {
    Put16(out, static_cast<uint16_t>(v));
    Put16(out, static_cast<uint16_t>(v >> 16));
}

// Half a second of output, rounded to the nearest integer, halves to even.
uint32_t HalfSecond(uint32_t avg_bytes_per_sec) {
    const uint32_t half = avg_bytes_per_sec / 2;
    // For example, 176400 gives 88200, and 3 gives half 1, which is odd, so 2 (1.5 rounds to
    // even).
    return (avg_bytes_per_sec % 2 == 1 && half % 2 == 1) ? half + 1 : half;
}

}  // namespace

bool ParseWav(const Bytes& file, WavFile& wav) {
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return false;
    bool have_format = false, have_data = false;
    // Each chunk is a 4-byte ID and a 4-byte little-endian size, followed by its body; the walk
    // stops once fewer than 8 header bytes remain.
    for (size_t pos = 12; pos + 8 <= file.size();) {
        const uint32_t size = Le32(&file[pos + 4]);
        const size_t begin = pos + 8;
        // A chunk that claims more than the file holds is cut off at the file's end.
        const size_t end = std::min(file.size(), begin + size);
        if (std::memcmp(&file[pos], "fmt ", 4) == 0) {
            wav.format.assign(file.begin() + begin, file.begin() + end);
            // The padding lets Format() read cbSize even from a 16-byte PCM fmt chunk.
            if (wav.format.size() < 18) wav.format.resize(18, 0);
            have_format = true;
        } else if (std::memcmp(&file[pos], "data", 4) == 0) {
            wav.data.assign(file.begin() + begin, file.begin() + end);
            have_data = true;
        }
        // Odd-sized bodies carry one pad byte: a 5-byte chunk at 12 puts the next one at 26. A
        // repeated chunk overwrites the earlier one.
        pos = begin + size + (size & 1);
    }
    return have_format && have_data;
}

Bytes Mp3Record(uint16_t channels, uint32_t samples_per_sec, uint32_t avg_bytes_per_sec) {
    Bytes r;
    // 0x55 is the MPEG Layer-3 format tag; the 18 WAVEFORMATEX bytes plus 12 extra bytes make 30.
    Put16(r, 0x55);
    Put16(r, channels);
    Put32(r, samples_per_sec);
    Put32(r, avg_bytes_per_sec);
    Put16(r, 1);     // block alignment
    Put16(r, 0);     // bits per sample
    Put16(r, 12);    // extra size
    Put16(r, 1);     // MPEG
    Put32(r, 2);     // padding off
    Put16(r, 522);   // block size
    Put16(r, 1);     // frames per block
    Put16(r, 1393);  // codec delay
    return r;
}

WAVEFORMATEX PcmFormat(uint16_t channels, uint32_t samples_per_sec, uint16_t bits) {
    // For 2 channels of 16 bits, align is 4 and the average is 44100 * 4 = 176400.
    const auto align = static_cast<uint16_t>(channels * bits / 8);
    return {mmio::WAVE_FORMAT_PCM, channels, samples_per_sec, samples_per_sec * align, align, bits, 0};
}

FeedResult ConvertLikeEngine(const WAVEFORMATEX* src, uint16_t out_bits, const Bytes& data,
                             const FeedPlan& plan) {
    FeedResult result;
    WAVEFORMATEX out = PcmFormat(src->nChannels, src->nSamplesPerSec, out_bits);
    HACMSTREAM stream = nullptr;
    result.open_result = acmStreamOpen(&stream, nullptr, src, &out, nullptr, 0, 0, 0);
    if (result.open_result != MMSYSERR_NOERROR) return result;

    const uint32_t dst_size = plan.dst_block ? plan.dst_block : HalfSecond(out.nAvgBytesPerSec);
    uint32_t src_size = plan.src_block;
    // Asks how many source bytes fill dst_size; for the MP3 record this gives 8192.
    if (!src_size) result.error = acmStreamSize(stream, dst_size, &src_size, ACM_STREAMSIZEF_DESTINATION);
    result.src_block = src_size;
    Bytes src_block(src_size), dst_block(dst_size);
    size_t position = 0;
    uint32_t leftover = 0;
    bool end = false, first = true;
    // Bounded, so that a converter that never consumes fails the test instead of hanging it.
    const size_t most_conversions = data.size() + 1000;
    while (result.error == MMSYSERR_NOERROR && result.conversions < most_conversions) {
        if (!end) {
            // kWithLastBytes sets end when this read cannot fill the block, so the last bytes go
            // with END. kOnEmptyRead sets end only when nothing is left, so END comes on a later
            // conversion with no new bytes.
            size_t wanted = src_size - leftover;
            const size_t remaining = data.size() - position;
            if (plan.end_style == EndStyle::kWithLastBytes) {
                end = wanted > remaining;
            } else {
                end = remaining == 0;
            }
            wanted = std::min(wanted, remaining);
            // New bytes go after the bytes left over from the previous conversion.
            std::copy_n(data.begin() + static_cast<long>(position), wanted, src_block.begin() + leftover);
            position += wanted;
            leftover += static_cast<uint32_t>(wanted);
        } else if (!plan.drain_after_end) {
            break;
        }
        ACMSTREAMHEADER header{};
        header.cbStruct = sizeof header;
        header.pbSrc = src_block.data();
        header.cbSrcLength = leftover;
        header.pbDst = dst_block.data();
        header.cbDstLength = dst_size;
        uint32_t flags = ACM_STREAMCONVERTF_BLOCKALIGN;
        if (first) flags |= ACM_STREAMCONVERTF_START;
        if (end) flags |= ACM_STREAMCONVERTF_END;
        // first is cleared only after a successful prepare, so START goes on the first conversion
        // actually made.
        if ((result.error = acmStreamPrepareHeader(stream, &header, 0)) != MMSYSERR_NOERROR) break;
        first = false;
        result.error = acmStreamConvert(stream, &header, flags);
        acmStreamUnprepareHeader(stream, &header, 0);
        ++result.conversions;
        if (result.error != MMSYSERR_NOERROR) break;
        // Checked before the counts are used to copy, so an inflated count never reads past either
        // buffer.
        if (header.cbDstLengthUsed > dst_size || header.cbSrcLengthUsed > leftover) {
            result.overran = true;
            break;
        }
        result.pcm.insert(result.pcm.end(), dst_block.begin(), dst_block.begin() + header.cbDstLengthUsed);
        const uint32_t consumed = header.cbSrcLengthUsed;
        // With 8192 bytes held and 7800 consumed, 392 bytes move to the front and the next read
        // asks for 7800.
        std::memmove(src_block.data(), src_block.data() + consumed, leftover - consumed);
        leftover -= consumed;
        result.largest_leftover = std::max(result.largest_leftover, leftover);
        // An END conversion that neither produces nor consumes ends the loop.
        if (end && header.cbDstLengthUsed == 0 && consumed == 0) break;
        // With no source left and the destination not filled, nothing more is waiting.
        if (end && leftover == 0 && header.cbDstLengthUsed < dst_size) break;
    }
    result.leftover_at_end = leftover;
    acmStreamClose(stream, 0);
    return result;
}

bool FindFirstFrame(const Bytes& file, size_t& offset, uint16_t& channels, uint32_t& samples_per_sec) {
    static constexpr uint32_t kRates[4][3] = {
        {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    size_t pos = 0;
    if (file.size() >= 10 && std::memcmp(file.data(), "ID3", 3) == 0)
        pos =
            10 + ((file[6] & 0x7F) << 21 | (file[7] & 0x7F) << 14 | (file[8] & 0x7F) << 7 | (file[9] & 0x7F));
    for (; pos + 4 <= file.size(); ++pos) {
        const uint8_t* h = &file[pos];
        const int version = (h[1] >> 3) & 3, layer = (h[1] >> 1) & 3, rate = (h[2] >> 2) & 3;
        // The test needs 11 sync bits and Layer III, and rejects the reserved version 1, rate
        // index 3 and bitrate index 15.
        if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || version == 1 || layer != 1 || rate == 3 ||
            (h[2] >> 4) == 15)
            continue;
        offset = pos;
        // Channel mode 3 is mono.
        channels = (h[3] >> 6) == 3 ? 1 : 2;
        // Rows follow the version field: 0 is MPEG 2.5, 2 is MPEG 2, 3 is MPEG 1.
        samples_per_sec = kRates[version][rate];
        return true;
    }
    return false;
}

long FirstDifference(const Bytes& a, const Bytes& b) {
    const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    // When one input is a prefix of the other, the result is the shorter one's length.
    if (mismatch.first == a.end() && mismatch.second == b.end()) return -1;
    return static_cast<long>(mismatch.first - a.begin());
}

}  // namespace acm_test
