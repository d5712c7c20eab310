// What each backend sends to a drive, byte for byte: a table of contents,
// four sectors at block 0 and at block 300000, the tray opened and closed.
#include <gtest/gtest.h>

#include "engine/cd/CDAccessASPI.hpp"
#include "engine/cd/CDAccessIOCTL.hpp"
#include "engine/cd/CDAccessSPTI.hpp"
#include "engine/cd/modCDAccess.hpp"
#include "engine/cd/modDevIoCtl.hpp"
#include "tests/engine/cd/CdTestDevices.hpp"
#include "tests/support/CdImage.hpp"

namespace engine {
namespace {

using Bytes = std::vector<uint8_t>;

// Each case is (minutes × 60 + seconds) × 75 + frames, less the 150-frame offset: 0:2:0 gives 150
// − 150 = 0, and 89:59:74 gives 404999 − 150 = 404849. From 90 minutes on the result is 450000
// lower: 90:0:0 gives 404850 − 450000 = −45150.
TEST(CdArithmetic, MSFToLBA) {
    struct Case {
        int m, s, f, lba;
    } cases[] = {{0, 2, 0, 0}, {0, 0, 0, -150}, {89, 59, 74, 404849}, {90, 0, 0, -45150}, {74, 0, 0, 332850}};
    for (const Case& c : cases) EXPECT_EQ(MSFToLBA(c.m, c.s, c.f), c.lba) << c.m << ":" << c.s << ":" << c.f;
}

TEST(CdArithmetic, ControlCodesAndTheLinuxRequestsThatDoTheirJob) {
    // The arguments are taken as device type, function, method and access, packed as type << 16 |
    // access << 14 | function << 2 | method. For example, (2, 0x0F, 2, 1) gives 0x20000 | 0x4000 |
    // 0x3C | 2 = 0x2403E.
    EXPECT_EQ(CtlCode(2, 0x0F, 2, 1), 0x2403E);
    EXPECT_EQ(CtlCode(4, 0x405, 0, 3), 0x4D014);
    struct Case {
        IoControlId id;
        int32_t code;
        unsigned long request;
    } cases[] = {
        {IOCTL_SCSI_PASS_THROUGH_DIRECT, 0x4D014, SG_IO},
        {IOCTL_SCSI_GET_ADDRESS, 0x41018, SG_GET_SCSI_ID},
        {IOCTL_CDROM_READ_TOC, 0x24000, CDROMREADTOCENTRY},
        {IOCTL_CDROM_RAW_READ, 0x2403E, CDROMREADAUDIO},
        {IOCTL_DISK_GET_DRIVE_GEOMETRY, 0x70000, CDROM_DRIVE_STATUS},
        {IOCTL_DISK_EJECT_MEDIA, 0x74808, CDROMEJECT},
        {IOCTL_DISK_LOAD_MEDIA, 0x7480C, CDROMCLOSETRAY},
    };
    // Each control id must yield both its numeric code and the Linux request that does its job.
    // The entry's name labels a failure.
    for (const Case& c : cases) {
        EXPECT_EQ(IoControlCode(c.id).code, c.code) << IoControlCode(c.id).name;
        EXPECT_EQ(IoControlCode(c.id).linux_request, c.request) << IoControlCode(c.id).name;
    }
}

// Only the first `length` bytes of the block's fixed array count as the command.
Bytes Cdb(const CommandBlock& b) { return Bytes(b.bytes.begin(), b.bytes.begin() + b.length); }

TEST(CdCommandBlocks, Layouts) {
    // READ CD carries the block number big-endian in bytes 2 to 5 and the block count in byte 8.
    // STOP UNIT with true puts 2 in byte 4 to eject, false puts 3 to load. READ TOC asks for
    // 0x0324 = 804 bytes, a 4-byte header plus 100 entries of 8.
    EXPECT_EQ(Cdb(ReadCdCdb(0x12345, 4)), (Bytes{0xBE, 0, 0, 0x01, 0x23, 0x45, 0, 0, 4, 0xF8, 0, 0}));
    EXPECT_EQ(Cdb(TestUnitReadyCdb()), (Bytes{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Cdb(InquiryCdb()), (Bytes{0x12, 0, 0, 0, 76, 0}));
    EXPECT_EQ(Cdb(StartStopUnitCdb(true)), (Bytes{0x1B, 0, 0, 0, 2, 0}));
    EXPECT_EQ(Cdb(StartStopUnitCdb(false)), (Bytes{0x1B, 0, 0, 0, 3, 0}));
    EXPECT_EQ(Cdb(ReadTocCdb()), (Bytes{0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}));
}

// The same five operations on every backend.
enum class Op { kToc, kRead0, kRead300000, kOpen, kClose };
const Op kOps[] = {Op::kToc, Op::kRead0, Op::kRead300000, Op::kOpen, Op::kClose};
// Indexed by the enum's value, so the names must keep the enum's order.
const char* Name(Op op) {
    const char* names[] = {"toc", "read at 0", "read at 300000", "open tray", "close tray"};
    return names[int(op)];
}
// The buffer holds four raw sectors of 2352 bytes each. Results are ignored: the tests look only
// at what reached the drive.
void Perform(ICDAccess& access, Op op) {
    std::vector<uint8_t> buffer(4 * 2352);
    com::Ptr<CDTOC> toc;
    switch (op) {
        case Op::kToc:
            access.GetTOC(&toc);
            break;
        case Op::kRead0:
            access.ReadSectorsRAW(0, 4, buffer.data());
            break;
        case Op::kRead300000:
            access.ReadSectorsRAW(300000, 4, buffer.data());
            break;
        case Op::kOpen:
            access.OpenCD();
            break;
        case Op::kClose:
            access.CloseCD();
            break;
    }
}

// The SCSI command block each SCSI backend sends, and the bytes it asks for.
struct ScsiExpectation {
    Bytes cdb;
    uint32_t transfer;
};
// Block 300000 is 0x0493E0, hence bytes 0x04 0x93 0xE0. A read of four sectors asks for 4 × 2352 =
// 9408 bytes, and the tray commands ask for none.
ScsiExpectation Expected(Op op) {
    switch (op) {
        case Op::kToc:
            return {{0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, 804};
        case Op::kRead0:
            return {{0xBE, 0, 0, 0, 0, 0, 0, 0, 4, 0xF8, 0, 0}, 9408};
        case Op::kRead300000:
            return {{0xBE, 0, 0, 0x04, 0x93, 0xE0, 0, 0, 4, 0xF8, 0, 0}, 9408};
        case Op::kOpen:
            return {{0x1B, 0, 0, 0, 2, 0}, 0};
        case Op::kClose:
            return {{0x1B, 0, 0, 0, 3, 0}, 0};
    }
    return {};
}

class CommandBytes : public ::testing::Test {
protected:
    // A missing sox skips the test instead of failing it. ImageDrive::Open returns null and fills
    // `error` when the cue sheet can't be opened.
    void SetUp() override {
        if (!testmedia::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
        image_ = testmedia::MakeCdImage(dir_);
        std::string error;
        drive_ = cdimage::ImageDrive::Open(image_.cue, &error);
        ASSERT_TRUE(drive_) << error;
    }
    testmedia::TempDir dir_;
    testmedia::CdImage image_;
    std::shared_ptr<cdimage::ImageDrive> drive_;
};

TEST_F(CommandBytes, PassThroughSendsTheBlocksThroughSgIo) {
    std::vector<cdtest::Request> log;
    CDAccessSPTI spti(cdtest::OneDrive(&log, cdtest::ImageAnswer(drive_)));
    ASSERT_EQ(spti.InitMe(), STREAM_OK);
    // RecordingDevice never logs CDROM_GET_CAPABILITY, so the scan's only logged request is the
    // 76-byte INQUIRY.
    ASSERT_EQ(log.size(), 1u);  // the INQUIRY of the scan
    EXPECT_EQ(log[0].cdb, (Bytes{0x12, 0, 0, 0, 76, 0}));
    EXPECT_EQ(log[0].transfer, 76u);
    ASSERT_EQ(spti.SelectDevice(0), STREAM_OK);
    for (Op op : kOps) {
        log.clear();
        Perform(spti, op);
        ASSERT_EQ(log.size(), 1u) << Name(op);
        EXPECT_EQ(log[0].request, unsigned(SG_IO));
        EXPECT_EQ(log[0].cdb, Expected(op).cdb) << Name(op);
        EXPECT_EQ(log[0].transfer, Expected(op).transfer) << Name(op);
        // A command that transfers data reads from the device; the tray commands transfer nothing
        // and say so.
        EXPECT_EQ(log[0].direction, Expected(op).transfer ? SG_DXFER_FROM_DEV : SG_DXFER_NONE) << Name(op);
    }
}

TEST_F(CommandBytes, AspiWrapsTheSameBlocksInExecuteRequests) {
    std::vector<SRB_ExecSCSICmd> blocks;
    CDAccessASPI aspi(cdtest::RecordingAspi(&blocks, drive_));
    // RecordingAspi records only execute requests, so the adapter and device-type queries of the
    // scan leave `blocks` empty.
    ASSERT_EQ(aspi.InitMe(), STREAM_OK);
    ASSERT_EQ(aspi.DeviceCount(), 1);
    EXPECT_EQ(aspi.DeviceChar(0), "D");
    ASSERT_EQ(aspi.SelectDevice(0), STREAM_OK);
    for (Op op : kOps) {
        blocks.clear();
        Perform(aspi, op);
        ASSERT_EQ(blocks.size(), 1u) << Name(op);
        const SRB_ExecSCSICmd& srb = blocks[0];
        EXPECT_EQ(srb.SRB_Cmd, SC_EXEC_SCSI_CMD);
        // Every block is flagged as inbound, the tray commands with no buffer included.
        EXPECT_EQ(srb.SRB_Flags, SRB_DIR_IN) << Name(op);
        EXPECT_EQ(srb.SRB_SenseLen, 14);
        EXPECT_EQ(srb.SRB_PostProc, nullptr);
        EXPECT_EQ(Bytes(srb.CDBByte, srb.CDBByte + srb.SRB_CDBLen), Expected(op).cdb) << Name(op);
        EXPECT_EQ(srb.SRB_BufLen, Expected(op).transfer) << Name(op);
    }
}

TEST_F(CommandBytes, CdRomRequestsAskEntryByEntryAndReadCdDaByBlock) {
    std::vector<cdtest::Request> log;
    CDAccessIOCTL ioctl(cdtest::OneDrive(&log, cdtest::ImageAnswer(drive_)));
    ASSERT_EQ(ioctl.InitMe(), STREAM_OK);
    // This backend sends nothing during the scan that the log keeps, and it names the drive
    // without an INQUIRY.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(ioctl.DeviceName(0), "Generic CD-ROM drive v1");
    ASSERT_EQ(ioctl.SelectDevice(0), STREAM_OK);

    Perform(ioctl, Op::kToc);
    // The TOC takes one header request, then one entry request for each of tracks 1 to 4 and one
    // for the lead-out, all in MSF: 6 in all.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0].request, unsigned(CDROMREADTOCHDR));
    const int tracks[] = {1, 2, 3, 4, CDROM_LEADOUT};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(log[size_t(i + 1)].request, unsigned(CDROMREADTOCENTRY));
        EXPECT_EQ(log[size_t(i + 1)].track, tracks[i]);
        EXPECT_EQ(log[size_t(i + 1)].format, CDROM_MSF);
    }
    for (int32_t lba : {0, 300000}) {
        log.clear();
        Perform(ioctl, lba == 0 ? Op::kRead0 : Op::kRead300000);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].request, unsigned(CDROMREADAUDIO));
        EXPECT_EQ(log[0].lba, lba);
        EXPECT_EQ(log[0].format, CDROM_LBA);
        // For this request `transfer` counts frames, so four sectors show as 4, not 9408.
        EXPECT_EQ(log[0].transfer, 4u);
    }
    for (Op op : {Op::kOpen, Op::kClose}) {
        log.clear();
        Perform(ioctl, op);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].request, op == Op::kOpen ? unsigned(CDROMEJECT) : unsigned(CDROMCLOSETRAY));
    }
}

TEST_F(CommandBytes, WithoutASelectedDrive) {
    std::vector<cdtest::Request> log;
    CDAccessSPTI spti(cdtest::OneDrive(&log, cdtest::ImageAnswer(drive_)));
    CDAccessIOCTL ioctl(cdtest::OneDrive(&log, cdtest::ImageAnswer(drive_)));
    ASSERT_EQ(spti.InitMe(), STREAM_OK);
    ASSERT_EQ(ioctl.InitMe(), STREAM_OK);
    com::Ptr<CDTOC> toc;
    // Without SelectDevice, the pass-through backend refuses every drive command. The IOCTL
    // backend reports OK for the tray and NOT_SUPPORTED for the TOC.
    EXPECT_EQ(spti.GetTOC(&toc), STREAM_INVALID_DEVICE);
    EXPECT_EQ(spti.OpenCD(), STREAM_INVALID_DEVICE);
    EXPECT_EQ(spti.CloseCD(), STREAM_INVALID_DEVICE);
    EXPECT_FALSE(spti.IsDiscPresent());
    EXPECT_EQ(ioctl.OpenCD(), STREAM_OK);  // nothing to move
    EXPECT_EQ(ioctl.GetTOC(&toc), STREAM_NOT_SUPPORTED);
    EXPECT_FALSE(ioctl.IsDiscPresent());
    for (ICDAccess* a : {static_cast<ICDAccess*>(&spti), static_cast<ICDAccess*>(&ioctl)}) {
        // With one drive listed, only index 0 is valid. The drive's letter is known before any
        // drive is selected.
        EXPECT_EQ(a->SelectDevice(-1), STREAM_OUT_OF_RANGE);
        EXPECT_EQ(a->SelectDevice(1), STREAM_OUT_OF_RANGE);
        EXPECT_EQ(a->DeviceChar(0), "D");
    }
}

// A drive that takes the command but answers CHECK CONDITION has failed it.
TEST_F(CommandBytes, ACheckConditionIsAFailureNotASuccess) {
    std::vector<cdtest::Request> log;
    CDAccessSPTI spti(cdtest::OneDrive(&log, cdtest::ImageAnswer(drive_)));
    ASSERT_EQ(spti.InitMe(), STREAM_OK);
    ASSERT_EQ(spti.SelectDevice(0), STREAM_OK);
    EXPECT_TRUE(spti.IsDiscPresent());
    std::vector<uint8_t> buffer(4 * 2352);
    // The image drive answers this read with CHECK CONDITION, and the backend turns that into
    // END_OF_STREAM instead of OK.
    EXPECT_EQ(spti.ReadSectorsRAW(300000, 4, buffer.data()), STREAM_END_OF_STREAM);
    // With the BIN moved away, the image drive reports no disc, and GetTOC fails and leaves `toc`
    // null.
    std::filesystem::rename(image_.bin, image_.bin + ".away");
    EXPECT_FALSE(spti.IsDiscPresent());
    com::Ptr<CDTOC> toc;
    EXPECT_EQ(spti.GetTOC(&toc), STREAM_NOT_SUPPORTED);
    EXPECT_FALSE(toc);
}

// Vendor (8 bytes at 8), product (16 at 16) and revision (4 at 32) are each cut at their first
// zero and joined by single blanks. That gives "VENDOR  " + " " + "CD-ROM X" + " " + "1.0 ", with
// the trailing blanks kept; an all-zero reply leaves just the two joining blanks.
TEST(CdInquiry, NamesAreCutAtTheirFirstZeroAndKeepTheirBlanks) {
    uint8_t reply[76] = {};
    std::memcpy(reply + 8, "VENDOR  ", 8);
    std::memcpy(reply + 16, "CD-ROM X\0garbage", 16);
    std::memcpy(reply + 32, "1.0 ", 4);
    EXPECT_EQ(InquiryName(reply), "VENDOR   CD-ROM X 1.0 ");
    uint8_t empty[76] = {};
    EXPECT_EQ(InquiryName(empty), "  ");
}

TEST(CdInquiry, AFailedInquiryListsTheDriveWithTwoBlanks) {
    std::vector<cdtest::Request> log;
    // Every request but the capability query fails, yet the scan still lists the drive.
    CDAccessSPTI spti(cdtest::OneDrive(
        &log, [](unsigned long request, void*) { return request == CDROM_GET_CAPABILITY ? 1 : -1; }));
    ASSERT_EQ(spti.InitMe(), STREAM_OK);
    EXPECT_EQ(spti.DeviceName(0), "  ");
}

}  // namespace
}  // namespace engine
