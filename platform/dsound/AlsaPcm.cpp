/*
 * Opens ALSA playback streams in a buffer's format and turns ALSA's negative errno results into
 * DirectSound ones. OpenPlayback tries the named PCM first and, only when it refuses the format
 * with -EINVAL, tries once more through the plug layer. RunWithin runs an open or probe on a
 * detached thread, and the caller waits at most a timeout. The worker and caller share an
 * OpenAttempt through a shared_ptr, so a stream opened after the caller gave up is closed when the
 * worker releases the last reference.
 */
#include "platform/dsound/AlsaPcm.hpp"

#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace dsound::alsa {

namespace {

void SilentHandler(const char*, int, const char*, int, const char*, ...) {}

snd_pcm_format_t SampleFormat(const WAVEFORMATEX& format) {
    // 8-bit PCM is unsigned, so it maps to U8; every other width is taken as signed 16-bit
    // little-endian.
    return format.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
}

int OpenExactly(const std::string& name, const WAVEFORMATEX& format, unsigned latency_us, PcmPtr* out) {
    snd_pcm_t* raw = nullptr;
    // Non-blocking, so a busy device fails at once with -EBUSY instead of waiting, and later
    // writes return -EAGAIN rather than block.
    int err = snd_pcm_open(&raw, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) return err;
    // Owned before set_params, so the early return below closes the stream.
    PcmPtr pcm(raw);
    // The 1 lets ALSA resample in software; latency_us sets the total buffering.
    err = snd_pcm_set_params(pcm.get(), SampleFormat(format), SND_PCM_ACCESS_RW_INTERLEAVED, format.nChannels,
                             format.nSamplesPerSec, 1, latency_us);
    if (err < 0) return err;
    *out = std::move(pcm);
    return 0;
}

}  // namespace

void QuietErrors() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(SilentHandler); });
}

int Probe(const std::string& name) {
    QuietErrors();
    snd_pcm_t* raw = nullptr;
    const int err = snd_pcm_open(&raw, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) return err;
    snd_pcm_close(raw);
    return 0;
}

int OpenPlayback(const std::string& name, const WAVEFORMATEX& format, unsigned latency_us, PcmPtr* out) {
    QuietErrors();
    const int err = OpenExactly(name, format, latency_us, out);
    // Only one retry: a name that already starts with "plug", or holds a quote that would end the
    // quoted name early, keeps its error. For example, "hw:0" failing with -EINVAL is retried as
    // "plug:'hw:0'".
    if (err != -EINVAL || name.rfind("plug", 0) == 0 || name.find('\'') != std::string::npos) return err;
    // The device refused the format; "plug:'name'" converts to one it takes.
    return OpenExactly("plug:'" + name + "'", format, latency_us, out);
}

namespace {

// The result of an open running on its own thread; shared with it so either
// side may be the last to let go.
struct OpenAttempt {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int err = -ETIMEDOUT;
    PcmPtr pcm;
};

int RunWithin(std::chrono::milliseconds timeout, std::function<int(PcmPtr*)> open, PcmPtr* out) {
    auto attempt = std::make_shared<OpenAttempt>();
    try {
        std::thread([attempt, open = std::move(open)] {
            PcmPtr pcm;
            const int err = open(&pcm);
            std::lock_guard lock(attempt->mutex);
            attempt->err = err;
            attempt->pcm = std::move(pcm);
            attempt->done = true;
            attempt->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // A thread that cannot be created reports -EAGAIN, which OpenResult maps to
        // DSERR_ALLOCATED.
        return -EAGAIN;
    }
    std::unique_lock lock(attempt->mutex);
    // On timeout out is left untouched and the worker keeps running.
    if (!attempt->finished.wait_for(lock, timeout, [&] { return attempt->done; })) return -ETIMEDOUT;
    // Probes pass a null out, and their attempt never holds a stream.
    if (out != nullptr) *out = std::move(attempt->pcm);
    return attempt->err;
}

}  // namespace

int OpenPlaybackWithin(std::chrono::milliseconds timeout, const std::string& name, const WAVEFORMATEX& format,
                       unsigned latency_us, PcmPtr* out) {
    return RunWithin(
        timeout,
        [name, format, latency_us](PcmPtr* pcm) { return OpenPlayback(name, format, latency_us, pcm); }, out);
}

int ProbeWithin(std::chrono::milliseconds timeout, const std::string& name) {
    return RunWithin(
        timeout, [name](PcmPtr*) { return Probe(name); }, nullptr);
}

// -ETIMEDOUT and every other unlisted error become DSERR_NODRIVER.
HRESULT OpenResult(int err) {
    switch (err) {
        case 0:
            return DS_OK;
        case -EBUSY:
        case -EAGAIN:
            return DSERR_ALLOCATED;
        case -ENOMEM:
            return DSERR_OUTOFMEMORY;
        default:
            return DSERR_NODRIVER;
    }
}

}  // namespace dsound::alsa
