// The image drive answers as a CD drive does: SCSI commands through SG_IO
// with status and sense, and the CD-ROM requests with errno.
#include <gtest/gtest.h>
#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "platform/cdimage/ImageDrive.hpp"
#include "tests/support/CdImage.hpp"

namespace cdimage {
namespace {

// Each test gets a fresh CUE/BIN image and a drive opened on its sheet; without sox the tests are
// skipped.
class ImageDriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testmedia::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
        image_ = testmedia::MakeCdImage(dir_);
        ASSERT_FALSE(image_.cue.empty());
        std::string error;
        drive_ = ImageDrive::Open(image_.cue, &error);
        ASSERT_TRUE(drive_) << error;
    }
    // One command through SG_IO; returns the SCSI status, sense in sense_.
    int Sg(std::vector<uint8_t> cdb, std::vector<uint8_t>* data) {
        sg_io_hdr_t h{};
        h.interface_id = 'S';
        h.dxfer_direction = data && !data->empty() ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
        h.cmd_len = uint8_t(cdb.size());
        h.cmdp = cdb.data();
        h.dxferp = data ? data->data() : nullptr;
        h.dxfer_len = data ? unsigned(data->size()) : 0;
        h.sbp = sense_;
        h.mx_sb_len = sizeof sense_;
        // Sense is cleared before every command so a check never reads sense left by an earlier
        // one.
        std::memset(sense_, 0, sizeof sense_);
        // The ioctl itself is expected to succeed even when the command fails; the failure shows
        // in the returned SCSI status (2 for CHECK CONDITION) and in the sense, and resid counts
        // the requested bytes left unfilled.
        EXPECT_EQ(drive_->Ioctl(SG_IO, &h), 0);
        resid_ = h.resid;
        return h.status;
    }

    testmedia::TempDir dir_;
    testmedia::CdImage image_;
    std::unique_ptr<ImageDrive> drive_;
    uint8_t sense_[18];
    int resid_ = 0;
};

TEST_F(ImageDriveTest, TocInBlockAndMsfForm) {
    std::vector<uint8_t> reply(804);
    // READ TOC in LBA form from track 0, with allocation length 0x0324 = 804 in bytes 7 and 8.
    ASSERT_EQ(Sg({0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, &reply), 0);
    // The length field leaves out its own two bytes: four track descriptors plus the lead-out make
    // 2 + 8 * 5 = 42, so 44 bytes come back and 804 - 44 = 760 stay unfilled; the fifth
    // descriptor, at 4 + 32, is the lead-out numbered 0xAA.
    EXPECT_EQ(reply[0] << 8 | reply[1], 2 + 8 * 5);
    EXPECT_EQ(reply[2], 1);
    EXPECT_EQ(reply[3], 4);
    for (int i = 0; i < 4; ++i) {
        const uint8_t* d = reply.data() + 4 + 8 * i;
        EXPECT_EQ(d[2], i + 1);
        EXPECT_EQ(d[1] & 0x0F, i == 3 ? 0x04 : 0x00);
        EXPECT_EQ(int32_t(d[4] << 24 | d[5] << 16 | d[6] << 8 | d[7]), image_.disc_start[size_t(i)]);
    }
    EXPECT_EQ(reply[4 + 32 + 2], 0xAA);
    EXPECT_EQ(resid_, 804 - 44);

    ASSERT_EQ(Sg({0x43, 0x02, 0, 0, 0, 0, 2, 0x03, 0x24, 0}, &reply), 0);  // from track 2, MSF
    // Starting at track 2 leaves tracks 2 to 4 and the lead-out: 2 + 8 * 4 = 34.
    EXPECT_EQ(reply[0] << 8 | reply[1], 2 + 8 * 4);
    EXPECT_EQ(reply[4 + 2], 2);
    // MSF addresses add the 150-frame offset; a start of 16000, for example, gives 16000 / 4500 =
    // 3 minutes, 16000 / 75 % 60 = 33 seconds and 16000 % 75 = 25 frames.
    int32_t start2 = image_.disc_start[1] + 150;
    EXPECT_EQ(reply[4 + 5], start2 / 4500);
    EXPECT_EQ(reply[4 + 6], start2 / 75 % 60);
    EXPECT_EQ(reply[4 + 7], start2 % 75);
}

// Four sectors at track 2's disc address must equal the BIN bytes at that track's file sector
// times 2352; the two addresses differ because pregap sectors on the disc are not held in the BIN.
TEST_F(ImageDriveTest, ReadCdGivesTheBinsSectorsAndSilenceForAPregap) {
    std::vector<uint8_t> data(4 * 2352);
    int32_t lba = image_.disc_start[1];
    ASSERT_EQ(Sg({0xBE, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0, 0, 4,
                  0xF8, 0, 0},
                 &data),
              0);
    size_t at = size_t(image_.file_start[1]) * 2352;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), image_.bin_bytes.begin() + long(at)));

    lba = image_.disc_start[1] - 10;  // inside the pregap, not in the BIN
    ASSERT_EQ(Sg({0xBE, 0, 0, 0, uint8_t(lba >> 8), uint8_t(lba), 0, 0, 4, 0xF8, 0, 0}, &data), 0);
    EXPECT_EQ(std::count(data.begin(), data.end(), 0), long(data.size()));
}

struct Refusal {
    const char* name;
    std::vector<uint8_t> cdb;
    size_t length;
    uint8_t key, asc;
};
TEST_F(ImageDriveTest, RefusesWhatADriveRefuses) {
    int32_t data_lba = image_.disc_start[3];
    int32_t lead_out = image_.disc_start[3] + 300;
    // Byte 1 of 0x04 asks READ CD for CD-DA sectors, which a data track cannot give; four sectors
    // need 9408 bytes against 2352 given; a sub-channel selection in byte 10 and READ(10) are not
    // served; the TOC has no track 9.
    const Refusal cases[] = {
        {"past the lead-out",
         {0xBE, 0, 0, 0, uint8_t(lead_out >> 8), uint8_t(lead_out), 0, 0, 1, 0xF8, 0, 0},
         2352,
         5,
         0x21},
        {"CD-DA over data",
         {0xBE, 0x04, 0, 0, uint8_t(data_lba >> 8), uint8_t(data_lba), 0, 0, 1, 0xF8, 0, 0},
         2352,
         5,
         0x64},
        {"buffer too small", {0xBE, 0, 0, 0, 0, 0, 0, 0, 4, 0xF8, 0, 0}, 2352, 5, 0x24},
        {"sub-channel", {0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0xF8, 1, 0}, 2352, 5, 0x24},
        {"unknown opcode", {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 2048, 5, 0x20},
        {"TOC from track 9", {0x43, 0, 0, 0, 0, 0, 9, 0x03, 0x24, 0}, 804, 5, 0x24},
    };
    // Every case must end in status 2 with sense key 5, ILLEGAL REQUEST, and the listed additional
    // sense code.
    for (const Refusal& c : cases) {
        std::vector<uint8_t> data(c.length);
        EXPECT_EQ(Sg(c.cdb, &data), 2) << c.name;
        EXPECT_EQ(sense_[2], c.key) << c.name;
        EXPECT_EQ(sense_[12], c.asc) << c.name;
    }
}

TEST_F(ImageDriveTest, NoMediumWhileTheBinIsMissingAndTrayMovesAreAccepted) {
    std::vector<uint8_t> inquiry(76);
    // INQUIRY: peripheral type 5 is a CD-ROM, the vendor field at byte 8 reads Image and the
    // product field at byte 16 begins with the sheet's file name.
    ASSERT_EQ(Sg({0x12, 0, 0, 0, 76, 0}, &inquiry), 0);
    EXPECT_EQ(inquiry[0], 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry.data()) + 8, 8), "Image   ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry.data()) + 16, 9), "album.cue");
    EXPECT_EQ(Sg({0x00, 0, 0, 0, 0, 0}, nullptr), 0);
    EXPECT_EQ(drive_->Ioctl(CDROM_DRIVE_STATUS, nullptr), CDS_DISC_OK);

    // Moving the BIN away while the drive is open must turn it into a drive without a medium: NOT
    // READY, ASC 0x3A, CDS_NO_DISC and ENOMEDIUM.
    std::filesystem::rename(image_.bin, image_.bin + ".away");
    EXPECT_EQ(Sg({0x00, 0, 0, 0, 0, 0}, nullptr), 2);
    EXPECT_EQ(sense_[2], 2);
    EXPECT_EQ(sense_[12], 0x3A);
    EXPECT_EQ(drive_->Ioctl(CDROM_DRIVE_STATUS, nullptr), CDS_NO_DISC);
    cdrom_tochdr header{};
    EXPECT_EQ(drive_->Ioctl(CDROMREADTOCHDR, &header), -1);
    EXPECT_EQ(errno, ENOMEDIUM);
    // START STOP UNIT with byte 4 = 2 asks for an eject; tray moves are accepted even with no
    // medium.
    EXPECT_EQ(Sg({0x1B, 0, 0, 0, 2, 0}, nullptr), 0);
    EXPECT_EQ(drive_->Ioctl(CDROMEJECT, nullptr), 0);
    EXPECT_EQ(drive_->Ioctl(CDROMCLOSETRAY, nullptr), 0);

    // Once the BIN is back, the next command finds the medium again without reopening the drive.
    std::filesystem::rename(image_.bin + ".away", image_.bin);
    EXPECT_EQ(Sg({0x00, 0, 0, 0, 0, 0}, nullptr), 0);
}

TEST_F(ImageDriveTest, CdRomRequests) {
    cdrom_tochdr header{};
    ASSERT_EQ(drive_->Ioctl(CDROMREADTOCHDR, &header), 0);
    EXPECT_EQ(header.cdth_trk0, 1);
    EXPECT_EQ(header.cdth_trk1, 4);
    cdrom_tocentry entry{};
    entry.cdte_track = 4;
    entry.cdte_format = CDROM_LBA;
    ASSERT_EQ(drive_->Ioctl(CDROMREADTOCENTRY, &entry), 0);
    EXPECT_EQ(entry.cdte_addr.lba, image_.disc_start[3]);
    EXPECT_EQ(entry.cdte_ctrl, 4);
    entry.cdte_track = 7;
    EXPECT_EQ(drive_->Ioctl(CDROMREADTOCENTRY, &entry), -1);

    std::vector<uint8_t> data(2 * 2352);
    cdrom_read_audio request{};
    request.addr.lba = image_.disc_start[2];
    request.addr_format = CDROM_LBA;
    request.nframes = 2;
    request.buf = data.data();
    ASSERT_EQ(drive_->Ioctl(CDROMREADAUDIO, &request), 0);
    EXPECT_TRUE(std::equal(data.begin(), data.end(),
                           image_.bin_bytes.begin() + long(size_t(image_.file_start[2]) * 2352)));
    request.addr.lba = image_.disc_start[3];  // data: the driver reads CD-DA only
    EXPECT_EQ(drive_->Ioctl(CDROMREADAUDIO, &request), -1);
    request.addr.lba = 0;
    // 76 frames is one more than the 75 the Linux cdrom driver allows in one CDROMREADAUDIO
    // request.
    request.nframes = 76;
    EXPECT_EQ(drive_->Ioctl(CDROMREADAUDIO, &request), -1);
    // A request that is no CD-ROM one fails with ENOTTY.
    EXPECT_EQ(drive_->Ioctl(0x5401 /* TCGETS */, nullptr), -1);
    EXPECT_EQ(errno, ENOTTY);
}

// Commands with any fields: the drive never writes beyond the buffer it is
// given and never claims more than it wrote.
TEST_F(ImageDriveTest, AnyCommandBlockStaysInsideItsBuffer) {
    const uint8_t opcodes[] = {0x00, 0x12, 0x1B, 0x43, 0xBE, 0x28, 0xFF};
    uint32_t x = 99;
    // A fixed seed makes the 3000 random command blocks the same on every run.
    auto next = [&] { return x = x * 1664525u + 1013904223u; };
    for (int round = 0; round < 3000; ++round) {
        uint8_t cdb[16];
        for (uint8_t& b : cdb) b = uint8_t(next() >> 24);
        cdb[0] = opcodes[next() % sizeof opcodes];
        // Zeroing the high LBA bytes and the high transfer-length bytes keeps about half the READ
        // CDs near the disc's start and short, so they reach the copy paths and not only the range
        // checks.
        if (cdb[0] == 0xBE && next() % 2) cdb[2] = cdb[3] = cdb[6] = cdb[7] = 0;  // often in range
        // A third of the calls pass no buffer; the rest pass up to 39999 bytes, followed by 64
        // guard bytes of 0xA5, with a command block length of 6 to 16.
        size_t length = next() % 3 == 0 ? 0 : next() % 40000;
        std::vector<uint8_t> buffer(length + 64, 0xA5);
        ScsiOutcome r =
            drive_->Execute(cdb, 6 + next() % 11, length ? buffer.data() : nullptr, uint32_t(length));
        ASSERT_LE(r.transferred, length);
        for (size_t i = length; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xA5) << "written past the buffer";
    }
}

TEST(ImageDriveOpen, AFifoInPlaceOfTheBinIsNoDiscAndNoWait) {
    testmedia::TempDir dir;
    std::ofstream(dir.File("f.cue")) << "FILE f.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    // With a FIFO named as the BIN, opening still succeeds from the sheet, and the status request
    // must answer no disc instead of blocking for a writer.
    ASSERT_EQ(::mkfifo(dir.File("f.bin").c_str(), 0600), 0);
    std::string error;
    auto drive = ImageDrive::Open(dir.File("f.cue"), &error);
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->Ioctl(CDROM_DRIVE_STATUS, nullptr), CDS_NO_DISC);
}

TEST(ImageDriveOpen, ABinShorterThanItsSheetIsNoDisc) {
    testmedia::TempDir dir;
    // Track 2 starts at 00:10:00, sector 750, but the BIN holds only 100 sectors, so loading the
    // disc fails while opening the drive does not.
    std::ofstream(dir.File("short.cue")) << "FILE short.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                            "TRACK 02 AUDIO\nINDEX 01 00:10:00\n";
    std::ofstream(dir.File("short.bin"), std::ios::binary) << std::string(2352 * 100, '\1');
    std::string error;
    auto drive = ImageDrive::Open(dir.File("short.cue"), &error);
    ASSERT_TRUE(drive);
    EXPECT_FALSE(drive->Disc().Load());
    EXPECT_EQ(drive->Ioctl(CDROM_DRIVE_STATUS, nullptr), CDS_NO_DISC);
}

}  // namespace
}  // namespace cdimage
