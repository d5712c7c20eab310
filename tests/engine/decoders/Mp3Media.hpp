// MP3 test media made at test time: sox makes the sound, lame encodes it,
// mpg123 is the reference decoder and mutagen writes the tags.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TestMedia.hpp"

namespace mp3media {

using testmedia::Quote;
using testmedia::Run;

inline bool HaveEncoders() {
    return testmedia::HaveTool("sox") && testmedia::HaveTool("lame") && testmedia::HaveTool("mpg123");
}

// A tone sweep with a second tone on top, so that every frame differs.
inline bool MakeWav(const std::string& path, int rate, int channels, double seconds) {
    return Run("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 " +
               Quote(path) + " synth " + std::to_string(seconds) + " sine 200-5000 sine 660 vol 0.5") == 0;
}

// Encodes `wav` with lame and the given options ("-b 128", "-V 2 -m m", ...).
inline bool Encode(const std::string& wav, const std::string& mp3, const std::string& options) {
    return Run("lame --quiet " + options + " " + Quote(wav) + " " + Quote(mp3)) == 0;
}

// A short MP3 of `seconds`: made once per call.
inline bool MakeMp3(const std::string& dir, const std::string& name, const std::string& options,
                    int rate = 44100, int channels = 2, double seconds = 1.0) {
    std::string wav = dir + "/" + name + ".wav";
    return MakeWav(wav, rate, channels, seconds) && Encode(wav, dir + "/" + name, options);
}

// The reference decode: 16-bit host-order samples as `mpg123 -s` writes them,
// every sample of every frame (no gapless trimming), which is what the codec
// layer decodes.
inline std::vector<uint8_t> ReferenceDecode(const std::string& mp3) {
    std::string pcm = testmedia::Capture("mpg123 -q -s --no-gapless " + Quote(mp3) + " 2>/dev/null");
    return std::vector<uint8_t>(pcm.begin(), pcm.end());
}

// Runs a Python script with the system's interpreter (where python3-mutagen
// lives); `p` holds the path of the file it works on.
inline bool RunPython(const std::string& path, const std::string& script) {
    std::string command = "/usr/bin/python3 -c " + Quote("p = '''" + path + "'''\n" + script);
    return Run(command) == 0;
}

inline bool HaveMutagen() { return Run("/usr/bin/python3 -c 'import mutagen'") == 0; }

}  // namespace mp3media
