// The C run time and the Ogg Vorbis libraries, loaded at run time by their
// sonames and called through the library caller: typed forms of the few
// vorbisfile calls the Ogg stream makes. Nothing here links against the
// libraries, so a machine without them still runs the engine; only Ogg files
// are then refused.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dll/clsDLL.hpp"

namespace engine {

struct OggLibraryNames {
    std::string crt = "libc.so.6";
    std::string ogg = "libogg.so.0";
    std::string vorbis = "libvorbis.so.0";
    std::string vorbisfile = "libvorbisfile.so.3";
};

// vorbis_info as libvorbis declares it: a stable public record.
struct VorbisInfoRecord {
    int version;
    int channels;
    long rate;
    long bitrate_upper;
    long bitrate_nominal;
    long bitrate_lower;
    long bitrate_window;
    void* codec_setup;
};

// vorbisfile's error codes that the stream tells apart.
constexpr long kOvHole = -3;

// vorbisfile keeps its per-file state (OggVorbis_File, 944 bytes on x86-64)
// in memory its caller provides; this is comfortably more than it needs.
constexpr size_t kVorbisFileStateBytes = 4096;
struct alignas(16) VorbisFileState {
    unsigned char bytes[kVorbisFileStateBytes];
};

class OggVorbisLibraries {
public:
    // Loads the C run time, ogg, vorbis and vorbisfile in that order and
    // stops at the first that fails.
    explicit OggVorbisLibraries(const OggLibraryNames& names = {});
    ~OggVorbisLibraries();
    OggVorbisLibraries(const OggVorbisLibraries&) = delete;
    OggVorbisLibraries& operator=(const OggVorbisLibraries&) = delete;

    bool Ready() const { return ready_; }

    // Every call below throws dll::ExportMissing when a library lacks the export.
    intptr_t Fopen(const std::string& path, const char* mode) const;
    void Fclose(intptr_t file) const;
    int OvOpen(intptr_t file, VorbisFileState* state) const;
    void OvClear(VorbisFileState* state) const;
    const VorbisInfoRecord* OvInfo(VorbisFileState* state, int link) const;
    long OvStreams(VorbisFileState* state) const;
    int64_t OvPcmTotal(VorbisFileState* state, int link) const;
    int64_t OvPcmTell(VorbisFileState* state) const;
    long OvBitrate(VorbisFileState* state, int link) const;
    // Up to `frames` decoded samples per channel, one float array per
    // channel in *pcm (valid until the next call); *link receives the
    // logical stream they came from.
    long OvReadFloat(VorbisFileState* state, float*** pcm, int frames, int* link) const;
    int OvTimeSeek(VorbisFileState* state, double seconds) const;
    // The first value of a comment (names compare without regard to case) of
    // the current logical stream; nullptr when there is none.
    const char* Comment(VorbisFileState* state, const char* name) const;

private:
    dll::clsDLL crt_, ogg_, vorbis_, vorbisfile_;
    bool ready_ = false;
};

}  // namespace engine
