/*
 * Gives the Ogg stream typed calls into the C run time and the Ogg Vorbis libraries, which are
 * loaded at run time. Each call looks up its export by name through the library caller and passes
 * pointers and handles as plain integers. Results the libraries declare as int are narrowed to 32
 * bits; long and 64-bit results pass through unchanged. Callers check Ready before any other call.
 */
#include "engine/decoders/OggVorbisLibraries.hpp"

namespace engine {

namespace {
// Results the libraries declare as int arrive with an undefined upper half.
int AsInt(intptr_t result) { return static_cast<int32_t>(result); }
}  // namespace

OggVorbisLibraries::OggVorbisLibraries(const OggLibraryNames& names) {
    // The && chain stops at the first library that fails to load, leaving ready_ false.
    const bool loaded = crt_.LoadDLL(names.crt) && ogg_.LoadDLL(names.ogg) && vorbis_.LoadDLL(names.vorbis) &&
                        vorbisfile_.LoadDLL(names.vorbisfile);
    if (!loaded) return;
    // The calling convention is set only once all four libraries are loaded.
    for (dll::clsDLL* lib : {&crt_, &ogg_, &vorbis_, &vorbisfile_}) lib->IsCDECL(true);
    ready_ = true;
}

OggVorbisLibraries::~OggVorbisLibraries() {
    // vorbisfile first: it uses the others.
    vorbisfile_.UnloadDLL();
    vorbis_.UnloadDLL();
    ogg_.UnloadDLL();
    crt_.UnloadDLL();
}

intptr_t OggVorbisLibraries::Fopen(const std::string& path, const char* mode) const {
    // The FILE pointer comes back as an integer; fopen gives 0 on failure.
    return crt_.CallFunc("fopen", path.c_str(), mode);
}

void OggVorbisLibraries::Fclose(intptr_t file) const { crt_.CallFunc("fclose", file); }

int OggVorbisLibraries::OvOpen(intptr_t file, VorbisFileState* state) const {
    // A null initial buffer of length 0: vorbisfile reads everything from the file itself.
    return AsInt(vorbisfile_.CallFunc("ov_open", file, state, nullptr, 0));
}

void OggVorbisLibraries::OvClear(VorbisFileState* state) const { vorbisfile_.CallFunc("ov_clear", state); }

const VorbisInfoRecord* OggVorbisLibraries::OvInfo(VorbisFileState* state, int link) const {
    return reinterpret_cast<const VorbisInfoRecord*>(vorbisfile_.CallFunc("ov_info", state, link));
}

long OggVorbisLibraries::OvStreams(VorbisFileState* state) const {
    return vorbisfile_.CallFunc("ov_streams", state);
}

int64_t OggVorbisLibraries::OvPcmTotal(VorbisFileState* state, int link) const {
    // No narrowing: ogg_int64_t results need the full width.
    return vorbisfile_.CallFunc("ov_pcm_total", state, link);
}

int64_t OggVorbisLibraries::OvPcmTell(VorbisFileState* state) const {
    return vorbisfile_.CallFunc("ov_pcm_tell", state);
}

long OggVorbisLibraries::OvBitrate(VorbisFileState* state, int link) const {
    return vorbisfile_.CallFunc("ov_bitrate", state, link);
}

long OggVorbisLibraries::OvReadFloat(VorbisFileState* state, float*** pcm, int frames, int* link) const {
    return vorbisfile_.CallFunc("ov_read_float", state, pcm, frames, link);
}

int OggVorbisLibraries::OvTimeSeek(VorbisFileState* state, double seconds) const {
    return AsInt(vorbisfile_.CallFunc("ov_time_seek", state, seconds));
}

const char* OggVorbisLibraries::Comment(VorbisFileState* state, const char* name) const {
    // A link of -1 asks for the current logical stream.
    intptr_t record = vorbisfile_.CallFunc("ov_comment", state, -1);
    if (record == 0) return nullptr;
    // Index 0 asks for the first value of the comment.
    return reinterpret_cast<const char*>(vorbis_.CallFunc("vorbis_comment_query", record, name, 0));
}

}  // namespace engine
