// mellix decode: what the player would have sounded, sample for sample, for
// WAV files sox writes now, against a reference decoder's 16-bit output
// (the player always plays 16 bits). After the sound comes only silence.
#include <gtest/gtest.h>

#include "tests/tools/mellix/MellixRun.hpp"

namespace {

using clitest::ReadRaw16;
using clitest::ReadWav;
using clitest::RunMellix;
using testmedia::Quote;
using testmedia::Run;
using testmedia::TempDir;

// sox decodes ADPCM, G.711 and narrow PCM exactly (ffmpeg's IMA decoder
// differs from the standard one in the low bits). Narrowing 24 and 32 bits,
// sox rounds while the player keeps the top bits, as ffmpeg does.
enum class Reference { kSox, kFfmpeg };

struct DecodeCase {
    const char* name;
    const char* sox_format;  // sox output options
    Reference reference;
    uint16_t format_tag;  // what sox writes: checks the case tests what it says
};

const DecodeCase kCases[] = {
    {"u8_mono_8k", "-r 8000 -c 1 -b 8 -e unsigned-integer", Reference::kSox, 1},
    {"u8_stereo_22k", "-r 22050 -c 2 -b 8 -e unsigned-integer", Reference::kSox, 1},
    {"s16_mono_11k", "-r 11025 -c 1 -b 16 -e signed-integer", Reference::kSox, 1},
    {"s16_stereo_44k", "-r 44100 -c 2 -b 16 -e signed-integer", Reference::kSox, 1},
    {"s16_stereo_96k", "-r 96000 -c 2 -b 16 -e signed-integer", Reference::kSox, 1},
    {"s24_mono_32k", "-r 32000 -c 1 -b 24 -e signed-integer", Reference::kFfmpeg, 0xFFFE},
    {"s24_stereo_96k", "-r 96000 -c 2 -b 24 -e signed-integer", Reference::kFfmpeg, 0xFFFE},
    {"s32_mono_48k", "-r 48000 -c 1 -b 32 -e signed-integer", Reference::kFfmpeg, 0xFFFE},
    {"s32_stereo_8k", "-r 8000 -c 2 -b 32 -e signed-integer", Reference::kFfmpeg, 0xFFFE},
    {"ima_mono_8k", "-r 8000 -c 1 -e ima-adpcm", Reference::kSox, 0x11},
    {"ima_stereo_44k", "-r 44100 -c 2 -e ima-adpcm", Reference::kSox, 0x11},
    {"msadpcm_mono_22k", "-r 22050 -c 1 -e ms-adpcm", Reference::kSox, 0x2},
    {"msadpcm_stereo_48k", "-r 48000 -c 2 -e ms-adpcm", Reference::kSox, 0x2},
    {"alaw_mono_8k", "-r 8000 -c 1 -e a-law", Reference::kSox, 6},
    {"alaw_stereo_16k", "-r 16000 -c 2 -e a-law", Reference::kSox, 6},
    {"ulaw_mono_11k", "-r 11025 -c 1 -e u-law", Reference::kSox, 7},
    {"ulaw_stereo_44k", "-r 44100 -c 2 -e u-law", Reference::kSox, 7},
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

const DecodeCase& Case(const std::string& name) {
    for (const auto& c : kCases)
        if (name == c.name) return c;
    throw std::invalid_argument(name);
}

// Full-scale noise reaches every bit; 1.3 s leaves the last half partly filled.
bool MakeSource(const DecodeCase& c, const std::string& path, double seconds) {
    return Run("sox -D -n " + std::string(c.sox_format) + " " + Quote(path) + " synth " +
               std::to_string(seconds) + " whitenoise gain -3") == 0;
}

std::vector<int16_t> ReferenceDecode(const DecodeCase& c, const std::string& source, const std::string& raw) {
    const std::string cmd =
        c.reference == Reference::kSox
            ? "sox -D " + Quote(source) + " -b 16 -e signed-integer -t raw " + Quote(raw)
            : "ffmpeg -nostdin -v error -y -i " + Quote(source) + " -f s16le -acodec pcm_s16le " + Quote(raw);
    if (Run(cmd) != 0) return {};
    return ReadRaw16(raw);
}

// The output holds ref[from..] exactly, then only zeros.
void ExpectSoundThenSilence(const std::vector<int16_t>& ref, size_t from, const std::vector<int16_t>& out) {
    ASSERT_LE(from, ref.size());
    const size_t n = ref.size() - from;
    ASSERT_GE(out.size(), n) << "the output is shorter than the sound";
    size_t mismatches = 0, first = n;
    for (size_t i = 0; i < n; ++i)
        if (out[i] != ref[from + i]) {
            if (mismatches++ == 0) first = i;
        }
    EXPECT_EQ(mismatches, 0u) << "first difference at output sample " << first << ": player "
                              << (first < n ? out[first] : 0) << ", reference "
                              << (first < n ? ref[from + first] : 0);
    size_t noise = 0;
    for (size_t i = n; i < out.size(); ++i) noise += out[i] != 0;
    EXPECT_EQ(noise, 0u) << "non-silent samples after the sound (" << out.size() - n << " samples follow it)";
}

struct Decoded {
    clitest::WavFile source, output;
    std::vector<int16_t> reference;
};

// Makes the source, decodes it with the reference and with mellix.
void MakeAndDecode(const DecodeCase& c, double seconds, const std::vector<std::string>& extra, Decoded* d) {
    TempDir dir;
    const std::string source = dir.File("in.wav"), played = dir.File("out.wav");
    ASSERT_TRUE(MakeSource(c, source, seconds)) << "sox could not write " << c.sox_format;
    auto src = ReadWav(source);
    ASSERT_TRUE(src);
    ASSERT_EQ(src->tag, c.format_tag) << "sox wrote another format than the case means";
    d->source = *src;
    d->reference = ReferenceDecode(c, source, dir.File("ref.raw"));
    ASSERT_FALSE(d->reference.empty()) << "the reference decoder failed";

    std::vector<std::string> args = {"decode", source, "-o", played};
    args.insert(args.end(), extra.begin(), extra.end());
    const clitest::Outcome r = RunMellix(args);
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(r.err, "");
    auto out = ReadWav(played);
    ASSERT_TRUE(out) << "mellix wrote no WAV file";
    EXPECT_EQ(out->tag, 1);
    EXPECT_EQ(out->bits, 16);
    EXPECT_EQ(out->channels, src->channels);
    EXPECT_EQ(out->rate, src->rate);
    d->output = *out;
}

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, PlaysExactlyWhatTheReferenceDecodes) {
    Decoded d;
    MakeAndDecode(GetParam(), 1.3, {}, &d);
    if (HasFatalFailure()) return;
    ExpectSoundThenSilence(d.reference, 0, d.output.samples);
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodeTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --start-ms N: the player seeks to whole seconds (N/1000 rounded, halves to
// even), then down to the block boundary at or before sec * avg bytes per
// second; the output starts with the block found there.
struct SeekCase {
    const char* format;
    int start_ms;
};

const SeekCase kSeeks[] = {
    {"s16_stereo_44k", 1700},   {"u8_mono_8k", 1000},         {"s24_stereo_96k", 2400},
    {"s32_mono_48k", 500},      {"ima_stereo_44k", 1000},     {"ima_mono_8k", 2000},
    {"msadpcm_mono_22k", 1500}, {"msadpcm_stereo_48k", 1000}, {"alaw_stereo_16k", 2000},
    {"ulaw_mono_11k", 1000},
};

void PrintTo(const SeekCase& s, std::ostream* os) { *os << s.format << " at " << s.start_ms << " ms"; }

class DecodeSeekTest : public ::testing::TestWithParam<SeekCase> {};

TEST_P(DecodeSeekTest, StartsAtTheBlockWhereTheSeekLands) {
    const SeekCase& s = GetParam();
    Decoded d;
    MakeAndDecode(Case(s.format), 2.3, {"--start-ms", std::to_string(s.start_ms)}, &d);
    if (HasFatalFailure()) return;
    const int64_t seconds = clitest::RoundHalfEven(s.start_ms / 1000.0);
    const int64_t target = seconds * d.source.avg_bytes;
    const int64_t block = target / d.source.block_align;
    const int64_t frames_per_block =
        d.source.samples_per_block > 0 && (d.source.tag == 0x11 || d.source.tag == 0x2)
            ? d.source.samples_per_block
            : 1;
    const size_t from = size_t(block * frames_per_block * d.source.channels);
    ExpectSoundThenSilence(d.reference, from, d.output.samples);
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodeSeekTest, ::testing::ValuesIn(kSeeks), [](const auto& info) {
    return std::string(info.param.format) + "_at_" + std::to_string(info.param.start_ms);
});

}  // namespace
