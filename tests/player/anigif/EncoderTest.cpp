// The frame encoder: every frame of the conformance and animated suites,
// encoded as shown and decoded again by giflib, gives the same indices and
// colours, and giflib's own gifbuild can dump the encoded file.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "platform/gdi/Picture.hpp"
#include "tests/player/anigif/GifTestSupport.hpp"
#include "tests/player/anigif/GifWriter.hpp"

namespace anigif::test {
namespace {

namespace fs = std::filesystem;
const fs::path kFixtures = fs::path(MELLIX_FIXTURES_DIR) / "gif";

// The load result is not checked here; callers rely on FrameCount to see what loaded.
std::unique_ptr<AniGif> Loaded(const std::vector<uint8_t>& bytes, int mirrored = 0) {
    auto gif = std::make_unique<AniGif>();
    gif->SetHost({true, nullptr, nullptr, nullptr});
    gif->SetDelayAnimation(0);
    gif->SetMirrored(mirrored);
    gif->LoadFromBytes(bytes);
    return gif;
}

// The encoded frame decodes to the strip's indices and the frame's colours.
void ExpectRoundTrip(const AniGif& gif, int k, const std::string& what) {
    const GIFFrame& f = gif.Frame(k);
    std::vector<uint8_t> encoded = gif.EncodeFrame(k);
    // A frame with no width or no height must encode to an empty buffer.
    if (f.Width < 1 || f.Height < 1) {
        EXPECT_TRUE(encoded.empty()) << what;
        return;
    }
    auto picture = gdi::PictureFromGifBytes(encoded.data(), encoded.size());
    ASSERT_NE(picture, nullptr) << what;
    ASSERT_EQ(picture->Width(), f.Width) << what;
    ASSERT_EQ(picture->Height(), f.Height) << what;
    // All rows must decode, so a truncated encoding fails here rather than in the pixel loop.
    ASSERT_EQ(picture->RowsDecoded(), f.Height) << what;
    const ColorTable& table = gif.Colors(f.TableIndex);
    for (int y = 0; y < f.Height; ++y) {
        for (int x = 0; x < f.Width; ++x) {
            // Frame k's columns in the strip start at its Offset.
            uint8_t index = static_cast<uint8_t>(gif.Strip()->PixelValue(f.Offset + x, y));
            ASSERT_EQ(picture->Index(x, y), index) << what << " at " << x << "," << y;
            // Entry 256 of the table holds how many colours are valid; an index at or beyond it is
            // expected to decode as colour 0.
            ASSERT_EQ(picture->Colors()[index], index < table[256] ? table[index] : 0u) << what;
        }
    }
}

// Sorted so frames are checked and reported in the same order on every run; a missing directory is
// skipped.
std::vector<fs::path> SuiteFiles() {
    std::vector<fs::path> files;
    for (const char* dir : {"conformance", "animated"}) {
        if (!fs::exists(kFixtures / dir)) continue;
        for (const auto& e : fs::directory_iterator(kFixtures / dir)) {
            if (e.path().extension() == ".gif") files.push_back(e.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(GifEncoder, EveryFrameOfTheSuitesRoundTripsThroughGiflib) {
    auto files = SuiteFiles();
    if (files.empty()) GTEST_SKIP() << "no GIF suites in " << kFixtures;
    int frames = 0;
    for (const auto& file : files) {
        // Each file is encoded unmirrored and flipped both ways, so the encoder also sees mirrored
        // strips.
        for (int mirrored : {0, 3}) {
            auto gif = Loaded(ReadFile(file.string()), mirrored);
            for (int k = 1; k <= gif->FrameCount(); ++k, ++frames) {
                ExpectRoundTrip(*gif, k, file.filename().string() + " frame " + std::to_string(k));
            }
        }
    }
    // Counts frames over both passes; requiring more than 100 keeps an almost empty fixture set
    // from passing.
    EXPECT_GT(frames, 100);
}

TEST(GifEncoder, EncodedFilesAreValidForGifbuild) {
    if (std::system("command -v gifbuild >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gifbuild (giflib-tools) missing";
    auto files = SuiteFiles();
    if (files.empty()) GTEST_SKIP() << "no GIF suites in " << kFixtures;
    const fs::path out =
        fs::temp_directory_path() / ("anigif_encoded_" + std::to_string(::getpid()) + ".gif");
    for (const auto& file : files) {
        auto gif = Loaded(ReadFile(file.string()));
        for (int k = 1; k <= gif->FrameCount(); ++k) {
            std::vector<uint8_t> bytes = gif->EncodeFrame(k);
            if (bytes.empty()) continue;
            std::ofstream(out, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
            // gifbuild -d dumps the file; only its exit status counts, and its output is
            // discarded.
            std::string cmd = "gifbuild -d '" + out.string() + "' >/dev/null 2>&1";
            EXPECT_EQ(std::system(cmd.c_str()), 0) << file.filename() << " frame " << k;
        }
    }
    fs::remove(out);
}

TEST(GifEncoder, LayoutOfTheEncodedFile) {
    const std::vector<uint32_t> four = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
    TestFrame dot;
    dot.pixels = {2};
    auto gif = Loaded(GifWriter(1, 1, four).Frame(dot).Finish());
    std::vector<uint8_t> bytes = gif->EncodeFrame(1);
    // 781 bytes are the 6-byte signature, 7-byte screen descriptor and 768-byte table of 256
    // colours; then a 10-byte image descriptor, the code size byte, 5 bytes of data sub-block, its
    // terminator and the trailer.
    ASSERT_EQ(bytes.size(), 781u + 10 + 1 + 5 + 1 + 1);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
    // 0x87 sets the global table flag and size field 7, i.e. 2^(7+1) = 256 entries.
    EXPECT_EQ(bytes[10], 0x87);
    // Four colours written, the other 252 entries zero.
    EXPECT_EQ(bytes[13 + 3 * 3], 0xA0);
    for (size_t i = 13 + 12; i < 781; ++i) ASSERT_EQ(bytes[i], 0) << i;
    // The image separator follows the table, and 791 holds the LZW minimum code size 8.
    EXPECT_EQ(bytes[781], 0x2C);
    EXPECT_EQ(bytes[791], 8);
    // Clear 256, code 2, end 257 in 9 bits each: one sub-block of 4 bytes.
    const std::vector<uint8_t> data = {4, 0x00, 0x05, 0x04, 0x04, 0x00, 0x3B};
    // Packing low bits first: 256 fills byte 0 with 0x00 and sets bit 8; code 2 sets bit 10, so
    // byte 1 is 0x05; 257 sets bits 18 and 26, giving 0x04 and 0x04; 27 bits fit in 4 bytes.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 792, bytes.end()), data);

    dot.delay_cs = 1;
    dot.transparent = 3;
    auto transparent = Loaded(GifWriter(1, 1, four).Frame(dot).Finish());
    bytes = transparent->EncodeFrame(1);
    // The graphic control extension is 0x21 0xF9, size 4, flag 0x01 for transparency, two zero
    // delay bytes, transparent index 3 and a terminator, placed before the image separator.
    const std::vector<uint8_t> gce = {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x03, 0x00, 0x2C};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 781, bytes.begin() + 790), gce);
}

TEST(GifEncoder, FullCodeTablesRestartWithAClearCode) {
    // A fixed seed keeps the random pixels the same on every run.
    std::mt19937 rng(3);
    std::vector<uint32_t> palette;
    for (uint32_t i = 0; i < 256; ++i) palette.push_back(i * 0x010101u);
    // 256 distinct random values fill the 4096-code table within the 19,200 pixels so a clear code
    // must follow, while 3 and 1 give long repeated runs.
    for (int distinct : {256, 3, 1}) {
        TestFrame f;
        f.width = 160;
        f.height = 120;
        for (int i = 0; i < f.width * f.height; ++i)
            f.pixels.push_back(static_cast<uint8_t>(rng() % distinct));
        auto gif = Loaded(GifWriter(160, 120, palette).Frame(f).Finish());
        ExpectRoundTrip(*gif, 1, "distinct " + std::to_string(distinct));
    }
}

// A control with nothing loaded must encode an empty buffer even for frame 1.
TEST(GifEncoder, NothingLoadedEncodesNothing) {
    AniGif gif;
    EXPECT_TRUE(gif.EncodeFrame(1).empty());
}

}  // namespace
}  // namespace anigif::test
