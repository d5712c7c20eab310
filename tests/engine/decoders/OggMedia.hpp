// Ogg Vorbis test media made at test time: sox makes the sound, oggenc
// encodes it, oggdec is the reference decoder, vorbiscomment and mutagen
// write the comments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TestMedia.hpp"

namespace oggmedia {

using testmedia::Quote;
using testmedia::Run;

inline bool HaveTools() {
    return testmedia::HaveTool("sox") && testmedia::HaveTool("oggenc") && testmedia::HaveTool("oggdec");
}

// A tone sweep with a second tone on top, so that every packet differs.
inline bool MakeWav(const std::string& path, int rate, int channels, double seconds) {
    return Run("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 " +
               Quote(path) + " synth " + std::to_string(seconds) + " sine 200-5000 sine 660 vol 0.5") == 0;
}

// Encodes a fresh tone of `seconds` with oggenc and the given options ("-q 3", "-q -1 --downmix", ...).
inline bool MakeOgg(const std::string& path, const std::string& options, int rate = 44100, int channels = 2,
                    double seconds = 1.0) {
    const std::string wav = path + ".wav";
    return MakeWav(wav, rate, channels, seconds) &&
           Run("oggenc -Q " + options + " " + Quote(wav) + " -o " + Quote(path)) == 0 &&
           Run("rm -f " + Quote(wav)) == 0;
}

// The reference decode: 16-bit signed little-endian samples of every link,
// as `oggdec -R -b 16 -e 0 -s 1` writes them.
inline std::vector<int16_t> ReferenceDecode(const std::string& ogg) {
    const std::string raw = ogg + ".raw";
    if (Run("oggdec -Q -R -b 16 -e 0 -s 1 -o " + Quote(raw) + " " + Quote(ogg)) != 0) return {};
    const std::vector<uint8_t> bytes = testmedia::ReadAll(raw);
    Run("rm -f " + Quote(raw));
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return samples;
}

// Runs a Python script with the system's interpreter (where python3-mutagen
// lives); `p` holds the path of the file it works on.
inline bool RunPython(const std::string& path, const std::string& script) {
    return Run("/usr/bin/python3 -c " + Quote("p = '''" + path + "'''\n" + script)) == 0;
}

inline bool HaveMutagen() { return Run("/usr/bin/python3 -c 'import mutagen'") == 0; }

// Python that edits an Ogg file in place: `d` holds its bytes, `mend(d)`
// recomputes every page's checksum and `save(d)` writes it back.
inline const char* kPagePython = R"PY(
import struct
d = bytearray(open(p, 'rb').read())
def crc(data):
    c = 0
    for b in data:
        c ^= b << 24
        for _ in range(8):
            c = ((c << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if c & 0x80000000 else (c << 1) & 0xFFFFFFFF
    return c
def pages(d):
    at = d.find(b'OggS')
    while 0 <= at and at + 27 <= len(d):
        segs = d[at + 26]
        size = 27 + segs + sum(d[at + 27:at + 27 + segs])
        yield at, size
        at = d.find(b'OggS', at + size)
def mend(d):
    for at, size in pages(d):
        d[at + 22:at + 26] = b'\0\0\0\0'
        d[at + 22:at + 26] = struct.pack('<I', crc(bytes(d[at:at + size])))
def save(d):
    open(p, 'wb').write(d)
)PY";

// Sets the granule position of the last page: the file then claims to run
// FRAMES samples per channel.
inline const char* kSetLastGranule = R"PY(
last = list(pages(d))[-1][0]
d[last + 6:last + 14] = struct.pack('<q', FRAMES)
mend(d); save(d)
)PY";

}  // namespace oggmedia
