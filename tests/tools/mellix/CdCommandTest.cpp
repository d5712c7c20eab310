// CD tracks through the mellix program: drives and discs listed, a track of
// an image decoded bit for bit, from its start and after --start-ms, and the
// refusals a user meets.
#include <gtest/gtest.h>

#include "tests/support/CdImage.hpp"
#include "tests/tools/mellix/MellixRun.hpp"

namespace {

using clitest::ReadWav;
using clitest::RunMellix;

// Each test gets a fresh temporary folder and a CD image made in it; the image gives the cue path,
// the BIN path, the BIN's bytes, where each track starts in the BIN, and a track's own bytes.
class MellixCd : public ::testing::Test {
protected:
    void SetUp() override {
        // Without sox no image is made, and every test of the fixture is skipped.
        if (!testmedia::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
        image_ = testmedia::MakeCdImage(dir_);
        // A fatal failure in SetUp stops the test body from running, so no test works on a missing
        // image.
        ASSERT_FALSE(image_.cue.empty());
    }
    // The decoded bytes of a WAV file the program wrote (16-bit stereo 44.1 kHz).
    std::vector<uint8_t> Decoded(const std::string& path) {
        auto wav = ReadWav(path);
        EXPECT_TRUE(wav);
        // An empty result makes the later comparisons fail instead of reading through an empty
        // optional.
        if (!wav) return {};
        EXPECT_EQ(wav->channels, 2);
        EXPECT_EQ(wav->rate, 44100u);
        EXPECT_EQ(wav->bits, 16);
        // The 16-bit samples are viewed as raw bytes, samples.size() * 2 of them, so they can be
        // compared with the BIN byte for byte.
        const auto* bytes = reinterpret_cast<const uint8_t*>(wav->samples.data());
        return {bytes, bytes + wav->samples.size() * 2};
    }
    // The output is the BIN from `from` (a sector of the BIN) to `to`, then
    // what the last block of four sectors holds beyond it (the BIN's next
    // sectors), then only the silence the output plays out with.
    void ExpectBinThenSilence(const std::vector<uint8_t>& out, size_t from, size_t to) {
        // Bytes in one raw CD audio sector.
        const size_t sector = 2352;
        // block_end rounds the track's sector count up to a multiple of four. For from 300 and to
        // 751, sectors is 451 and block_end is 752: 451 track sectors, one more BIN sector, then
        // zeros.
        size_t sectors = to - from, block_end = from + (sectors + 3) / 4 * 4;
        // The output must reach at least the end of the last block of four.
        ASSERT_GE(out.size(), (block_end - from) * sector);
        auto bin = image_.bin_bytes.begin();
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + long(sectors * sector), bin + long(from * sector)))
            << "the track's own bytes differ";
        // The sectors between the track's end and the block's end must match the BIN from `to` on.
        EXPECT_TRUE(std::equal(out.begin() + long(sectors * sector),
                               out.begin() + long((block_end - from) * sector), bin + long(to * sector)))
            << "the rest of the last block is not what follows the track";
        // Every byte past the block must be zero: the count of zeros equals the length of that
        // tail.
        EXPECT_EQ(std::count(out.begin() + long((block_end - from) * sector), out.end(), 0),
                  long(out.size() - (block_end - from) * sector))
            << "something other than silence follows";
    }

    // The folder is removed with the fixture after each test, along with the image written into
    // it.
    testmedia::TempDir dir_;
    testmedia::CdImage image_;
};

// The track is named under the cue path, so no --cd-image is needed. Track 2 runs from the BIN's
// second file start to its third.
TEST_F(MellixCd, DecodeGivesTheTracksBytesFromAnImageNamedInTheTrack) {
    const std::string out = dir_.File("t2.wav");
    auto r = RunMellix({"decode", image_.cue + "/Track02.cda", "-o", out});
    ASSERT_EQ(r.status, 0) << r.Describe();
    ExpectBinThenSilence(Decoded(out), size_t(image_.file_start[1]), size_t(image_.file_start[2]));
}

// 2000 ms is 150 sectors at the 75 sectors a second of CD audio, so the output starts 150 sectors
// into track 2.
TEST_F(MellixCd, DecodeAfterStartMs) {
    const std::string out = dir_.File("t2s.wav");
    auto r = RunMellix(
        {"--cd-image", image_.cue, "decode", image_.cue + "/Track02.cda", "-o", out, "--start-ms", "2000"});
    ASSERT_EQ(r.status, 0) << r.Describe();
    ExpectBinThenSilence(Decoded(out), size_t(image_.file_start[1]) + 150, size_t(image_.file_start[2]));
}

// Track 3 is compared with the image's own bytes for that track and then only zeros. Unlike
// ExpectBinThenSilence, no rest of a block of four from beyond the track is allowed.
TEST_F(MellixCd, TheLastAudioTrackStopsWhereTheDataTrackBegins) {
    const std::string out = dir_.File("t3.wav");
    auto r = RunMellix({"decode", image_.cue + "/Track03.cda", "-o", out});
    ASSERT_EQ(r.status, 0) << r.Describe();
    std::vector<uint8_t> bytes = Decoded(out);
    std::vector<uint8_t> track = image_.TrackBytes(3);
    ASSERT_GE(bytes.size(), track.size());
    EXPECT_TRUE(std::equal(track.begin(), track.end(), bytes.begin()));
    EXPECT_EQ(std::count(bytes.begin() + long(track.size()), bytes.end(), 0),
              long(bytes.size() - track.size()));
}

// The data track must fail with status 2 and the player's open error. Play on the null device is
// refused with status 2 as well.
TEST_F(MellixCd, ADataTrackIsRefusedWithThePlayersError) {
    auto r = RunMellix({"decode", image_.cue + "/Track04.cda", "-o", dir_.File("t4.wav")});
    EXPECT_EQ(r.status, 2) << r.Describe();
    EXPECT_NE(r.err.find("Can't open source file."), std::string::npos) << r.Describe();
    r = RunMellix({"play", image_.cue + "/Track09.cda", "--device", "null"});
    EXPECT_EQ(r.status, 2) << r.Describe();
}

TEST_F(MellixCd, InfoGivesTheTracksFacts) {
    // 44100 Hz × 2 channels × 16 bits gives 1411200.
    auto r = RunMellix({"info", image_.cue + "/Track01.cda", "--json"});
    ASSERT_EQ(r.status, 0) << r.Describe();
    // 300 sectors and the 150-sector pregap of track 2: 6 s.
    EXPECT_NE(r.out.find("\"bitrate\":1411200"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"duration_ms\":6000"), std::string::npos) << r.out;
}

// Starts and lengths are shown as minutes:seconds:sectors with the sector count in parentheses.
// Track 01's start shows the 150-sector (2 s) offset, so sector 450 appears as 00:08:00.
TEST_F(MellixCd, CdListsTheImageDriveAndItsTracks) {
    auto r = RunMellix({"cd", "--cd-image", image_.cue});
    ASSERT_EQ(r.status, 0) << r.Describe();
    // The program prints the image's resolved path, so the test compares against the canonical
    // path.
    std::string canonical = std::filesystem::canonical(image_.cue).string();
    EXPECT_NE(r.out.find(canonical + "\tImage    album.cue        CUE \tdisc"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  01  start 00:02:00 (0)  length 00:06:00 (450)  audio"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  02  start 00:08:00 (450)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  04  start"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("data"), std::string::npos) << r.out;
}

// Without its BIN the cue still lists as a drive, with status 0, but it reports no disc.
TEST_F(MellixCd, AnImageWhoseBinIsGoneIsADriveWithoutADisc) {
    std::filesystem::remove(image_.bin);
    auto r = RunMellix({"cd", "--cd-image", image_.cue});
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_NE(r.out.find("\tno disc"), std::string::npos) << r.out;
}

// A missing cue and a BIN given in place of a cue both fail with status 1. A --cd-image with no
// value is a usage error with its own status, 64.
TEST_F(MellixCd, BadImagesAreRefused) {
    auto r = RunMellix({"cd", "--cd-image", dir_.File("none.cue")});
    EXPECT_EQ(r.status, 1) << r.Describe();
    EXPECT_NE(r.err.find("is not a CD image"), std::string::npos);
    r = RunMellix({"cd", "--cd-image", image_.bin});
    EXPECT_EQ(r.status, 1) << r.Describe();
    r = RunMellix({"cd", "--cd-image"});
    EXPECT_EQ(r.status, 64) << r.Describe();
}

}  // namespace
