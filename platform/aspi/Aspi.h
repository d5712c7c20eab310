/* The ASPI layer of libmellix-aspi.so.1: SCSI request blocks for the CD
 * drives of the machine (SCSI generic on /dev/sr*) and for the image drives
 * its caller adds. Every block is handled before SendASPI32Command returns;
 * a caller may still poll SRB_Status or ask for an event (SRB_EVENT_NOTIFY
 * with an eventfd descriptor in SRB_PostProc, written once on completion).
 * Fields that hold addresses are pointer-sized. */
#ifndef MELLIX_ASPI_H
#define MELLIX_ASPI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Commands */
#define SC_HA_INQUIRY 0x00
#define SC_GET_DEV_TYPE 0x01
#define SC_EXEC_SCSI_CMD 0x02
#define SC_GET_DISK_INFO 0x06

/* Status */
#define SS_PENDING 0x00
#define SS_COMP 0x01
#define SS_ABORTED 0x02
#define SS_ERR 0x04
#define SS_INVALID_CMD 0x80
#define SS_INVALID_HA 0x81
#define SS_NO_DEVICE 0x82
#define SS_INVALID_SRB 0xE0
#define SS_NO_ADAPTERS 0xE8

/* Flags */
#define SRB_DIR_IN 0x08
#define SRB_EVENT_NOTIFY 0x40

#define DTYPE_CDROM 0x05
#define SENSE_LEN 14

typedef struct {
    uint8_t SRB_Cmd; /* SC_HA_INQUIRY */
    uint8_t SRB_Status;
    uint8_t SRB_HaId;
    uint8_t SRB_Flags;
    uint32_t SRB_Hdr_Rsvd;
    uint8_t HA_Count;
    uint8_t HA_SCSI_ID;
    uint8_t HA_ManagerId[16];
    uint8_t HA_Identifier[16];
    uint8_t HA_Unique[16]; /* byte 3: targets on the adapter, 0 meaning 8 */
    uint16_t HA_Rsvd1;
} SRB_HAInquiry;

typedef struct {
    uint8_t SRB_Cmd; /* SC_GET_DEV_TYPE */
    uint8_t SRB_Status;
    uint8_t SRB_HaId;
    uint8_t SRB_Flags;
    uint32_t SRB_Hdr_Rsvd;
    uint8_t SRB_Target;
    uint8_t SRB_Lun;
    uint8_t SRB_DeviceType;
    uint8_t SRB_Rsvd1;
} SRB_GDEVBlock;

typedef struct {
    uint8_t SRB_Cmd; /* SC_GET_DISK_INFO */
    uint8_t SRB_Status;
    uint8_t SRB_HaId;
    uint8_t SRB_Flags;
    uint32_t SRB_Hdr_Rsvd;
    uint8_t SRB_Target;
    uint8_t SRB_Lun;
    uint8_t SRB_DriveFlags;
    uint8_t SRB_Int13HDriveInfo; /* the drive number: 0 for A, 3 for D */
    uint8_t SRB_Heads;
    uint8_t SRB_Sectors;
    uint8_t SRB_Rsvd1[10];
} SRB_GetDiskInfo;

typedef struct {
    uint8_t SRB_Cmd; /* SC_EXEC_SCSI_CMD */
    uint8_t SRB_Status;
    uint8_t SRB_HaId;
    uint8_t SRB_Flags;
    uint32_t SRB_Hdr_Rsvd;
    uint8_t SRB_Target;
    uint8_t SRB_Lun;
    uint16_t SRB_Rsvd1;
    uint32_t SRB_BufLen;
    uint8_t* SRB_BufPointer;
    uint8_t SRB_SenseLen;
    uint8_t SRB_CDBLen;
    uint8_t SRB_HaStat;
    uint8_t SRB_TargStat;
    void* SRB_PostProc; /* with SRB_EVENT_NOTIFY: an eventfd descriptor */
    uint8_t SRB_Rsvd2[20];
    uint8_t CDBByte[16];
    uint8_t SenseArea[SENSE_LEN + 2];
} SRB_ExecSCSICmd;

/* Bits 8-15 the status, bits 0-7 the number of host adapters. */
uint32_t GetASPI32SupportInfo(void);
uint32_t SendASPI32Command(void* srb);
/* The image drives, in their order: CUE sheets served as drives of the image
 * adapter (the last one), the first of them numbered as the drive after the
 * CD nodes. Replaces the list given before; the adapters are counted afresh.
 * SS_COMP. */
uint32_t SetASPI32ImageDrives(const char* const* cue_paths, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif
