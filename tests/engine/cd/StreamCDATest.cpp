// The CD stream on image drives: tracks named by their drive or by a track
// file, matched on every drive in order, read bit for bit through each of the
// three backends, sought, and refused when they are data or unknown.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/cd/CDManager.hpp"
#include "engine/cd/StreamCDA.hpp"
#include "engine/cd/modDevIoCtl.hpp"
#include "platform/cdimage/CdDevice.hpp"
#include "tests/support/CdImage.hpp"

namespace engine {
namespace {

// The size of one raw audio sector; 75 of them make one second, 176400 bytes.
constexpr size_t kSector = 2352;

const CDBackend kBackends[] = {CDBackend::kSPTI, CDBackend::kIOCTL, CDBackend::kASPI};
std::string Name(CDBackend b) {
    return b == CDBackend::kSPTI ? "SPTI" : b == CDBackend::kIOCTL ? "IOCTL" : "ASPI";
}

// Reads until the stream says no data remains.
std::vector<uint8_t> ReadAll(StreamCDA& s, int32_t chunk = 7000) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
    for (int guard = 0; guard < 100000; ++guard) {
        int32_t got = 0;
        STREAM_ERR r = s.ReadData(buffer.data(), chunk, &got);
        out.insert(out.end(), buffer.begin(), buffer.begin() + got);
        if (r != STREAM_OK) break;
    }
    return out;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from_sector, size_t sectors) {
    // Takes `sectors` whole sectors starting at sector `from_sector` of `v`.
    return {v.begin() + long(from_sector * kSector), v.begin() + long((from_sector + sectors) * kSector)};
}

class CdStream : public ::testing::TestWithParam<CDBackend> {
protected:
    void SetUp() override {
        if (!testmedia::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
        image_ = testmedia::MakeCdImage(dir_);
        ASSERT_FALSE(image_.cue.empty());
        SetCDBackendCandidates({GetParam()});
        ClearImageDrives();
        // The stream is made after the image drive is added, so its manager lists that drive.
        ASSERT_EQ(AddImageDrive(image_.cue), STREAM_OK);
        stream_ = com::Make<StreamCDA>();
    }
    void TearDown() override {
        SetCDBackendCandidates({});
        ClearImageDrives();
    }
    // The image's drive among the stream's devices.
    int32_t ImageIndex() {
        for (int32_t i = 0; i < stream_->Manager().DeviceCount(); ++i)
            if (stream_->Manager().DevicePath(i) == std::filesystem::canonical(image_.cue).string()) return i;
        return -1;
    }

    testmedia::TempDir dir_;
    testmedia::CdImage image_;
    com::Ptr<StreamCDA> stream_;
};

TEST_P(CdStream, EachTrackIsTheBinFromItsIndexToTheNextTrack) {
    ASSERT_GE(ImageIndex(), 0) << Name(GetParam());
    // Track 2: 548 sectors, a whole number of blocks.
    ASSERT_EQ(stream_->Open(image_.cue + "/Track02.cda"), STREAM_OK);
    EXPECT_EQ(ReadAll(*stream_), image_.TrackBytes(2));
    EXPECT_TRUE(stream_->Manager().EndOfStream());

    // Track 1 runs on through the 2 s pregap of track 2; its 450 sectors end
    // in a block holding the first two sectors of track 2.
    ASSERT_EQ(stream_->Open(image_.cue + "/track01.CDA"), STREAM_OK);
    // 450 sectors need 113 blocks of four, or 452 sectors. The block that ends the read therefore
    // carries the first two sectors of track 2 from the BIN.
    std::vector<uint8_t> expected = image_.TrackBytes(1);
    expected.resize(expected.size() + 150 * kSector, 0);
    std::vector<uint8_t> first_of_2 = Slice(image_.bin_bytes, size_t(image_.file_start[1]), 2);
    expected.insert(expected.end(), first_of_2.begin(), first_of_2.end());
    EXPECT_EQ(ReadAll(*stream_), expected);

    // Track 3 ends where the data track begins: nothing of it is played.
    ASSERT_EQ(stream_->Open(image_.cue + "/Track03.cda"), STREAM_OK);
    EXPECT_EQ(ReadAll(*stream_), image_.TrackBytes(3));

    // Reads of many blocks at once give the same bytes.
    for (int track : {1, 3}) {
        ASSERT_EQ(stream_->Open(image_.cue + "/Track0" + std::to_string(track) + ".cda"), STREAM_OK);
        std::vector<uint8_t> small = ReadAll(*stream_, 7000);
        ASSERT_EQ(stream_->Open(image_.cue + "/Track0" + std::to_string(track) + ".cda"), STREAM_OK);
        EXPECT_EQ(ReadAll(*stream_, 100000), small) << "track " << track;
    }
}

TEST_P(CdStream, SeekingPlaysOnExactlyFromTheNewSecond) {
    ASSERT_EQ(stream_->Open(image_.cue + "/Track02.cda"), STREAM_OK);
    // 548 sectors / 75 = 7.3067 s, which is reported as 7307 ms.
    EXPECT_EQ(stream_->Manager().Duration(), 7307);  // 548 sectors
    std::vector<uint8_t> buffer(3000);
    int32_t got = 0;
    // Reading 3000 bytes first leaves the position partway into a sector, so the seek must land on
    // a whole sector regardless.
    ASSERT_EQ(stream_->ReadData(buffer.data(), 3000, &got), STREAM_OK);
    ASSERT_EQ(stream_->Seek(2, SEEK_SECONDS), STREAM_OK);
    EXPECT_EQ(stream_->Manager().Position(), 2000);
    // From the new sector on, in blocks of four: the last block holds two
    // sectors of track 3.
    size_t track2 = size_t(image_.file_start[1]);
    // Two seconds is sector 150. That leaves 548 − 150 = 398 sectors, rounded up to 400, and the
    // last two come from track 3.
    EXPECT_EQ(ReadAll(*stream_), Slice(image_.bin_bytes, track2 + 150, 400));

    ASSERT_EQ(stream_->Seek(50, SEEK_PERCENT), STREAM_OK);  // 50 % of 7.307 s: 274 sectors
    // Half of 548 sectors is 274, leaving 274 to play, rounded up to 276.
    EXPECT_EQ(ReadAll(*stream_), Slice(image_.bin_bytes, track2 + 274, 276));
}

TEST_P(CdStream, DataTracksAndTracksNoDiscHasAreRefused) {
    // A data track is refused as NOT_SUPPORTED. A track the disc lacks (0 or 5), an unknown cue
    // sheet or a path below the sheet is INVALID_SOURCE.
    EXPECT_EQ(stream_->Open(image_.cue + "/Track04.cda"), STREAM_NOT_SUPPORTED);
    EXPECT_EQ(stream_->Open(image_.cue + "/Track05.cda"), STREAM_INVALID_SOURCE);
    EXPECT_EQ(stream_->Open(image_.cue + "/Track00.cda"), STREAM_INVALID_SOURCE);
    EXPECT_EQ(stream_->Open(dir_.File("none.cue") + "/Track01.cda"), STREAM_INVALID_SOURCE);
    EXPECT_EQ(stream_->Open(image_.cue + "/sub/Track01.cda"), STREAM_INVALID_SOURCE);
}

INSTANTIATE_TEST_SUITE_P(Backends, CdStream, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return Name(info.param); });

// Runs only with the SPTI backend, for behaviour that doesn't depend on the backend.
class CdStreamSpti : public CdStream {};

TEST_P(CdStreamSpti, ARealTrackFileIsMatchedByStartAndLength) {
    uint8_t bytes[44];
    // The track file gives track 3's start and its length in sectors. The stream finds the track
    // by these numbers, whatever file name it has.
    MakeTrackFile(3, image_.disc_start[2], image_.disc_start[3] - image_.disc_start[2], bytes);
    std::string path = dir_.File("Track03.cda");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char*>(bytes), 44);
    ASSERT_EQ(stream_->Open(path), STREAM_OK);
    EXPECT_EQ(ReadAll(*stream_), image_.TrackBytes(3));

    // A start no disc has, wrong magic, and a file cut short.
    MakeTrackFile(3, image_.disc_start[2] + 1, 10, bytes);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char*>(bytes), 44);
    EXPECT_EQ(stream_->Open(path), STREAM_NOT_SUPPORTED);
    // Byte 8 is part of the file's signature; changing it, or cutting the file to 20 bytes, makes
    // the file unreadable.
    bytes[8] = 'X';
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char*>(bytes), 44);
    EXPECT_EQ(stream_->Open(path), STREAM_INVALID_SOURCE);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char*>(bytes), 20);
    EXPECT_EQ(stream_->Open(path), STREAM_INVALID_SOURCE);
    EXPECT_EQ(stream_->Open(dir_.File("missing.cda")), STREAM_INVALID_SOURCE);
}

TEST_P(CdStreamSpti, TrackFileFacts) {
    uint8_t bytes[44];
    MakeTrackFile(1, 0, 18000, bytes);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "RIFF");
    // Block 0 is stored as frame, second, minute from byte 36: 0, 2, 0. The length of 18000
    // sectors is 240 s, stored from byte 40 as 4 minutes and 0 seconds.
    EXPECT_EQ(bytes[36], 0);  // 00:02:00 is block 0
    EXPECT_EQ(bytes[37], 2);
    EXPECT_EQ(bytes[38], 0);
    EXPECT_EQ(bytes[41], 0);  // 4 minutes
    EXPECT_EQ(bytes[42], 4);
    TrackFileFacts facts;
    ASSERT_TRUE(ParseTrackFile(bytes, &facts));
    EXPECT_EQ(facts.start_lba, 0);
    EXPECT_EQ(facts.frames, 18000);
}

TEST_P(CdStreamSpti, TheFirstDriveHoldingTheDiscPlaysItWhateverDriveTheNameSays) {
    std::filesystem::copy_file(image_.bin, dir_.File("copy.bin"));
    std::ifstream in(image_.cue);
    std::string sheet((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The copy sheet names copy.bin, so the second drive holds the same disc in separate files.
    std::ofstream(dir_.File("copy.cue")) << sheet.replace(sheet.find("album.bin"), 9, "copy.bin");
    ASSERT_EQ(AddImageDrive(dir_.File("copy.cue")), STREAM_OK);
    ASSERT_EQ(stream_->Open(dir_.File("copy.cue") + "/Track02.cda"), STREAM_OK);
    // The first drive is being read: taking its disc out ends the track (the
    // drive notices within a quarter of a second).
    std::filesystem::rename(image_.bin, image_.bin + ".away");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<uint8_t> buffer(9408);
    int32_t got = 0;
    EXPECT_EQ(stream_->ReadData(buffer.data(), 9408, &got), STREAM_END_OF_STREAM);
    EXPECT_EQ(got, 0);
}

TEST_P(CdStreamSpti, LettersNameDrivesInOrder) {
    int32_t index = ImageIndex();
    ASSERT_GE(index, 0);
    std::string letter = stream_->Manager().DeviceChar(index);
    // Letters start at D for the system's CD nodes and continue in order, so the image's letter is
    // D plus the number of nodes.
    EXPECT_EQ(letter, std::string(1, char('D' + cdimage::ListCdNodes().size())));
    ASSERT_EQ(stream_->Open(letter + ":\\Track02.cda"), STREAM_OK);
    EXPECT_EQ(stream_->Manager().Duration(), 7307);
}

TEST_P(CdStreamSpti, SeekAndSelectLimits) {
    CDManager& m = stream_->Manager();
    ASSERT_TRUE(m.SelectDevice(ImageIndex()));
    EXPECT_EQ(m.SelectTrack(0), STREAM_OUT_OF_RANGE);
    EXPECT_EQ(m.SelectTrack(5), STREAM_OUT_OF_RANGE);  // the lead-out's slot
    // The track number is cut to its low byte: 0x101 selects track 1, which lasts 450 sectors, or
    // 6000 ms.
    EXPECT_EQ(m.SelectTrack(0x101), STREAM_OK);        // only the low byte counts
    EXPECT_EQ(m.Duration(), 6000);
    EXPECT_EQ(m.SeekTo(101, SEEK_PERCENT), STREAM_OUT_OF_RANGE);
    EXPECT_EQ(m.SeekTo(-1, SEEK_PERCENT), STREAM_OUT_OF_RANGE);
    // Percent must be 0 to 100, and seconds 0 to the track's length. Refused seeks leave the
    // position at 0.
    EXPECT_EQ(m.SeekTo(7, SEEK_SECONDS), STREAM_OUT_OF_RANGE);
    EXPECT_EQ(m.SeekTo(-1, SEEK_SECONDS), STREAM_OUT_OF_RANGE);
    EXPECT_EQ(m.Position(), 0);
    EXPECT_EQ(m.SeekTo(6, SEEK_SECONDS), STREAM_OK);
    EXPECT_EQ(m.Position(), 6000);
    // A seek to exactly the end is accepted and leaves nothing to read.
    EXPECT_TRUE(m.EndOfStream());
    EXPECT_EQ(m.SelectTrack(4), STREAM_NOT_SUPPORTED);  // data
}

TEST_P(CdStreamSpti, DrivesTheHostAddsLaterAreSeenAtTheNextOpen) {
    ClearImageDrives();
    auto stream = com::Make<StreamCDA>();
    ASSERT_EQ(AddImageDrive(image_.cue), STREAM_OK);
    // The stream was made before the drive was added; the open still finds the drive because
    // drives are listed again when a track is opened.
    EXPECT_EQ(stream->Open(image_.cue + "/Track03.cda"), STREAM_OK);
    std::string error;
    EXPECT_EQ(AddImageDrive(dir_.File("nothing.cue"), &error), STREAM_INVALID_SOURCE);
    EXPECT_FALSE(error.empty());
    // Only a cue sheet makes an image drive: a missing sheet fails with a message, and a BIN is
    // refused.
    EXPECT_EQ(AddImageDrive(image_.bin), STREAM_INVALID_SOURCE);
}

INSTANTIATE_TEST_SUITE_P(Backend, CdStreamSpti, ::testing::Values(CDBackend::kSPTI),
                         [](const auto& info) { return Name(info.param); });

TEST(CdStreamWithoutDrives, RefusesEveryTrack) {
    // Runs only where the system has no CD nodes, since with no image drives the manager must list
    // none.
    if (!cdimage::ListCdNodes().empty()) GTEST_SKIP() << "this machine has CD drives";
    ClearImageDrives();
    auto stream = com::Make<StreamCDA>();
    EXPECT_EQ(stream->Manager().DeviceCount(), 0);
    EXPECT_EQ(stream->Open("/dev/sr0/Track01.cda"), STREAM_NOT_SUPPORTED);
    std::vector<uint8_t> buffer(100);
    int32_t got = -1;
    // With nothing open, a read reports end of stream and sets `got` to 0.
    EXPECT_EQ(stream->ReadData(buffer.data(), 100, &got), STREAM_END_OF_STREAM);
    EXPECT_EQ(got, 0);
}

// A real drive with an audio disc: two seconds of its first audio track
// through every backend that reaches it.
TEST(CdRealDrive, PlaysTwoSecondsOfTheFirstAudioTrack) {
    if (!std::filesystem::exists("/dev/sr0")) GTEST_SKIP() << "no CD drive at /dev/sr0";
    ClearImageDrives();
    int played = 0;
    for (CDBackend backend : kBackends) {
        SetCDBackendCandidates({backend});
        auto stream = com::Make<StreamCDA>();
        CDManager& m = stream->Manager();
        int32_t index = -1;
        for (int32_t i = 0; i < m.DeviceCount(); ++i)
            if (m.DevicePath(i) == "/dev/sr0") index = i;
        // A backend that can't list or select /dev/sr0, or finds no disc, is passed over rather
        // than failed.
        if (index < 0 || !m.SelectDevice(index)) continue;  // this backend cannot reach it
        com::Ptr<CDTOC> toc = m.GetTOC();
        if (!toc) continue;  // no disc
        // The loop stops at TrackCount − 1, and empty and data tracks are skipped, so it reads the
        // first audio track.
        for (int32_t t = 1; t < toc->TrackCount(); ++t) {
            if (toc->Track(t)->Empty() || !toc->Track(t)->IsAudio()) continue;
            ASSERT_EQ(
                stream->Open("/dev/sr0/Track" + std::string(t < 10 ? "0" : "") + std::to_string(t) + ".cda"),
                STREAM_OK)
                << Name(backend);
            // Two seconds of audio: 2 × 176400 = 352800 bytes, which must all arrive in one read.
            std::vector<uint8_t> buffer(2 * 176400);
            int32_t got = 0;
            EXPECT_EQ(stream->ReadData(buffer.data(), int32_t(buffer.size()), &got), STREAM_OK)
                << Name(backend);
            EXPECT_EQ(got, int32_t(buffer.size()));
            ++played;
            break;
        }
    }
    SetCDBackendCandidates({});
    // The test is skipped, not passed, when no backend read any audio.
    if (played == 0) GTEST_SKIP() << "/dev/sr0 holds no audio disc any backend can read";
}

}  // namespace
}  // namespace engine
