// CUE sheets: the single-file form players write, and the sheets that must
// be refused with a reason rather than laid out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/cdimage/CueSheet.hpp"
#include "tests/support/TestMedia.hpp"

namespace cdimage {
namespace {

// A time is minutes, seconds and frames at 75 frames a second and 4500 a minute, so 00:02:00 is
// 150 and 79:59:74 is 355500 + 4425 + 74 = 359999; seconds of 60, frames of 75, a missing field, a
// sign, trailing text or letters all give -1.
TEST(CueTime, MinutesSecondsFrames) {
    EXPECT_EQ(ParseCueTime("00:00:00"), 0);
    EXPECT_EQ(ParseCueTime("00:02:00"), 150);
    EXPECT_EQ(ParseCueTime("79:59:74"), 79 * 4500 + 59 * 75 + 74);
    for (const char* bad : {"", "1:2", "00:60:00", "00:00:75", "-1:00:00", "00:00:00x", "aa:bb:cc"})
        EXPECT_EQ(ParseCueTime(bad), -1) << bad;
}

// The sheet mixes CRLF endings, REM and PERFORMER lines and lower-case keywords on track 03, and
// all must parse; the quoted name keeps its space and is joined to the base folder, FLAGS DCP PRE
// gives control 0x03, PREGAP 00:02:00 gives 150 frames and INDEX 01 00:04:00 gives 300, while the
// MODE1/2352 track is not audio and carries control 0x04.
TEST(CueSheet, ReadsTracksModesGapsAndFlags) {
    const char* text =
        "REM GENRE Test\r\n"
        "PERFORMER \"Someone\"\r\n"
        "FILE \"my album.bin\" BINARY\r\n"
        "  TRACK 01 AUDIO\r\n"
        "    FLAGS DCP PRE\r\n"
        "    INDEX 01 00:00:00\r\n"
        "  TRACK 02 AUDIO\r\n"
        "    PREGAP 00:02:00\r\n"
        "    INDEX 01 00:04:00\r\n"
        "  track 03 audio\r\n"
        "    INDEX 00 00:10:00\r\n"
        "    INDEX 01 00:12:00\r\n"
        "  TRACK 04 MODE1/2352\r\n"
        "    INDEX 01 00:20:00\r\n";
    CueSheet sheet;
    std::string error;
    ASSERT_TRUE(ParseCueText(text, "/discs", &sheet, &error)) << error;
    EXPECT_EQ(sheet.bin_path, "/discs/my album.bin");
    ASSERT_EQ(sheet.tracks.size(), 4u);
    EXPECT_EQ(sheet.tracks[0].control, 0x03);
    EXPECT_EQ(sheet.tracks[1].pregap, 150);
    EXPECT_EQ(sheet.tracks[1].index1, 300);
    EXPECT_EQ(sheet.tracks[2].index0, 750);
    EXPECT_EQ(sheet.tracks[2].index1, 900);
    EXPECT_FALSE(sheet.tracks[3].audio);
    EXPECT_EQ(sheet.tracks[3].control, 0x04);
}

// An absolute file name is taken as it stands, not joined to the folder passed in.
TEST(CueSheet, AbsoluteBinPathStays) {
    CueSheet sheet;
    std::string error;
    ASSERT_TRUE(
        ParseCueText("FILE /x/y.bin BINARY\nTRACK 1 AUDIO\nINDEX 1 00:00:00\n", "/discs", &sheet, &error));
    EXPECT_EQ(sheet.bin_path, "/x/y.bin");
}

struct BadSheet {
    const char* name;
    const char* text;
};
// Each entry is a sheet the parser must refuse; its name becomes the test name's suffix, so it
// keeps to letters, digits and underscores.
const BadSheet kBadSheets[] = {
    {"empty", ""},
    {"no_file", "TRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
    {"no_track", "FILE a.bin BINARY\n"},
    {"two_files", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE b.bin BINARY\n"},
    {"wave_file", "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
    {"no_index1", "FILE a.bin BINARY\nTRACK 01 AUDIO\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"},
    {"last_without_index1", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:00\n"},
    {"descending_numbers",
     "FILE a.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\nTRACK 01 AUDIO\nINDEX 01 00:01:00\n"},
    {"track_100", "FILE a.bin BINARY\nTRACK 100 AUDIO\nINDEX 01 00:00:00\n"},
    {"track_0", "FILE a.bin BINARY\nTRACK 0 AUDIO\nINDEX 01 00:00:00\n"},
    {"backwards_index",
     "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:05:00\nTRACK 02 AUDIO\nINDEX 01 00:01:00\n"},
    {"index0_after_index1", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 00 00:05:00\nINDEX 01 00:01:00\n"},
    {"bad_time", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:61:00\n"},
    {"unknown_mode", "FILE a.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n"},
    {"index_outside_track", "FILE a.bin BINARY\nINDEX 01 00:00:00\n"},
};
class CueSheetRefuses : public ::testing::TestWithParam<BadSheet> {};
// A refusal must come with a non-empty reason as well as a false result.
TEST_P(CueSheetRefuses, WithAReason) {
    CueSheet sheet;
    std::string error;
    EXPECT_FALSE(ParseCueText(GetParam().text, "/d", &sheet, &error));
    EXPECT_FALSE(error.empty());
}
INSTANTIATE_TEST_SUITE_P(Hostile, CueSheetRefuses, ::testing::ValuesIn(kBadSheets),
                         [](const auto& info) { return std::string(info.param.name); });

// Reading from disk adds checks the text parser cannot make: a missing path, a NUL byte anywhere
// (whose reason must mention binary), an oversized file, a FIFO and a directory are all refused.
TEST(CueSheetFile, RefusesBinaryAndOversizedFilesAndMissingOnes) {
    testmedia::TempDir dir;
    CueSheet sheet;
    std::string error;
    EXPECT_FALSE(ParseCueFile(dir.File("missing.cue"), &sheet, &error));
    {
        std::ofstream out(dir.File("binary.cue"), std::ios::binary);
        out << "FILE a.bin BINARY\n" << '\0' << "TRACK 01 AUDIO\n";
    }
    EXPECT_FALSE(ParseCueFile(dir.File("binary.cue"), &sheet, &error));
    EXPECT_NE(error.find("binary"), std::string::npos);
    {
        std::ofstream out(dir.File("huge.cue"));
        out << "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
        // The padding takes an otherwise valid sheet just past 300 KiB, so the refusal here comes
        // from the size alone.
        out << std::string(300 * 1024, ' ');
    }
    EXPECT_FALSE(ParseCueFile(dir.File("huge.cue"), &sheet, &error));
    ASSERT_EQ(::mkfifo(dir.File("fifo.cue").c_str(), 0600), 0);
    EXPECT_FALSE(ParseCueFile(dir.File("fifo.cue"), &sheet, &error));  // and does not wait for a writer
    EXPECT_FALSE(ParseCueFile(dir.path(), &sheet, &error));
}

}  // namespace
}  // namespace cdimage

namespace cdimage {
namespace {

// Damaged sheets: every line of a good one cut, doubled or garbled ends in a
// sheet or a refusal, never in a crash or a hang.
TEST(CueSheet, DamagedSheetsEndInASheetOrARefusal) {
    const std::string good =
        "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    PREGAP "
        "00:02:00\n"
        "    INDEX 00 00:04:00\n    INDEX 01 00:05:00\n  TRACK 03 MODE1/2352\n    INDEX 01 00:09:00\n";
    // A fixed seed and a plain linear congruential step give the same 2000 damaged sheets on every
    // run, so a failure can be replayed.
    uint32_t x = 7;
    auto next = [&] { return x = x * 1103515245u + 12345u; };
    for (int round = 0; round < 2000; ++round) {
        std::string text = good;
        // Each round applies one to four edits to a fresh copy of the good sheet.
        for (int edits = 1 + int(next() % 4); edits > 0; --edits) {
            size_t at = next() % text.size();
            switch (next() % 4) {
                case 0:
                    text.erase(at, next() % 12);
                    break;
                case 1:
                    // Duplicates up to 19 characters from elsewhere in the text, which can repeat
                    // whole TRACK or INDEX lines.
                    text.insert(at, text.substr(next() % text.size(), next() % 20));
                    break;
                case 2:
                    // Overwrites one character with any of the 256 byte values, taken from the top
                    // bits of the step.
                    text[at] = char(next() >> 24);
                    break;
                default:
                    // Inserts one to three copies of a quote, newline, colon, 0, space or 9, the
                    // characters that shape names, lines and times.
                    text.insert(at, std::string(next() % 3 + 1, char("\"\n:0 9"[next() % 6])));
                    break;
            }
            // Later edits take a position modulo the length, so the text must never become empty.
            if (text.empty()) text = "x";
        }
        CueSheet sheet;
        std::string error;
        // An accepted sheet must hold at least one track, with INDEX 01 positions that never go
        // backwards; a refused one must say why.
        if (ParseCueText(text, "/d", &sheet, &error)) {
            ASSERT_FALSE(sheet.tracks.empty());
            for (size_t i = 1; i < sheet.tracks.size(); ++i)
                ASSERT_GE(sheet.tracks[i].index1, sheet.tracks[i - 1].index1);
        } else {
            ASSERT_FALSE(error.empty());
        }
    }
}

}  // namespace
}  // namespace cdimage
