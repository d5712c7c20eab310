// Every test of the public GIF conformance suite: composing frame k onto a
// transparent screen gives the suite's expected pixels, with its delays and
// loop count, apart from the deviations the control makes on purpose.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "tests/player/anigif/GifTestSupport.hpp"

namespace anigif::test {
namespace {

namespace fs = std::filesystem;
const fs::path kSuite = fs::path(MELLIX_FIXTURES_DIR) / "gif" / "conformance";

using Ini = std::map<std::string, std::map<std::string, std::string>>;

// Parses a minimal INI: '#' lines and blank lines are skipped, "[name]" starts a section, and only
// "key = value" with spaces around '=' is read. Keys before any section go to section "", a
// repeated key keeps its last value, and a missing file gives an empty map.
Ini ReadIni(const fs::path& path) {
    Ini ini;
    std::ifstream in(path);
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // Without a ']' the find gives npos, npos - 1 wraps to the largest size, and the
            // section becomes the rest of the line.
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        auto eq = line.find(" = ");
        if (eq != std::string::npos) ini[section][line.substr(0, eq)] = line.substr(eq + 3);
    }
    return ini;
}

// Splits on commas and drops empty items with no trimming, so "a,,b" gives {"a","b"} and "a, b"
// gives "a" and " b".
std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    for (std::string item; std::getline(ss, item, ',');) {
        if (!item.empty()) out.push_back(item);
    }
    return out;
}

// Where the control differs from the suite on purpose, and why.
const std::string kOwnFrames =
    "every image is a frame of its own, shown for at least the minimum frame delay; the suite merges images "
    "that carry no delay into one frame";
const std::string kNoImage =
    "an image whose data is missing is no frame, and a file without a frame does not load";
// Each listed test is required to fail; once one passes, the test reports that its entry should
// go.
const std::map<std::string, std::string> kDeviations = {
    {"no-data", kNoImage},
    {"image-zero-height", kNoImage},
    {"image-zero-size", kNoImage},
    {"images-combine", kOwnFrames},
    {"images-overlap", kOwnFrames},
    {"high-color", kOwnFrames},
    {"dispose-restore-previous", kOwnFrames},
    {"animation-multi-image", kOwnFrames},
    {"animation-multi-image-explicit-zero-delay", kOwnFrames},
    {"invalid-code", "the rows decoded before a broken code are kept, as for a truncated file"},
    {"overflow-codes", "the rows decoded before a broken code are kept, as for a truncated file"},
    {"overflow-codes-max", "the rows decoded before a broken code are kept, as for a truncated file"},
    {"invalid-colors", "an index beyond the colour table shows black; the suite expects no frame"},
    {"plain-text",
     "a plain text extension is skipped and the image after it shown; the suite expects no frame"},
    {"max-codes",
     "the picture loader (giflib) refuses an LZW minimum code size above 8, so the frame stays index 0"},
};

// Formats a colour as at least six upper-case hex digits, e.g. 0x00FF00 gives "00FF00".
std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06X", v);
    return buf;
}

// The control is returned even when loading fails; the caller judges the load by the count written
// through the pointer.
std::unique_ptr<AniGif> Load(const std::vector<uint8_t>& bytes, int* count) {
    auto gif = std::make_unique<AniGif>();
    gif->SetHost({true, nullptr, nullptr, nullptr});
    gif->SetDelayAnimation(0);
    gif->SetStretch(4);
    *count = gif->LoadFromBytes(bytes);
    return gif;
}

// Composes every frame in order onto black and, with a second control, onto
// white: a pixel that follows the background is transparent, one that does
// not is the frame's colour.
std::string Check(const std::string& name) {
    // Returns "" when everything matches, otherwise a description of the first difference; later
    // frames and pixels are not checked after it.
    Ini ini = ReadIni(kSuite / (name + ".conf"));
    auto& config = ini["config"];
    std::vector<std::string> frames = Split(config["frames"]);
    std::vector<uint8_t> bytes = ReadFile((kSuite / config["input"]).string());
    int count = 0, count_white = 0;
    auto gif = Load(bytes, &count);
    auto gif_white = Load(bytes, &count_white);
    // Only the black control's count is compared; the white control's count is read but not
    // checked.
    if (count != static_cast<int>(frames.size())) {
        return "frame count " + std::to_string(count) + ", expected " + std::to_string(frames.size());
    }
    // A test that expects no frames and gets none passes here, with no size, loop or pixel check.
    if (count == 0) return "";
    const int w = std::stoi(config["width"]), h = std::stoi(config["height"]);
    if (gif->ScreenWidth() != w || gif->ScreenHeight() != h) {
        return "screen " + std::to_string(gif->ScreenWidth()) + "x" + std::to_string(gif->ScreenHeight());
    }
    // "infinite" is expected to appear as a loop count of 0.
    int loops = config["loop-count"] == "infinite" ? 0 : std::stoi(config["loop-count"]);
    if (gif->Loops() != loops) return "loops " + std::to_string(gif->Loops());

    Target on_black(w, h), on_white(w, h);
    for (int k = 1; k <= count; ++k) {
        // The "frames" list names, in order, the section that describes each frame.
        auto& frame = ini[frames[static_cast<size_t>(k - 1)]];
        int delay = frame.count("delay") ? std::stoi(frame["delay"]) : 0;
        // Suite delays are in hundredths of a second and DelayMs in milliseconds: a delay of 5
        // must read 50; a frame without a delay must read 0.
        if (gif->Frame(k).DelayMs != delay * 10) {
            return "frame " + std::to_string(k) + " delay " + std::to_string(gif->Frame(k).DelayMs);
        }
        on_black.Fill(0);
        gif->RenderFrame(k, on_black.dc);
        on_white.Fill(0xFFFFFF);
        gif_white->RenderFrame(k, on_white.dc);
        std::vector<uint8_t> rgba = ReadFile((kSuite / frame["pixels"]).string());
        // The reference is raw RGBA, four bytes per pixel in rows, so a 16x16 screen needs exactly
        // 1024 bytes.
        if (rgba.size() != static_cast<size_t>(w) * h * 4) return "reference size";
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint8_t* e = rgba.data() + (static_cast<size_t>(y) * w + x) * 4;
                uint32_t b = on_black.At(x, y), wh = on_white.At(x, y);
                // Equal colours on black and white mean an opaque pixel of that colour; different
                // ones mean transparent. Any nonzero reference alpha counts as opaque, so partial
                // alpha is not distinguished.
                std::string got = b == wh ? Hex(b) : "transparent";
                std::string want = e[3] == 0 ? "transparent" : Hex((e[0] << 16) | (e[1] << 8) | e[2]);
                if (got != want) {
                    return "frame " + std::to_string(k) + " pixel (" + std::to_string(x) + "," +
                           std::to_string(y) + ") " + got + ", expected " + want;
                }
            }
        }
    }
    return "";
}

TEST(GifConformance, EveryTestComposesAsTheSuiteExpects) {
    if (!fs::exists(kSuite / "TESTS")) GTEST_SKIP() << "no conformance suite in " << kSuite;
    std::ifstream list(kSuite / "TESTS");
    int checked = 0;
    // Names in TESTS are read as whitespace-separated words.
    for (std::string name; list >> name;) {
        std::string failure = Check(name);
        auto deviation = kDeviations.find(name);
        if (deviation != kDeviations.end()) {
            EXPECT_FALSE(failure.empty())
                << name << " now matches; drop its deviation: " << deviation->second;
            continue;
        }
        EXPECT_EQ(failure, "") << name;
        // Only tests outside the deviation list count, so the check below fails if the list is
        // short or the suite is mostly excused.
        ++checked;
    }
    EXPECT_GT(checked, 50);
}

}  // namespace
}  // namespace anigif::test
