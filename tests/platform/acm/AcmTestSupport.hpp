// Helpers for the conversion stream tests: temporary folders, running the
// encoders and reference decoders, reading WAV chunks, and driving a stream
// the way the output's PCM preparation does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/acm/Acm.hpp"

namespace acm_test {

using Bytes = std::vector<uint8_t>;

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Runs a shell command; true when it exits with 0.
bool RunTool(const std::string& command);
Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);

// The "fmt " chunk (padded with zeros to at least 18 bytes, like the WAV
// stream hands it over) and the "data" chunk of a RIFF WAVE file.
struct WavFile {
    Bytes format;
    Bytes data;
    const acm::WAVEFORMATEX* Format() const {
        return reinterpret_cast<const acm::WAVEFORMATEX*>(format.data());
    }
};
bool ParseWav(const Bytes& file, WavFile& wav);

// The record the MP3 stream builds from a first frame header: the 30-byte
// MPEGLAYER3WAVEFORMAT with 16384 average bytes per second.
Bytes Mp3Record(uint16_t channels, uint32_t samples_per_sec, uint32_t avg_bytes_per_sec = 16384);

acm::WAVEFORMATEX PcmFormat(uint16_t channels, uint32_t samples_per_sec, uint16_t bits);

// How the source ends: the WAV stream returns the last bytes together with
// the end of stream; the MP3 stream returns them as ordinary data and the end
// of stream on the next call, with no bytes.
enum class EndStyle { kWithLastBytes, kOnEmptyRead };

struct FeedPlan {
    EndStyle end_style = EndStyle::kWithLastBytes;
    uint32_t src_block = 0;  // source block size; 0: what acmStreamSize gives for half a second
    uint32_t dst_block = 0;  // destination block size; 0: half a second of output
    // After the conversion with the END flag, keep converting with END while
    // output still comes (what was left over after the last full destination).
    bool drain_after_end = true;
};

struct FeedResult {
    acm::MMRESULT open_result = acm::MMSYSERR_ERROR;
    acm::MMRESULT error = acm::MMSYSERR_NOERROR;  // first failure after opening
    Bytes pcm;
    uint32_t src_block = 0;
    uint32_t conversions = 0;
    uint32_t largest_leftover = 0;
    uint32_t leftover_at_end = 0;
    bool overran = false;  // a conversion claimed more than its buffers hold
};

// Opens a stream from `src` to PCM of `out_bits`, reads `data` in blocks,
// converts them with BLOCKALIGN (plus START first and END last), carries
// unconsumed source bytes to the start of the next block and collects the PCM.
FeedResult ConvertLikeEngine(const acm::WAVEFORMATEX* src, uint16_t out_bits, const Bytes& data,
                             const FeedPlan& plan = {});

// Offset, channels and rate of the first MPEG audio frame header (after a
// leading ID3v2 tag); false when there is none.
bool FindFirstFrame(const Bytes& file, size_t& offset, uint16_t& channels, uint32_t& samples_per_sec);

// Index of the first differing byte, or -1 when equal (sizes included).
long FirstDifference(const Bytes& a, const Bytes& b);

}  // namespace acm_test
