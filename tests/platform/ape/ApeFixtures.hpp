// The APE files of the fixtures folder and what FFmpeg's own command decodes
// from them, for the decoder library, the stream and the command tests.
#pragma once

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/TestMedia.hpp"

namespace apefixtures {

inline const std::string kDir = MELLIX_FIXTURES_DIR "/ape";

// Every .ape file under the folder (its gen/ and long/ subfolders included), sorted.
inline std::vector<std::string> AllFiles(bool with_long = true) {
    std::vector<std::string> files;
    for (const char* sub : {"", "/gen", "/long"}) {
        if (!with_long && std::string(sub) == "/long") continue;
        for (const std::string& f : testmedia::FixtureFiles(kDir + sub))
            if (f.size() > 4 && f.compare(f.size() - 4, 4, ".ape") == 0) files.push_back(f);
    }
    return files;
}

inline std::string Name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// ffmpeg's PCM of the file in `format` (u8, s16le, s24le); nullopt when
// ffmpeg fails or decodes nothing.
inline std::optional<std::vector<uint8_t>> FfmpegPcm(const std::string& file, const std::string& format) {
    testmedia::TempDir dir;
    const std::string raw = dir.File("ref.raw");
    if (testmedia::Run("ffmpeg -nostdin -v quiet -y -i " + testmedia::Quote(file) + " -map 0:a:0 -f " +
                       format + " " + testmedia::Quote(raw)) != 0)
        return std::nullopt;
    std::vector<uint8_t> pcm = testmedia::ReadAll(raw);
    if (pcm.empty()) return std::nullopt;
    return pcm;
}

inline const char* RawFormat(int bits) { return bits == 8 ? "u8" : bits == 16 ? "s16le" : "s24le"; }

// The facts a generated file's name gives: ape-<bits>bit-<n>ch-<rate>-L<level>.ape.
struct NamedFacts {
    int bits = 0, channels = 0, rate = 0, level = 0;
};
inline std::optional<NamedFacts> FactsFromName(const std::string& path) {
    static const std::regex pattern(R"(ape-(\d+)bit-(\d+)ch-(\d+)-L(\d+)\.ape)");
    std::smatch m;
    const std::string name = Name(path);
    if (!std::regex_match(name, m, pattern)) return std::nullopt;
    return NamedFacts{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
}

#define REQUIRE_APE_FIXTURES()                                                                           \
    do {                                                                                                 \
        if (apefixtures::AllFiles().empty()) GTEST_SKIP() << "no APE fixtures in " << apefixtures::kDir; \
        if (!testmedia::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is missing";                         \
    } while (0)

}  // namespace apefixtures
