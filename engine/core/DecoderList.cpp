// The decoders a player registers, in their order: APE, CDA, MP3, OGG, WAV,
// WMA. Each kind that exists is created here once per registration.
#include "engine/cd/StreamCDA.hpp"
#include "engine/core/modMonoStream.hpp"
#include "engine/decoders/StreamMP3.hpp"
#include "engine/decoders/StreamOGG.hpp"
#include "engine/decoders/StreamWAV.hpp"
#include "platform/com/ComObject.hpp"

namespace engine {

void RegisterDecoders() {
    com::ModuleLock::LibraryOwned owned;  // the registry lives as long as the library
    RegisterStream(com::Make<StreamCDA>().get());
    RegisterStream(com::Make<StreamMP3>().get());
    RegisterStream(com::Make<StreamOGG>().get());
    RegisterStream(com::Make<StreamWAV>().get());
}

}  // namespace engine
