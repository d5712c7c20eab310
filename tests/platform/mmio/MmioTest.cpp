/*
 * Checks a read-only RIFF reader: four-character codes, opening, descending into forms and chunks,
 * ascending out of them, and reading and seeking within bounds. The MmioTest fixture writes each
 * byte layout built with rifftest to a fresh temporary file, opens it, and wraps the handle so it
 * is closed at scope end. Most tests follow the same order: EnterWave descends into the RIFF WAVE
 * form, then Find searches inside that form for a chunk by id and leaves the position at the
 * chunk's data. The hostile cases feed false sizes and endless empty chunks to show that a search
 * stops without leaving the file or its parent.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/mmio/Mmio.hpp"
#include "tests/platform/mmio/RiffBytes.hpp"
#include "tests/support/TestMedia.hpp"

using namespace mmio;
using namespace rifftest;

namespace {

struct Closer {
    // unique_ptr does not call its deleter on null, so a failed open is never passed to mmioClose.
    void operator()(MmioFile* h) const { mmioClose(h, 0); }
};
using Handle = std::unique_ptr<MmioFile, Closer>;

class MmioTest : public ::testing::Test {
protected:
    Handle OpenBytes(const Bytes& bytes) {
        // The counter gives each call its own file (f1.riff, f2.riff, …) within the test's
        // directory.
        const std::string path = dir_.File("f" + std::to_string(++files_) + ".riff");
        Write(path, bytes);
        return Handle(mmioOpen(path.c_str(), MMIO_READ));
    }
    // Descends into the RIFF WAVE form; fails the test when it cannot.
    MMCKINFO EnterWave(MmioFile* h) {
        MMCKINFO riff{};
        riff.fccType = mmioStringToFOURCC("WAVE", 0);
        EXPECT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), 0u);
        return riff;
    }
    // Only ckid is set before the search. The result is 0 on success or an error code such as
    // MMIOERR_CHUNKNOTFOUND.
    uint32_t Find(MmioFile* h, const MMCKINFO& parent, const char* id, MMCKINFO* out) {
        out->ckid = mmioStringToFOURCC(id, 0);
        return mmioDescend(h, out, &parent, MMIO_FINDCHUNK);
    }

    testmedia::TempDir dir_;
    int files_ = 0;
};

}  // namespace

TEST(FourCC, FromText) {
    // The first character is the low byte: 'W' = 0x57, 'A' = 0x41, 'V' = 0x56, 'E' = 0x45.
    EXPECT_EQ(mmioStringToFOURCC("WAVE", 0), 0x45564157u);
    EXPECT_EQ(mmioStringToFOURCC("fmt", 0), mmioStringToFOURCC("fmt ", 0)) << "short codes are blank-padded";
    EXPECT_EQ(mmioStringToFOURCC("datalonger", 0), mmioStringToFOURCC("data", 0));
    EXPECT_EQ(mmioStringToFOURCC("data", MMIO_TOUPPER), mmioStringToFOURCC("DATA", 0));
    EXPECT_NE(mmioStringToFOURCC("data", 0), mmioStringToFOURCC("DATA", 0)) << "no case folding by default";
    EXPECT_EQ(mmioStringToFOURCC(nullptr, 0), mmioStringToFOURCC("    ", 0));
}

TEST_F(MmioTest, OpenRefusesWhatIsNotAReadableFile) {
    EXPECT_EQ(mmioOpen(dir_.File("missing").c_str(), MMIO_READ), nullptr);
    EXPECT_EQ(mmioOpen(dir_.path().c_str(), MMIO_READ), nullptr);
    EXPECT_EQ(mmioOpen(nullptr, MMIO_READ), nullptr);
    Write(dir_.File("w"), {1, 2, 3});
    // Flag 1 asks for writing, which this reader refuses.
    EXPECT_EQ(mmioOpen(dir_.File("w").c_str(), 1), nullptr) << "writing is not offered";
}

TEST_F(MmioTest, DescendsIntoTheFormAndFindsChunksPastOddPaddingAndEmptyOnes) {
    auto h = OpenBytes(Form("WAVE", {Chunk("fmt ", PcmFormat(2, 44100, 16)), Chunk("odd ", {1, 2, 3}),
                                     Chunk("zero", {}), Chunk("data", {9, 9, 9, 9})}));
    ASSERT_TRUE(h);
    MMCKINFO riff = EnterWave(h.get());
    EXPECT_EQ(riff.ckid, mmioStringToFOURCC("RIFF", 0));
    EXPECT_EQ(riff.dwDataOffset, 8u) << "the data of a form begins with its type";
    EXPECT_EQ(mmioSeek(h.get(), 0, SEEK_CUR_), 12) << "positioned after the form type";

    MMCKINFO data{};
    ASSERT_EQ(Find(h.get(), riff, "data", &data), 0u);
    EXPECT_EQ(data.dwDataOffset, 64u);  // 12 + fmt 24 + odd 12 + zero 8 + header 8
    EXPECT_EQ(data.cksize, 4u);
    // A plain chunk carries no form type, so fccType stays zero.
    EXPECT_EQ(data.fccType, 0u);
    // The odd chunk's three bytes are followed by a pad byte, which counts toward the offset of
    // 64.
    EXPECT_EQ(mmioSeek(h.get(), 0, SEEK_CUR_), 64);
}

TEST_F(MmioTest, DescendWithoutFlagsWalksEveryChunkInTurn) {
    auto h = OpenBytes(Form("WAVE", {Chunk("fmt ", PcmFormat(1, 8000, 8)), Chunk("odd ", {1, 2, 3}),
                                     Chunk("zero", {}), Chunk("data", {1})}));
    MMCKINFO riff = EnterWave(h.get());
    std::string ids;
    MMCKINFO ck{};
    while (mmioDescend(h.get(), &ck, &riff, 0) == 0) {
        // Appending the four bytes of ckid spells the id because its first character is the low
        // byte, as is stored on a little-endian host.
        ids.append(reinterpret_cast<const char*>(&ck.ckid), 4).push_back('|');
        // Ascending moves past the chunk and its pad, so the next descend sees the following
        // chunk. The loop ends when no chunk remains inside the form.
        ASSERT_EQ(mmioAscend(h.get(), &ck, 0), 0u);
    }
    EXPECT_EQ(ids, "fmt |odd |zero|data|");
}

TEST_F(MmioTest, MissingChunkLeavesThePositionAlone) {
    auto h = OpenBytes(Form("WAVE", {Chunk("fmt ", PcmFormat(1, 8000, 8))}));
    MMCKINFO riff = EnterWave(h.get());
    MMCKINFO ck{};
    EXPECT_EQ(Find(h.get(), riff, "data", &ck), MMIOERR_CHUNKNOTFOUND);
    // A failed search puts the position back just after the form type.
    EXPECT_EQ(mmioSeek(h.get(), 0, SEEK_CUR_), 12);
}

TEST_F(MmioTest, SearchStaysInsideTheParent) {
    Bytes file = Form("WAVE", {Chunk("fmt ", PcmFormat(1, 8000, 8))});
    Bytes after = Chunk("data", {1, 2});
    // This chunk lies after the end given by the form's size field, so a search bounded by the
    // parent must not reach it.
    file.insert(file.end(), after.begin(), after.end());
    auto h = OpenBytes(file);
    MMCKINFO riff = EnterWave(h.get());
    MMCKINFO ck{};
    EXPECT_EQ(Find(h.get(), riff, "data", &ck), MMIOERR_CHUNKNOTFOUND);
}

TEST_F(MmioTest, FormOfAnotherTypeIsNotFound) {
    auto h = OpenBytes(Form("AVI ", {Chunk("data", {1, 2})}));
    MMCKINFO riff{};
    riff.fccType = mmioStringToFOURCC("WAVE", 0);
    EXPECT_EQ(mmioDescend(h.get(), &riff, nullptr, MMIO_FINDRIFF), MMIOERR_CHUNKNOTFOUND);
}

// Hostile layouts: each must end with "not found" (or the lying chunk itself),
// promptly, without reading past the file.
TEST_F(MmioTest, HostileLayoutsEndTheSearch) {
    struct Case {
        const char* name;
        Bytes body;  // chunks after "WAVE"
        const char* wanted;
        bool found;
    };
    Bytes many_empty;
    // kMaxChunksSkipped + 10 empty chunks come before data, so a search that gives up after
    // kMaxChunksSkipped chunks never reaches it.
    for (uint32_t i = 0; i < kMaxChunksSkipped + 10; ++i) {
        Bytes c = Chunk("zero", {});
        many_empty.insert(many_empty.end(), c.begin(), c.end());
    }
    Bytes data = Chunk("data", {1, 2});
    Bytes empty_then_data = many_empty;
    empty_then_data.insert(empty_then_data.end(), data.begin(), data.end());
    const Case cases[] = {
        {"size past the end hides what follows", ChunkWithSize("junk", 0x7FFFFFF0u, Chunk("data", {1})),
         "data", false},
        {"a chunk may promise more than there is", ChunkWithSize("data", 1000, {1, 2, 3}), "data", true},
        {"all-ones size does not wrap around", ChunkWithSize("junk", 0xFFFFFFFFu, Chunk("data", {1})), "data",
         false},
        {"header cut after five bytes", Bytes{'d', 'a', 't', 'a', 4}, "data", false},
        {"nothing after the form type", Bytes{}, "data", false},
        {"endless empty chunks give up", empty_then_data, "data", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file;
        PutId(file, "RIFF");
        // Because the form's size is huge, the parent's bound stops nothing; only the file's end
        // and each chunk's own size can.
        Put32(file, 0xFFFFFFF0u);  // the form claims far more than the file has
        PutId(file, "WAVE");
        file.insert(file.end(), c.body.begin(), c.body.end());
        auto h = OpenBytes(file);
        MMCKINFO riff = EnterWave(h.get());
        MMCKINFO ck{};
        // With an all-ones size, junk's data starts at 20 and the size is odd, adding a pad byte.
        // In 32 bits, 20 + 0xFFFFFFFF + 1 wraps back to 20, right onto the data chunk hidden
        // inside junk. A "found" there would show the wrap.
        EXPECT_EQ(Find(h.get(), riff, c.wanted, &ck) == 0, c.found);
    }
}

TEST_F(MmioTest, TruncatedFormHeaderIsNotAForm) {
    // Every length is below the 12 bytes of "RIFF", the size field and the form type.
    for (size_t n : {0u, 4u, 8u, 10u}) {
        Bytes file = Form("WAVE", {});
        file.resize(n);
        auto h = OpenBytes(file);
        ASSERT_TRUE(h);
        MMCKINFO riff{};
        riff.fccType = mmioStringToFOURCC("WAVE", 0);
        EXPECT_EQ(mmioDescend(h.get(), &riff, nullptr, MMIO_FINDRIFF), MMIOERR_CHUNKNOTFOUND)
            << n << " bytes";
    }
}

TEST_F(MmioTest, ReadAndSeekStayWithinTheFile) {
    auto h = OpenBytes({1, 2, 3, 4, 5});
    uint8_t buf[8] = {};
    EXPECT_EQ(mmioSeek(h.get(), 3, SEEK_SET_), 3);
    // From position 3, only bytes 4 and 5 remain to read.
    EXPECT_EQ(mmioRead(h.get(), buf, 8), 2);
    EXPECT_EQ(buf[0], 4);
    EXPECT_EQ(mmioRead(h.get(), buf, 8), 0);
    EXPECT_EQ(mmioSeek(h.get(), -1, SEEK_END_), 4);
    EXPECT_EQ(mmioSeek(h.get(), -10, SEEK_CUR_), -1);
    // The move by −10 would reach −6, so it is refused and the position stays at 4.
    EXPECT_EQ(mmioSeek(h.get(), 0, SEEK_CUR_), 4) << "a failed seek does not move";
    EXPECT_EQ(mmioSeek(h.get(), 0, 7), -1);
    EXPECT_EQ(mmioRead(h.get(), buf, -1), -1);
    EXPECT_EQ(mmioClose(nullptr, 0), MMSYSERR_INVALHANDLE);
}
