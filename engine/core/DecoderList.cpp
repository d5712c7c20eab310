// The decoders a player registers, in their order: APE, CDA, MP3, OGG, WAV,
// WMA. Each kind that exists is created here once per registration; the
// player's registry holds them, so they live as long as the player.
#include "engine/cd/StreamCDA.hpp"
#include "engine/core/modMonoStream.hpp"
#include "engine/decoders/StreamAPE.hpp"
#include "engine/decoders/StreamMP3.hpp"
#include "engine/decoders/StreamOGG.hpp"
#include "engine/decoders/StreamWAV.hpp"
#include "engine/decoders/StreamWMA.hpp"
#include "platform/com/ComObject.hpp"

namespace engine {

void RegisterDecoders(DecoderRegistry& registry) {
    registry.RegisterStream(com::Make<StreamAPE>().get());
    registry.RegisterStream(com::Make<StreamCDA>().get());
    registry.RegisterStream(com::Make<StreamMP3>().get());
    registry.RegisterStream(com::Make<StreamOGG>().get());
    registry.RegisterStream(com::Make<StreamWAV>().get());
    registry.RegisterStream(com::Make<StreamWMA>().get());
}

}  // namespace engine
