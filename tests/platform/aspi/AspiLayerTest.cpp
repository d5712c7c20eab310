// The ASPI layer as its callers meet it: adapters counted, the image
// adapter's devices found by type, drive numbers after the CD nodes, SCSI
// commands carried out with status, sense and a completion event.
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>

#include "platform/aspi/Aspi.h"
#include "platform/cdimage/CdDevice.hpp"
#include "tests/support/CdImage.hpp"

namespace {

class AspiLayer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testmedia::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
        image_ = testmedia::MakeCdImage(dir_);
        ASSERT_FALSE(image_.cue.empty());
        missing_ = dir_.File("gone.cue");
        const char* paths[] = {missing_.c_str(), image_.cue.c_str()};
        ASSERT_EQ(SetASPI32ImageDrives(paths, 2), uint32_t(SS_COMP));
        uint32_t support = GetASPI32SupportInfo();
        ASSERT_EQ(support >> 8 & 0xFF, uint32_t(SS_COMP));
        adapters_ = int(support & 0xFF);
        ASSERT_GE(adapters_, 1);
        image_adapter_ = uint8_t(adapters_ - 1);
    }
    void TearDown() override { SetASPI32ImageDrives(nullptr, 0); }

    SRB_ExecSCSICmd Exec(std::vector<uint8_t> cdb, void* data, uint32_t length, uint8_t lun = 1) {
        SRB_ExecSCSICmd srb{};
        srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
        srb.SRB_HaId = image_adapter_;
        srb.SRB_Flags = SRB_DIR_IN;
        srb.SRB_Target = 0;
        srb.SRB_Lun = lun;
        srb.SRB_BufLen = length;
        srb.SRB_BufPointer = static_cast<uint8_t*>(data);
        srb.SRB_SenseLen = SENSE_LEN;
        srb.SRB_CDBLen = uint8_t(cdb.size());
        std::memcpy(srb.CDBByte, cdb.data(), cdb.size());
        SendASPI32Command(&srb);
        return srb;
    }

    testmedia::TempDir dir_;
    testmedia::CdImage image_;
    std::string missing_;
    int adapters_ = 0;
    uint8_t image_adapter_ = 0;
};

TEST_F(AspiLayer, TheImageAdapterListsItsDrivesByPlace) {
    SRB_HAInquiry inquiry{};
    inquiry.SRB_Cmd = SC_HA_INQUIRY;
    inquiry.SRB_HaId = image_adapter_;
    EXPECT_EQ(SendASPI32Command(&inquiry), uint32_t(SS_COMP));
    EXPECT_EQ(inquiry.SRB_Status, SS_COMP);
    EXPECT_EQ(inquiry.HA_Count, adapters_);
    EXPECT_EQ(inquiry.HA_Unique[3], 0);  // eight targets
    inquiry.SRB_HaId = uint8_t(adapters_);
    EXPECT_EQ(SendASPI32Command(&inquiry), uint32_t(SS_INVALID_HA));

    // The sheet that cannot be read is no device; the second sheet is unit 1.
    for (uint8_t lun : {0, 1, 2}) {
        SRB_GDEVBlock type{};
        type.SRB_Cmd = SC_GET_DEV_TYPE;
        type.SRB_HaId = image_adapter_;
        type.SRB_Lun = lun;
        SendASPI32Command(&type);
        EXPECT_EQ(type.SRB_Status, lun == 1 ? SS_COMP : SS_NO_DEVICE) << int(lun);
        if (lun == 1) {
            EXPECT_EQ(type.SRB_DeviceType, DTYPE_CDROM);
        }
    }
    SRB_GetDiskInfo info{};
    info.SRB_Cmd = SC_GET_DISK_INFO;
    info.SRB_HaId = image_adapter_;
    info.SRB_Lun = 1;
    SendASPI32Command(&info);
    EXPECT_EQ(info.SRB_Status, SS_COMP);
    // Numbered after the CD nodes and the first sheet: E on a machine without drives.
    EXPECT_EQ(info.SRB_Int13HDriveInfo, 3 + cdimage::ListCdNodes().size() + 1);
}

TEST_F(AspiLayer, CommandsCompleteWithStatusSenseAndEvent) {
    std::vector<uint8_t> toc(804);
    SRB_ExecSCSICmd srb = Exec({0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, toc.data(), 804);
    EXPECT_EQ(srb.SRB_Status, SS_COMP);
    EXPECT_EQ(toc[3], 4);

    // A read past the lead-out fails with the drive's sense.
    std::vector<uint8_t> sectors(2352);
    srb = Exec({0xBE, 0, 0, 0x04, 0x93, 0xE0, 0, 0, 1, 0xF8, 0, 0}, sectors.data(), 2352);
    EXPECT_EQ(srb.SRB_Status, SS_ERR);
    EXPECT_EQ(srb.SRB_TargStat, 2);
    EXPECT_EQ(srb.SenseArea[2], 5);
    EXPECT_EQ(srb.SenseArea[12], 0x21);

    int event = ::eventfd(0, EFD_NONBLOCK);
    ASSERT_GE(event, 0);
    SRB_ExecSCSICmd notify{};
    notify.SRB_Cmd = SC_EXEC_SCSI_CMD;
    notify.SRB_HaId = image_adapter_;
    notify.SRB_Lun = 1;
    notify.SRB_Flags = SRB_DIR_IN | SRB_EVENT_NOTIFY;
    notify.SRB_PostProc = reinterpret_cast<void*>(intptr_t(event));
    notify.SRB_CDBLen = 6;  // TEST UNIT READY
    EXPECT_EQ(SendASPI32Command(&notify), uint32_t(SS_COMP));
    uint64_t count = 0;
    EXPECT_EQ(::read(event, &count, sizeof count), ssize_t(sizeof count));
    EXPECT_EQ(count, 1u);
    ::close(event);
}

TEST_F(AspiLayer, MalformedBlocksAreRefused) {
    EXPECT_EQ(SendASPI32Command(nullptr), uint32_t(SS_INVALID_SRB));
    SRB_ExecSCSICmd srb = Exec({0x00, 0, 0}, nullptr, 0);  // a block of three bytes
    EXPECT_EQ(srb.SRB_Status, SS_INVALID_SRB);
    srb = Exec({0x12, 0, 0, 0, 76, 0}, nullptr, 76);  // data without a buffer
    EXPECT_EQ(srb.SRB_Status, SS_INVALID_SRB);
    srb = Exec({0x00, 0, 0, 0, 0, 0}, nullptr, 0, 5);  // no such unit
    EXPECT_EQ(srb.SRB_Status, SS_NO_DEVICE);
    uint8_t unknown[64] = {0x09};
    EXPECT_EQ(SendASPI32Command(unknown), uint32_t(SS_INVALID_CMD));
    EXPECT_EQ(SetASPI32ImageDrives(nullptr, 3), uint32_t(SS_INVALID_SRB));
}

}  // namespace
