// Tables of contents from recorded READ TOC replies: real discs of one track,
// of 99 tracks and of mixed mode, and replies no disc can give.
#include <gtest/gtest.h>

#include "engine/cd/CDAccessIOCTL.hpp"
#include "engine/cd/CDAccessSPTI.hpp"
#include "engine/cd/modCDAccess.hpp"
#include "tests/engine/cd/CdTestDevices.hpp"

namespace engine {
namespace {

// One descriptor for Reply to encode: the track number (0xAA for the lead-out), the control
// nibble, and the start block.
struct Entry {
    int number;
    uint8_t control;
    int32_t lba;
};

// Builds a READ TOC reply in an 804-byte buffer: a 4-byte header, then 8-byte descriptors, so 4 +
// 100 * 8 holds 99 tracks plus the lead-out. By default the length field counts the bytes after
// itself, 2 plus 8 per entry (for example, two entries give 18). A caller can pass data_length to
// write a length that disagrees with the entries.
std::vector<uint8_t> Reply(int first, int last, const std::vector<Entry>& entries, int data_length = -1) {
    std::vector<uint8_t> r(804, 0);
    if (data_length < 0) data_length = 2 + 8 * int(entries.size());
    r[0] = uint8_t(data_length >> 8), r[1] = uint8_t(data_length);
    r[2] = uint8_t(first), r[3] = uint8_t(last);
    // Stopping at 100 entries keeps a longer list inside the buffer.
    for (size_t i = 0; i < entries.size() && i < 100; ++i) {
        uint8_t* d = r.data() + 4 + 8 * i;
        // The high nibble is ADR and the low nibble is control; 0x10 sets ADR to 1, which OneTrack
        // reads back through ADR().
        d[1] = uint8_t(0x10 | entries[i].control);
        d[2] = uint8_t(entries[i].number);
        uint32_t v = uint32_t(entries[i].lba);
        // The start is written big-endian from its two's-complement bits, so -5000 becomes FF FF
        // EC 78.
        d[4] = uint8_t(v >> 24), d[5] = uint8_t(v >> 16), d[6] = uint8_t(v >> 8), d[7] = uint8_t(v);
    }
    return r;
}

// Places tracks first..last `step` blocks apart from block 0, then the lead-out one step after the
// last track. Disc(1, 3, 1000) gives 1@0, 2@1000, 3@2000, 0xAA@3000, so index 3 is the lead-out.
std::vector<Entry> Disc(int first, int last, int32_t step, uint8_t control = 0) {
    std::vector<Entry> e;
    for (int t = first; t <= last; ++t) e.push_back({t, control, (t - first) * step});
    e.push_back({0xAA, control, (last - first + 1) * step});
    return e;
}

// The lead-out counts as a track, so one audio track gives a count of 2, and it keeps the number
// 0xAA.
TEST(TocReply, OneTrack) {
    auto toc = TocFromReply(Reply(1, 1, {{1, 0, 0}, {0xAA, 0, 18000}}).data(), 804);
    ASSERT_TRUE(toc);
    EXPECT_EQ(toc->TrackCount(), 2);
    EXPECT_EQ(toc->Track(1)->StartLBA(), 0);
    EXPECT_EQ(toc->Track(2)->StartLBA(), 18000);
    EXPECT_EQ(toc->Track(2)->TrackNumber(), 0xAA);
    EXPECT_EQ(toc->Track(1)->ADR(), 1);
    EXPECT_TRUE(toc->Track(1)->IsAudio());
}

// 99 tracks plus the lead-out make 100 descriptors, exactly 800 bytes after the header. Track 99
// starts at 98 * 3000 = 294000.
TEST(TocReply, NinetyNineTracksFillTheWholeReply) {
    auto toc = TocFromReply(Reply(1, 99, Disc(1, 99, 3000)).data(), 804);
    ASSERT_TRUE(toc);
    EXPECT_EQ(toc->TrackCount(), 100);
    EXPECT_EQ(toc->Track(99)->StartLBA(), 98 * 3000);
    EXPECT_EQ(toc->Track(100)->StartLBA(), 99 * 3000);
}

TEST(TocReply, MixedModeAndControlBits) {
    // Data first, then audio with pre-emphasis, copy, and four channels.
    auto toc = TocFromReply(
        Reply(1, 4, {{1, 0x04, 0}, {2, 0x01, 20000}, {3, 0x02, 30000}, {4, 0x0C, 40000}, {0xAA, 0, 50000}})
            .data(),
        804);
    ASSERT_TRUE(toc);
    EXPECT_FALSE(toc->Track(1)->IsAudio());
    EXPECT_TRUE(toc->Track(2)->IsAudio());
    EXPECT_TRUE(toc->Track(3)->IsAudio());
    EXPECT_TRUE(toc->Track(4)->IsAudio());  // 0x08 and 0x04 together count as audio
    // CTL gives the control nibble alone: the stored byte 0x14 reads back as 4, without the ADR
    // bits.
    EXPECT_EQ(toc->Track(1)->CTL(), 4);
}

// Slots are indexed by track number, so a disc of tracks 3 and 4 gets five slots: 1 and 2 empty, 3
// and 4 filled, 5 for the lead-out.
TEST(TocReply, AFirstTrackAboveOneLeavesTheSlotsBelowItEmpty) {
    auto toc = TocFromReply(Reply(3, 4, {{3, 0, 0}, {4, 0, 1000}, {0xAA, 0, 2000}}).data(), 804);
    ASSERT_TRUE(toc);
    EXPECT_EQ(toc->TrackCount(), 5);
    EXPECT_TRUE(toc->Track(1)->Empty());
    EXPECT_TRUE(toc->Track(2)->Empty());
    EXPECT_EQ(toc->Track(4)->StartLBA(), 1000);
}

// A malformed reply with a name, used to label the failure message.
struct Hostile {
    const char* name;
    std::vector<uint8_t> reply;
};
// Each variant starts from a valid Disc(1, 3, 1000) and changes one thing. swapped gives starts 0,
// 2000, 1000. lead_out_early puts the lead-out at 1500, before track 3 at 2000. renumbered numbers
// the second descriptor 7 instead of 2.
std::vector<Hostile> HostileReplies() {
    auto swapped = Disc(1, 3, 1000);
    std::swap(swapped[1].lba, swapped[2].lba);
    auto lead_out_early = Disc(1, 3, 1000);
    lead_out_early[3].lba = 1500;
    auto renumbered = Disc(1, 3, 1000);
    renumbered[1].number = 7;
    auto early_lead_out = Disc(1, 3, 1000);
    early_lead_out[1].number = 0xAA;
    auto negative = Disc(1, 2, 1000);
    negative[0].lba = -5000;
    auto same_start = Disc(1, 3, 1000);
    same_start[2].lba = same_start[1].lba;
    // The header claims more than the data in several cases: 120 tracks with only 99 descriptors,
    // 5 tracks with a length covering 3, or a length of 0xFFFF against an 804-byte buffer.
    return {
        {"no tracks", Reply(1, 0, {{0xAA, 0, 100}})},
        {"first above last", Reply(5, 2, Disc(1, 4, 1000))},
        {"first track zero", Reply(0, 2, Disc(0, 2, 1000))},
        {"last above 99", Reply(1, 120, Disc(1, 99, 100))},
        {"data length beyond the buffer", Reply(1, 2, Disc(1, 2, 1000), 0xFFFF)},
        {"data length short of the tracks", Reply(1, 5, Disc(1, 5, 1000), 2 + 8 * 3)},
        {"descending starts", Reply(1, 3, swapped)},
        {"repeated start", Reply(1, 3, same_start)},
        {"lead-out before a track", Reply(1, 3, lead_out_early)},
        {"track numbered out of place", Reply(1, 3, renumbered)},
        {"lead-out among the tracks", Reply(1, 3, early_lead_out)},
        {"negative start", Reply(1, 2, negative)},
        {"all zero", std::vector<uint8_t>(804, 0)},
        {"all ones", std::vector<uint8_t>(804, 0xFF)},
    };
}

// Each reply is refused twice: once by the parser, and once through SPTI over a fake drive, where
// GetTOC must report STREAM_NOT_SUPPORTED and leave the pointer null.
TEST(TocReply, RepliesNoDiscCanGiveAreRefused) {
    for (const Hostile& h : HostileReplies()) {
        EXPECT_FALSE(TocFromReply(h.reply.data(), 804)) << h.name;
        // And through a drive: "no disc", the caller's table untouched.
        std::vector<cdtest::Request> log;
        CDAccessSPTI spti(cdtest::OneDrive(&log, cdtest::TocReplyAnswer(h.reply)));
        ASSERT_EQ(spti.InitMe(), STREAM_OK);
        ASSERT_EQ(spti.SelectDevice(0), STREAM_OK);
        com::Ptr<CDTOC> toc;
        EXPECT_EQ(spti.GetTOC(&toc), STREAM_NOT_SUPPORTED) << h.name;
        EXPECT_FALSE(toc) << h.name;
    }
}

// The CD-ROM requests give the header and the entries one by one.
cdtest::Answer EntryAnswer(int first, int last, std::vector<Entry> entries) {
    // Fakes the Linux CD-ROM ioctls. The capability query answers 1, the header gives first and
    // last, and each entry is looked up by cdte_track and returned as minutes, seconds and frames.
    // Any other request fails.
    return [=](unsigned long request, void* arg) {
        if (request == CDROM_GET_CAPABILITY) return 1;
        if (request == CDROMREADTOCHDR) {
            auto* h = static_cast<cdrom_tochdr*>(arg);
            h->cdth_trk0 = uint8_t(first), h->cdth_trk1 = uint8_t(last);
            return 0;
        }
        if (request == CDROMREADTOCENTRY) {
            auto* e = static_cast<cdrom_tocentry*>(arg);
            for (const Entry& x : entries)
                if (x.number == e->cdte_track) {
                    // MSF counts from 00:02:00, which is 150 frames ahead of block 0. There are 75
                    // frames per second and 4500 per minute, so 332850 + 150 = 333000 gives
                    // 74:00:00.
                    int32_t a = x.lba + 150;
                    e->cdte_adr = 1;
                    e->cdte_ctrl = x.control;
                    e->cdte_addr.msf.minute = uint8_t(a / 4500);
                    e->cdte_addr.msf.second = uint8_t(a / 75 % 60);
                    e->cdte_addr.msf.frame = uint8_t(a % 75);
                    return 0;
                }
            // A track absent from the list, as in "missing entry", fails with EINVAL.
            errno = EINVAL;
            return -1;
        }
        return -1;
    };
}

// Track 2 at 200000 is sent as 200150 frames, which is 44:28:50. Its control 4 marks it as data.
TEST(TocEntries, MinutesSecondsAndFramesBecomeBlocks) {
    std::vector<cdtest::Request> log;
    // A 74-minute disc: its lead-out at 74:00:00 is block 332850.
    CDAccessIOCTL ioctl(
        cdtest::OneDrive(&log, EntryAnswer(1, 2, {{1, 0, 0}, {2, 4, 200000}, {0xAA, 4, 332850}})));
    ASSERT_EQ(ioctl.InitMe(), STREAM_OK);
    ASSERT_EQ(ioctl.SelectDevice(0), STREAM_OK);
    com::Ptr<CDTOC> toc;
    ASSERT_EQ(ioctl.GetTOC(&toc), STREAM_OK);
    EXPECT_EQ(toc->TrackCount(), 3);
    EXPECT_EQ(toc->Track(1)->StartLBA(), 0);
    EXPECT_EQ(toc->Track(2)->StartLBA(), 200000);
    EXPECT_FALSE(toc->Track(2)->IsAudio());
    EXPECT_EQ(toc->Track(3)->StartLBA(), 332850);
}

// These cases mirror the hostile replies through the per-entry ioctl path. "missing entry" has no
// entry for track 2, and "lead-out first" places the lead-out at 500, before track 2 at 1000.
TEST(TocEntries, HostileHeadersAndEntriesAreNoDisc) {
    struct Case {
        const char* name;
        int first, last;
        std::vector<Entry> entries;
    } cases[] = {
        {"no tracks", 1, 0, {{0xAA, 0, 100}}},
        {"first above last", 3, 1, {{1, 0, 0}, {2, 0, 10}, {3, 0, 20}, {0xAA, 0, 30}}},
        {"last above 99", 1, 200, Disc(1, 99, 100)},
        {"missing entry", 1, 3, {{1, 0, 0}, {3, 0, 2000}, {0xAA, 0, 3000}}},
        {"descending", 1, 2, {{1, 0, 5000}, {2, 0, 1000}, {0xAA, 0, 9000}}},
        {"lead-out first", 1, 2, {{1, 0, 0}, {2, 0, 1000}, {0xAA, 0, 500}}},
    };
    for (const Case& c : cases) {
        std::vector<cdtest::Request> log;
        CDAccessIOCTL ioctl(cdtest::OneDrive(&log, EntryAnswer(c.first, c.last, c.entries)));
        ASSERT_EQ(ioctl.InitMe(), STREAM_OK);
        ASSERT_EQ(ioctl.SelectDevice(0), STREAM_OK);
        com::Ptr<CDTOC> toc;
        EXPECT_EQ(ioctl.GetTOC(&toc), STREAM_NOT_SUPPORTED) << c.name;
    }
}

// A new table is empty. SetTrackCount(3) makes three empty slots, and tracks are numbered from 1,
// so 0 and 4 give null. AddEntry puts a raw lead-out descriptor in the last slot and rejects track
// 9, which has no slot.
TEST(CdToc, TrackCountSizesTheTableWithEmptyTracks) {
    auto toc = com::Make<CDTOC>();
    EXPECT_EQ(toc->TrackCount(), 0);
    toc->SetTrackCount(3);
    EXPECT_EQ(toc->TrackCount(), 3);
    EXPECT_TRUE(toc->Track(1)->Empty());
    EXPECT_EQ(toc->Track(0), nullptr);
    EXPECT_EQ(toc->Track(4), nullptr);
    // Bytes 4..7 are 00 00 10 00, so the start is 0x1000, which is 4096.
    uint8_t lead_out[8] = {0, 0x10, 0xAA, 0, 0, 0, 0x10, 0};
    EXPECT_TRUE(toc->AddEntry(lead_out));
    EXPECT_EQ(toc->Track(3)->StartLBA(), 0x1000);
    uint8_t stray[8] = {0, 0x10, 9, 0, 0, 0, 0, 0};
    EXPECT_FALSE(toc->AddEntry(stray));
}

}  // namespace
}  // namespace engine
