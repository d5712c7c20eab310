// WMA files made at test time: sox writes noise, ffmpeg encodes it; the
// reference decode is ffmpeg's own 16-bit output.
#pragma once

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/TestMedia.hpp"

namespace wmamedia {

struct Encoding {
    const char* name;
    const char* codec;  // wmav1 or wmav2
    int rate;
    int channels;
    int kbps;
};

inline void PrintTo(const Encoding& e, std::ostream* os) { *os << e.name; }

inline bool HaveEncoders() { return testmedia::HaveTool("sox") && testmedia::HaveTool("ffmpeg"); }

// Noise reaches every bit; white and pink noise on the two channels catch a
// swapped or mixed pair.
inline bool MakeWma(const Encoding& e, double seconds, const std::string& path) {
    using testmedia::Quote;
    const std::string wav = path + ".src.wav";
    const bool ok = testmedia::Run("sox -D -n -r " + std::to_string(e.rate) + " -c " +
                                   std::to_string(e.channels) + " -b 16 " + Quote(wav) + " synth " +
                                   std::to_string(seconds) + " whitenoise gain -9") == 0 &&
                    testmedia::Run("ffmpeg -nostdin -v error -y -i " + Quote(wav) + " -c:a " + e.codec +
                                   " -b:a " + std::to_string(e.kbps) + "k " + Quote(path)) == 0;
    std::remove(wav.c_str());
    return ok;
}

// ffmpeg's decode of the file as interleaved 16-bit samples.
inline std::vector<int16_t> ReferenceDecode(const std::string& path) {
    const std::string pcm =
        testmedia::Capture("ffmpeg -nostdin -v quiet -i " + testmedia::Quote(path) + " -f s16le -");
    std::vector<int16_t> samples(pcm.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    return samples;
}

inline bool RunPython(const std::string& path, const std::string& script) {
    return testmedia::Run("/usr/bin/python3 -c " + testmedia::Quote("p = '''" + path + "'''\n" + script)) ==
           0;
}

inline bool HaveMutagen() { return testmedia::Run("/usr/bin/python3 -c 'import mutagen.asf'") == 0; }

}  // namespace wmamedia
