// A CD image made at test time: three sox tones as audio tracks (4.0, 7.3
// and 2.1 s, a 2 s pregap before the second that the BIN does not hold) and
// a data track, as one BIN of raw 2352-byte sectors and its CUE sheet.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TestMedia.hpp"

namespace testmedia {

struct CdImage {
    std::string cue, bin;
    std::vector<uint8_t> bin_bytes;
    std::vector<int32_t> file_start;  // BIN sector of each track's INDEX 01, data track last
    std::vector<int32_t> disc_start;  // the same in disc blocks

    // The BIN's bytes of track n (1-based) from its INDEX 01 to the next track.
    std::vector<uint8_t> TrackBytes(int n) const {
        size_t from = size_t(file_start[size_t(n - 1)]) * 2352;
        size_t to = size_t(file_start[size_t(n)]) * 2352;
        return {bin_bytes.begin() + long(from), bin_bytes.begin() + long(to)};
    }
};

inline std::string Msf(int32_t sectors) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", sectors / 4500, sectors / 75 % 60, sectors % 75);
    return text;
}

// Writes album.bin and album.cue (or other names) into dir; empty cue on failure.
inline CdImage MakeCdImage(const TempDir& dir, const std::string& name = "album",
                           std::vector<double> seconds = {4.0, 7.3, 2.1}) {
    CdImage image;
    const int kDataSectors = 300;
    std::vector<uint8_t> bin;
    const int pregap_track = 2;
    int32_t disc = 0;
    for (size_t i = 0; i < seconds.size(); ++i) {
        std::string raw = dir.File(name + "-t" + std::to_string(i + 1) + ".raw");
        int freq = 330 + 220 * int(i);
        if (Run("sox -D -n -r 44100 -c 2 -b 16 -e signed-integer -t raw " + Quote(raw) + " synth " +
                std::to_string(seconds[i]) + " sine " + std::to_string(freq) + " sine " +
                std::to_string(freq + 7) + " gain -3") != 0)
            return {};
        std::vector<uint8_t> pcm = ReadAll(raw);
        pcm.resize((pcm.size() + 2351) / 2352 * 2352, 0);
        if (int(i) + 1 == pregap_track) disc += 150;
        image.file_start.push_back(int32_t(bin.size() / 2352));
        image.disc_start.push_back(disc);
        disc += int32_t(pcm.size() / 2352);
        bin.insert(bin.end(), pcm.begin(), pcm.end());
    }
    // Mode 1 sectors: the sync pattern, then bytes that are no sound.
    image.file_start.push_back(int32_t(bin.size() / 2352));
    image.disc_start.push_back(disc);
    uint32_t x = 12345;
    for (int s = 0; s < kDataSectors; ++s) {
        std::vector<uint8_t> sector(2352);
        for (auto& b : sector) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
        sector[0] = 0;
        for (int k = 1; k <= 10; ++k) sector[size_t(k)] = 0xFF;
        sector[11] = 0;
        bin.insert(bin.end(), sector.begin(), sector.end());
    }
    image.file_start.push_back(int32_t(bin.size() / 2352));
    image.bin = dir.File(name + ".bin");
    image.cue = dir.File(name + ".cue");
    std::ofstream(image.bin, std::ios::binary)
        .write(reinterpret_cast<const char*>(bin.data()), long(bin.size()));
    std::ofstream cue(image.cue);
    cue << "REM made by the tests\nFILE \"" << name << ".bin\" BINARY\n";
    for (size_t i = 0; i < seconds.size(); ++i) {
        cue << "  TRACK " << (i < 9 ? "0" : "") << i + 1 << " AUDIO\n";
        if (int(i) + 1 == pregap_track) cue << "    PREGAP 00:02:00\n";
        cue << "    INDEX 01 " << Msf(image.file_start[i]) << "\n";
    }
    cue << "  TRACK " << (seconds.size() < 9 ? "0" : "") << seconds.size() + 1 << " MODE1/2352\n"
        << "    INDEX 01 " << Msf(image.file_start[seconds.size()]) << "\n";
    image.bin_bytes = std::move(bin);
    return image;
}

}  // namespace testmedia
