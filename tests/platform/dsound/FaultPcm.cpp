// An ALSA playback PCM for tests (`type mxfault`) that plays at the wall
// clock and reports faults on demand: an underrun (-EPIPE from the pointer)
// or a suspend (the stream goes to SUSPENDED, as on system sleep), the two
// conditions a real card reports that the feeder must recover from. Running
// dry on its own is also reported as an underrun. The test process drives it
// through the functions at the end, found with dlsym.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>

namespace {

std::atomic<int> g_inject{0};  // 1 underrun, 2 suspend, on the next pointer call
std::atomic<int> g_underruns{0}, g_suspends{0}, g_resumes{0}, g_prepares{0};

struct FaultPcm {
    snd_pcm_ioplug_t io{};
    std::chrono::steady_clock::time_point started{};
    bool running = false;
    snd_pcm_uframes_t appl_at_prepare = 0;
};

FaultPcm* Of(snd_pcm_ioplug_t* io) { return static_cast<FaultPcm*>(io->private_data); }

// Frames the application has written since the last prepare.
snd_pcm_uframes_t Written(const FaultPcm* p) { return p->io.appl_ptr - p->appl_at_prepare; }

int Start(snd_pcm_ioplug_t* io) {
    Of(io)->started = std::chrono::steady_clock::now();
    Of(io)->running = true;
    return 0;
}

int Stop(snd_pcm_ioplug_t* io) {
    Of(io)->running = false;
    return 0;
}

int Prepare(snd_pcm_ioplug_t* io) {
    ++g_prepares;
    Of(io)->running = false;
    Of(io)->appl_at_prepare = io->appl_ptr;
    return 0;
}

snd_pcm_sframes_t Pointer(snd_pcm_ioplug_t* io) {
    FaultPcm* p = Of(io);
    if (!p->running) return 0;
    const int fault = g_inject.exchange(0);
    if (fault == 1) {
        ++g_underruns;
        return -EPIPE;
    }
    if (fault == 2) {
        ++g_suspends;
        snd_pcm_ioplug_set_state(io, SND_PCM_STATE_SUSPENDED);
        p->running = false;
        return 0;
    }
    const auto elapsed = std::chrono::steady_clock::now() - p->started;
    const auto due = static_cast<snd_pcm_uframes_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * io->rate / 1000000);
    const snd_pcm_uframes_t written = Written(p);
    if (due > written) {  // ran dry
        ++g_underruns;
        return -EPIPE;
    }
    return static_cast<snd_pcm_sframes_t>(due % io->buffer_size);
}

snd_pcm_sframes_t Transfer(snd_pcm_ioplug_t*, const snd_pcm_channel_area_t*, snd_pcm_uframes_t,
                           snd_pcm_uframes_t size) {
    return static_cast<snd_pcm_sframes_t>(size);
}

int Resume(snd_pcm_ioplug_t* io) {
    ++g_resumes;
    // Back to where a resumed card is: prepared, started by the next write.
    Of(io)->appl_at_prepare = io->appl_ptr;
    snd_pcm_ioplug_set_state(io, SND_PCM_STATE_PREPARED);
    return 0;
}

int PollRevents(snd_pcm_ioplug_t* io, struct pollfd*, unsigned int, unsigned short* revents) {
    uint64_t ticks;
    [[maybe_unused]] ssize_t n = read(io->poll_fd, &ticks, sizeof ticks);
    *revents = POLLOUT;
    return 0;
}

int Close(snd_pcm_ioplug_t* io) {
    close(io->poll_fd);
    delete Of(io);
    return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
    snd_pcm_ioplug_callback_t c{};
    c.start = Start;
    c.stop = Stop;
    c.pointer = Pointer;
    c.transfer = Transfer;
    c.prepare = Prepare;
    c.resume = Resume;
    c.poll_revents = PollRevents;
    c.close = Close;
    return c;
}();

}  // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(mxfault) {
    (void)root;
    (void)conf;
    if (stream != SND_PCM_STREAM_PLAYBACK) return -EINVAL;
    auto* p = new FaultPcm;
    p->io.version = SND_PCM_IOPLUG_VERSION;
    p->io.name = "mellix test fault PCM";
    p->io.callback = &kCallbacks;
    p->io.private_data = p;
    // Wakes the feeder every 5 ms, as a card's period interrupts would.
    p->io.poll_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    const itimerspec every{{0, 5000000}, {0, 5000000}};
    timerfd_settime(p->io.poll_fd, 0, &every, nullptr);
    p->io.poll_events = POLLIN;
    int err = snd_pcm_ioplug_create(&p->io, name, stream, mode);
    if (err < 0) {
        close(p->io.poll_fd);
        delete p;
        return err;
    }
    static const unsigned int kAccess[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned int kFormats[] = {SND_PCM_FORMAT_U8, SND_PCM_FORMAT_S16_LE};
    snd_pcm_ioplug_set_param_list(&p->io, SND_PCM_IOPLUG_HW_ACCESS, 1, kAccess);
    snd_pcm_ioplug_set_param_list(&p->io, SND_PCM_IOPLUG_HW_FORMAT, 2, kFormats);
    snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 8);
    snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_RATE, 8000, 192000);
    snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 256, 1 << 20);
    snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024);
    *pcmp = p->io.pcm;
    return 0;
}
SND_PCM_PLUGIN_SYMBOL(mxfault)

// 1: the next pointer reading reports an underrun; 2: the stream is suspended.
__attribute__((visibility("default"))) void mxfault_inject(int fault) { g_inject = fault; }

__attribute__((visibility("default"))) void mxfault_counts(int* underruns, int* suspends, int* resumes,
                                                           int* prepares) {
    *underruns = g_underruns;
    *suspends = g_suspends;
    *resumes = g_resumes;
    *prepares = g_prepares;
}

}  // extern "C"
