// Thin ownership and error conversion around ALSA's playback PCMs.
#pragma once

#include <alsa/asoundlib.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/dsound/DirectSound.hpp"

namespace dsound::alsa {

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmPtr = std::unique_ptr<snd_pcm_t, PcmCloser>;

// Keeps ALSA from printing its diagnostics: the layer reports through results.
void QuietErrors();

// Whether name opens for playback now (opened non-blocking and closed at once).
// Returns 0 or a negative errno.
int Probe(const std::string& name);

// Opens name for non-blocking playback in format with about latency_us of
// buffering. A device that cannot take the format itself is opened again
// through ALSA's plug layer, which converts rate, width and channels.
int OpenPlayback(const std::string& name, const WAVEFORMATEX& format, unsigned latency_us, PcmPtr* out);

// OpenPlayback and Probe that give up after timeout with -ETIMEDOUT: a sound
// server that takes the connection and never answers would otherwise hold
// the caller (the host's thread) forever. An attempt given up finishes, and
// closes what it opened, on a thread of its own.
int OpenPlaybackWithin(std::chrono::milliseconds timeout, const std::string& name, const WAVEFORMATEX& format,
                       unsigned latency_us, PcmPtr* out);
int ProbeWithin(std::chrono::milliseconds timeout, const std::string& name);

// The DirectSound result for a failed open.
HRESULT OpenResult(int err);

}  // namespace dsound::alsa
