// The decoder library through its C interface: the facts of every kind of
// file, PCM equal to ffmpeg's for every fixture ffmpeg decodes, seeks exact
// to the block, refusals, and damaged copies that fail cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "platform/ape/APEDecompress.h"
#include "tests/platform/ape/AllocationWatch.hpp"
#include "tests/platform/ape/ApeFixtures.hpp"

namespace {

using apefixtures::Name;
using testmedia::TempDir;
using Bytes = std::vector<uint8_t>;

// A deleter that lets a Handle release the decoder through c_APEDecompress_Destroy, so an ASSERT
// that returns early still frees it.
struct Closer {
    void operator()(void* h) const { c_APEDecompress_Destroy(h); }
};
using Handle = std::unique_ptr<void, Closer>;

// Creates a decoder and reports the error code only when asked; a null pointer from Create becomes
// an empty Handle. Create always gets a local to write to, so callers may omit the error pointer.
Handle Open(const std::string& path, int* error = nullptr) {
    int e = -1;
    Handle h(c_APEDecompress_Create(path.c_str(), &e));
    if (error) *error = e;
    return h;
}

// Reads one numeric field with both extra arguments zero, the form every query in these tests
// uses.
intptr_t Info(const Handle& h, int field) { return c_APEDecompress_GetInfo(h.get(), field, 0, 0); }

// Everything from the current position to the end, `chunk` blocks per call.
Bytes DecodeRest(const Handle& h, intptr_t chunk, size_t limit_bytes = SIZE_MAX) {
    // The buffer holds `chunk` blocks of BLOCK_ALIGN bytes each. The limit is checked only after
    // the next call has decoded, so one chunk is read and thrown away. Example: chunk 1, align 3,
    // limit 9000 stops at exactly 9000 bytes, after decoding a 3001st block.
    const intptr_t align = Info(h, APE_INFO_BLOCK_ALIGN);
    Bytes out, buffer(size_t(chunk * align));
    for (;;) {
        int got = -1;
        c_APEDecompress_GetData(h.get(), reinterpret_cast<char*>(buffer.data()), chunk, &got);
        // Each call must report between zero and the number of blocks asked for.
        EXPECT_GE(got, 0);
        EXPECT_LE(got, chunk);
        // Zero blocks is the end; an error that leaves `got` negative also ends the loop.
        if (got <= 0 || out.size() >= limit_bytes) break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + got * align);
    }
    return out;
}

// Writing under the same name replaces the earlier file, which the damage tests rely on when they
// reuse one name for each copy.
std::string Write(const TempDir& dir, const std::string& name, const Bytes& bytes) {
    const std::string path = dir.File(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// ---- facts ------------------------------------------------------------------------------
TEST(ApeDecompressTest, GeneratedFilesReportTheFactsTheirNamesGive) {
    REQUIRE_APE_FIXTURES();
    int checked = 0;
    // Files whose names do not parse into facts are skipped and do not count toward `checked`.
    for (const std::string& file : apefixtures::AllFiles(false)) {
        const auto named = apefixtures::FactsFromName(file);
        if (!named) continue;
        SCOPED_TRACE(Name(file));
        int error = -1;
        Handle h = Open(file, &error);
        // Over 24 bits or over two channels must be refused as unsupported, not as an invalid
        // file.
        if (named->bits > 24 || named->channels > 2) {  // FFmpeg decodes neither
            EXPECT_FALSE(h);
            EXPECT_EQ(error, APE_ERROR_UNSUPPORTED_FORMAT);
            continue;
        }
        ASSERT_TRUE(h) << "error " << error;
        EXPECT_EQ(error, APE_ERROR_SUCCESS);
        EXPECT_EQ(Info(h, APE_INFO_SAMPLE_RATE), named->rate);
        EXPECT_EQ(Info(h, APE_INFO_BITS_PER_SAMPLE), named->bits);
        EXPECT_EQ(Info(h, APE_INFO_CHANNELS), named->channels);
        // Bytes per block, e.g. 2 channels of 24 bits give 6.
        EXPECT_EQ(Info(h, APE_INFO_BLOCK_ALIGN), named->channels * named->bits / 8);
        EXPECT_EQ(Info(h, APE_INFO_COMPRESSION_LEVEL), named->level);
        EXPECT_EQ(Info(h, APE_INFO_FILE_VERSION), 3990);
        // At 44100 Hz, 1.5 s is 66150 blocks.
        EXPECT_EQ(Info(h, APE_INFO_TOTAL_BLOCKS), named->rate * 3 / 2);  // 1.5 s
        EXPECT_EQ(Info(h, APE_INFO_LENGTH_MS), 1500);
        const int64_t bytes = int64_t(std::filesystem::file_size(file));
        // Bits per millisecond, i.e. kbit/s: file bytes times 8 over the 1500 ms length.
        EXPECT_EQ(Info(h, APE_INFO_AVERAGE_BITRATE), bytes * 8 / 1500);
        EXPECT_EQ(Info(h, APE_DECOMPRESS_CURRENT_MS), 0);
        EXPECT_EQ(Info(h, 999), 0) << "a field not known";
        ++checked;
    }
    // Keeps the test from passing when almost no names parse.
    EXPECT_GT(checked, 10);
}

TEST(ApeDecompressTest, RefusesWhatIsNoAPEFile) {
    TempDir dir;
    const std::string wav = dir.File("tone.wav");
    ASSERT_EQ(testmedia::Run("sox -n -r 8000 -c 1 -b 16 " + wav + " synth 0.5 sine 440"), 0);
    const std::string renamed = Write(dir, "tone.ape", testmedia::ReadAll(wav));
    const std::string folder = dir.path();
    // A WAV under an .ape name, a missing path, a directory, an empty file and a file holding only
    // the four magic bytes must all give the same error.
    for (const std::string& path : {renamed, dir.File("missing.ape"), folder, Write(dir, "empty.ape", {}),
                                    Write(dir, "magic.ape", {'M', 'A', 'C', ' '})}) {
        SCOPED_TRACE(path);
        int error = -1;
        EXPECT_FALSE(Open(path, &error));
        EXPECT_EQ(error, APE_ERROR_INVALID_INPUT_FILE);
    }
    int error = -1;
    // The null arguments below must each be refused or ignored without crashing: no path, no error
    // pointer, no handle, and Destroy of null.
    EXPECT_EQ(c_APEDecompress_Create(nullptr, &error), nullptr);
    EXPECT_EQ(c_APEDecompress_Create((dir.File("missing.ape")).c_str(), nullptr), nullptr);
    EXPECT_EQ(c_APEDecompress_GetInfo(nullptr, APE_INFO_SAMPLE_RATE, 0, 0), 0);
    int got = -1;
    EXPECT_NE(c_APEDecompress_GetData(nullptr, nullptr, 10, &got), APE_ERROR_SUCCESS);
    EXPECT_EQ(got, 0);
    c_APEDecompress_Destroy(nullptr);
}

// ---- PCM -------------------------------------------------------------------------------------
TEST(ApeDecompressTest, EveryFixtureDecodesToFfmpegsPcmInTheFilesOwnWidth) {
    REQUIRE_APE_FIXTURES();
    for (const std::string& file : apefixtures::AllFiles()) {
        SCOPED_TRACE(Name(file));
        Handle h = Open(file);
        // When the open fails, 16 bits is still passed so ffmpeg is asked with some raw format;
        // whether ffmpeg gives a reference decides the branch.
        const int bits = h ? int(Info(h, APE_INFO_BITS_PER_SAMPLE)) : 16;
        const auto reference = apefixtures::FfmpegPcm(file, apefixtures::RawFormat(bits));
        if (!reference) {
            // What ffmpeg cannot decode gives nothing here either.
            if (h) {
                // A file ffmpeg refuses but this library opens must decode to no bytes at all.
                EXPECT_TRUE(DecodeRest(h, 4096).empty());
            }
            continue;
        }
        ASSERT_TRUE(h) << "ffmpeg decodes this file";
        const Bytes pcm = DecodeRest(h, 4099);  // an odd count splits the decoder's frames
        ASSERT_EQ(pcm.size(), reference->size());
        EXPECT_TRUE(pcm == *reference) << "the PCM differs";
        // After the last block the position equals the total, and a further request succeeds with
        // zero blocks.
        EXPECT_EQ(Info(h, APE_DECOMPRESS_CURRENT_BLOCK), Info(h, APE_INFO_TOTAL_BLOCKS));
        int got = -1;
        Bytes spare(64);
        EXPECT_EQ(c_APEDecompress_GetData(h.get(), reinterpret_cast<char*>(spare.data()), 1, &got),
                  APE_ERROR_SUCCESS);
        EXPECT_EQ(got, 0) << "nothing after the end";
    }
}

TEST(ApeDecompressTest, SmallAndEmptyRequests) {
    REQUIRE_APE_FIXTURES();
    const std::string file = apefixtures::kDir + "/gen/ape-24bit-1ch-48000-L4000.ape";
    const auto reference = apefixtures::FfmpegPcm(file, "s24le");
    ASSERT_TRUE(reference);
    Handle h = Open(file);
    ASSERT_TRUE(h);
    int got = -1;
    char byte = 0;
    // A request for zero blocks succeeds, returns nothing and leaves the position where it was.
    EXPECT_EQ(c_APEDecompress_GetData(h.get(), &byte, 0, &got), APE_ERROR_SUCCESS);
    EXPECT_EQ(got, 0);
    const Bytes pcm = DecodeRest(h, 1, 3000 * 3);  // one block per call
    ASSERT_GE(pcm.size(), 3000u * 3);
    // The file is 24-bit mono, so 3000 blocks are 9000 bytes; only that prefix of ffmpeg's PCM is
    // compared.
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), reference->begin()));
}

// ---- seeking ---------------------------------------------------------------------------------
struct SeekFile {
    // The format is the raw sample format ffmpeg is asked to write the reference in.
    const char* path;  // under the fixtures' ape folder
    const char* format;
};

class ApeSeekTest : public ::testing::TestWithParam<SeekFile> {};

TEST_P(ApeSeekTest, ContinuesExactlyFromTheBlockAsked) {
    REQUIRE_APE_FIXTURES();
    const std::string file = apefixtures::kDir + "/" + GetParam().path;
    // The long fixtures may be absent; the test then skips rather than fails.
    if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is absent";
    const auto reference = apefixtures::FfmpegPcm(file, GetParam().format);
    ASSERT_TRUE(reference);
    Handle h = Open(file);
    ASSERT_TRUE(h);
    const intptr_t total = Info(h, APE_INFO_TOTAL_BLOCKS), align = Info(h, APE_INFO_BLOCK_ALIGN);
    const intptr_t rate = Info(h, APE_INFO_SAMPLE_RATE);
    // Ensures every seek target below has reference bytes to compare against.
    ASSERT_EQ(size_t(total * align), reference->size());
    // Frame edges of every compression level, the middle, the end, back again.
    const intptr_t frame = total > 294912 ? 294912 : 73728;
    // The list jumps forward and back, returns to total/3 after moving past it, and ends on
    // `total`, where 0 blocks must come back.
    const intptr_t blocks[] = {total / 2, 1,         frame - 1,     frame,     frame + 1,      total - 1,
                               0,         total / 3, total / 3 + 5, total / 3, 3 * frame + 17, total};
    Bytes buffer(size_t(3000 * align));
    for (const intptr_t block : blocks) {
        // 3 * frame + 17 can lie past the end of a shorter file.
        if (block > total) continue;
        SCOPED_TRACE("seek to block " + std::to_string(block));
        ASSERT_EQ(c_APEDecompress_Seek(h.get(), block), APE_ERROR_SUCCESS);
        EXPECT_EQ(Info(h, APE_DECOMPRESS_CURRENT_BLOCK), block);
        // Milliseconds truncate: block 66150 at 44100 Hz gives 1500.
        EXPECT_EQ(Info(h, APE_DECOMPRESS_CURRENT_MS), block * 1000 / rate);
        int got = -1;
        c_APEDecompress_GetData(h.get(), reinterpret_cast<char*>(buffer.data()), 3000, &got);
        // Near the end fewer blocks come back, e.g. one block from total - 1.
        const intptr_t expected = std::min<intptr_t>(3000, total - block);
        ASSERT_EQ(got, expected);
        EXPECT_TRUE(
            std::equal(buffer.begin(), buffer.begin() + got * align, reference->begin() + block * align))
            << "the PCM after the seek differs";
        EXPECT_EQ(Info(h, APE_DECOMPRESS_CURRENT_BLOCK), block + got);
    }
    // Past the end is the end.
    EXPECT_EQ(c_APEDecompress_Seek(h.get(), total + 1000), APE_ERROR_SUCCESS);
    // Seeking past the end succeeds, and reading there gives nothing.
    int got = -1;
    c_APEDecompress_GetData(h.get(), reinterpret_cast<char*>(buffer.data()), 10, &got);
    EXPECT_EQ(got, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, ApeSeekTest,
                         ::testing::Values(SeekFile{"long/bench-60s-16bit-L2000.ape", "s16le"},
                                           SeekFile{"long/bench-60s-16bit-L4000.ape", "s16le"},
                                           SeekFile{"long/hi-20s-24bit-96k-L3000.ape", "s24le"},
                                           SeekFile{"long/lo-20s-8bit-22k-L1000.ape", "u8"},
                                           SeekFile{"mac-399.ape", "s16le"}),
                         [](const auto& info) {
                             // Parameter names may hold only letters, digits and underscores, so
                             // every other character becomes '_', e.g. "a-b.ape" gives "a_b_ape".
                             std::string n = Name(info.param.path);
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

// ---- damaged files ---------------------------------------------------------------------------
void Put32(Bytes& b, size_t at, uint32_t v) {
    // Little-endian, as the header fields are stored: 0x11223344 is written 44 33 22 11. No bounds
    // check; `at + 4` must lie within the buffer.
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// A name for the trace and a function that rewrites a copy of the file in place.
struct Damage {
    const char* name;
    void (*apply)(Bytes&);
};

// Offsets in a 3.99 file: the descriptor from 0, the header from 52, the seek table after it.
const Damage kDamages[] = {
    {"descriptor_length_huge", [](Bytes& b) { Put32(b, 8, 0xFFFFFFF0u); }},
    {"header_length_huge", [](Bytes& b) { Put32(b, 12, 0x7FFFFFF0u); }},
    {"seek_table_huge", [](Bytes& b) { Put32(b, 16, 0xFFFFFFF0u); }},
    {"seek_table_short", [](Bytes& b) { Put32(b, 16, 0); }},
    {"blocks_per_frame_huge", [](Bytes& b) { Put32(b, 52 + 4, 0xFFFFFFFFu); }},
    {"blocks_per_frame_zero", [](Bytes& b) { Put32(b, 52 + 4, 0); }},
    {"final_blocks_huge", [](Bytes& b) { Put32(b, 52 + 8, 0xFFFFFFFFu); }},
    {"frames_huge", [](Bytes& b) { Put32(b, 52 + 12, 0xFFFFFFFFu); }},
    {"frames_million", [](Bytes& b) { Put32(b, 52 + 12, 1000000); }},
    {"frames_zero", [](Bytes& b) { Put32(b, 52 + 12, 0); }},
    {"bits_32", [](Bytes& b) { Put16(b, 52 + 16, 32); }},
    {"bits_7", [](Bytes& b) { Put16(b, 52 + 16, 7); }},
    {"channels_zero", [](Bytes& b) { Put16(b, 52 + 18, 0); }},
    {"channels_huge", [](Bytes& b) { Put16(b, 52 + 18, 0xFFFF); }},
    {"rate_zero", [](Bytes& b) { Put32(b, 52 + 20, 0); }},
    {"rate_huge", [](Bytes& b) { Put32(b, 52 + 20, 0xFFFFFFFFu); }},
    {"seek_entry_past_end", [](Bytes& b) { Put32(b, 76, 0x7FFFFFF0u); }},
    {"seek_entries_backwards", [](Bytes& b) { Put32(b, 80, 8); }},
    {"frame_data_scrambled",
     [](Bytes& b) {
         // Overwrites the span from a third to half of the file with bytes that depend only on
         // their offset.
         for (size_t i = b.size() / 3; i < b.size() / 2; ++i) b[i] = uint8_t(i * 131 + 7);
     }},
};

// Opens the file and reads it to the end: it must be refused or give at
// most the blocks it claims, and FFmpeg must never be asked for much more
// memory than the file holds.
void ExpectHandled(const std::string& path, size_t file_bytes) {
    // Cleared first so Largest reflects only this file's open and decode.
    allocwatch::Reset();
    Handle h = Open(path);
    // Refusal passes; a file that opens must report a positive block size and give no more PCM
    // than its header claims, with reading capped at 200 MB.
    if (h) {
        const intptr_t total = Info(h, APE_INFO_TOTAL_BLOCKS), align = Info(h, APE_INFO_BLOCK_ALIGN);
        EXPECT_GT(align, 0);
        const Bytes pcm = DecodeRest(h, 8192, size_t(200e6));
        EXPECT_LE(pcm.size(), size_t(total * align));
        c_APEDecompress_Seek(h.get(), total / 2);
        // A seek to the middle, then up to 1 MiB more, exercises seeking on damaged data; only
        // crashes and allocations are judged here.
        DecodeRest(h, 8192, 1 << 20);
    }
    // The decoder's own working buffers and I/O block come on top of the file.
    EXPECT_LE(allocwatch::Largest(), file_bytes + (1u << 20)) << "a size field was believed";
}

TEST(ApeDecompressDamageTest, HeaderFieldsOverwrittenAreRefusedOrDecodedWithinTheFile) {
    REQUIRE_APE_FIXTURES();
    TempDir dir;
    for (const char* source : {"/mac-399.ape", "/gen/ape-16bit-2ch-44100-L2000.ape"}) {
        const Bytes good = testmedia::ReadAll(apefixtures::kDir + source);
        // The damages write up to offset 84, so a shorter source would be written past its end.
        ASSERT_GT(good.size(), 200u);
        for (const Damage& d : kDamages) {
            SCOPED_TRACE(std::string(source) + " " + d.name);
            Bytes bad = good;
            d.apply(bad);
            ExpectHandled(Write(dir, "bad.ape", bad), bad.size());
        }
    }
}

TEST(ApeDecompressDamageTest, TruncatedCopiesAreRefusedOrDecodedToWhereTheyEnd) {
    REQUIRE_APE_FIXTURES();
    TempDir dir;
    // A fixed seed makes the random cuts the same on every run.
    std::mt19937 random(20261213);
    for (const char* source : {"/mac-399.ape", "/mac-396.ape", "/gen/ape-24bit-2ch-44100-L5000.ape"}) {
        const Bytes good = testmedia::ReadAll(apefixtures::kDir + source);
        // Fixed cuts fall around the offsets of the descriptor, header and seek table, plus half
        // the file and all but its last byte.
        std::vector<size_t> cuts = {0, 3, 4, 31, 52, 75, 76, 90, good.size() / 2, good.size() - 1};
        for (int i = 0; i < 12; ++i) cuts.push_back(random() % good.size());
        for (const size_t cut : cuts) {
            SCOPED_TRACE(std::string(source) + " cut at " + std::to_string(cut));
            // std::min keeps a fixed cut larger than a short file from reading past its end.
            const Bytes bad(good.begin(), good.begin() + std::min(cut, good.size()));
            ExpectHandled(Write(dir, "cut.ape", bad), bad.size());
        }
    }
}

TEST(ApeDecompressDamageTest, RandomBytesChangedAreRefusedOrDecodedWithinTheFile) {
    REQUIRE_APE_FIXTURES();
    TempDir dir;
    std::mt19937 random(5150);
    for (const char* source : {"/mac-399.ape", "/gen/ape-8bit-2ch-22050-L2000.ape", "/gen/tagged-utf8.ape"}) {
        const Bytes good = testmedia::ReadAll(apefixtures::kDir + source);
        for (int copy = 0; copy < 20; ++copy) {
            Bytes bad = good;
            // Half the copies are hit in the header and seek table, half anywhere.
            const size_t span = copy % 2 ? bad.size() : std::min<size_t>(bad.size(), 400);
            // One to eight random bytes at random positions, which may repeat.
            for (int hits = 1 + int(random() % 8); hits > 0; --hits) bad[random() % span] = uint8_t(random());
            SCOPED_TRACE(std::string(source) + " copy " + std::to_string(copy));
            ExpectHandled(Write(dir, "flip.ape", bad), bad.size());
        }
    }
}

// Without this the damage tests could pass because the watch never saw FFmpeg allocate; a normal
// decode must show a request above 1000 bytes.
TEST(ApeDecompressDamageTest, TheWatchSeesFfmpegsAllocations) {
    REQUIRE_APE_FIXTURES();
    allocwatch::Reset();
    Handle h = Open(apefixtures::kDir + "/mac-399.ape");
    ASSERT_TRUE(h);
    DecodeRest(h, 4096);
    EXPECT_GT(allocwatch::Largest(), 1000u) << "the allocation watch is not in the path";
}

}  // namespace
