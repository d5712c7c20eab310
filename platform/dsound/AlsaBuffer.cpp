#include "platform/dsound/AlsaBuffer.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <utility>
#include <vector>

namespace dsound {

namespace {

// Enough to ride out scheduling hiccups on a busy machine, short enough that
// volume changes are heard promptly and the writes stay well behind the half
// of the ring the engine refills (it does so 500 ms after a half starts).
constexpr unsigned kLatencyUs = 300000;
constexpr snd_pcm_uframes_t kChunkFrames = 4096;
// Waits are bounded so a device that stops answering cannot hold a stop up for
// long, and are well below the latency so the device never runs dry meanwhile.
constexpr int kWaitMs = 100;
constexpr int kDrainPollMs = 10;
constexpr int kResumeTries = 100;
// A sound server answers an open or a stop in milliseconds; one that takes
// longer than these has stopped answering.
constexpr std::chrono::milliseconds kOpenTimeout{3000};
constexpr std::chrono::milliseconds kStopTimeout{2000};
constexpr uint64_t kLooping = std::numeric_limits<uint64_t>::max();

// Frames a stream can take beyond real time (5% and half a second) before
// the feeder holds back.
constexpr uint64_t kPaceNumerator = 21;
constexpr uint64_t kPaceDenominator = 20;

uint64_t FramesIn(std::chrono::steady_clock::duration elapsed, uint32_t rate) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    return us <= 0 ? 0
                   : static_cast<uint64_t>(us) / 1000000 * rate +
                         static_cast<uint64_t>(us) % 1000000 * rate / 1000000;
}

// Frames written but not yet heard. Before the stream starts that is all of
// them; some plugins (pulse) cannot tell the delay until then.
int Delay(snd_pcm_t* pcm, uint64_t written, snd_pcm_sframes_t* delay) {
    if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED) {
        *delay = static_cast<snd_pcm_sframes_t>(written);
        return 0;
    }
    return snd_pcm_delay(pcm, delay);
}

}  // namespace

AlsaBuffer::FeedRun::FeedRun() : wake_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

AlsaBuffer::FeedRun::~FeedRun() {
    if (wake_fd >= 0) close(wake_fd);
}

void AlsaBuffer::FeedRun::Wake() const {
    if (wake_fd < 0) return;  // the feeder still wakes within kWaitMs
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wake_fd, &one, sizeof one);
}

bool AlsaBuffer::FeedRun::WaitDone(std::chrono::milliseconds timeout) {
    std::unique_lock lock(done_mutex);
    return done_cv.wait_for(lock, timeout, [this] { return done; });
}

void AlsaBuffer::FeedRun::MarkDone() {
    std::lock_guard lock(done_mutex);
    done = true;
    done_cv.notify_all();
}

AlsaBuffer::AlsaBuffer(const DSBUFFERDESC& desc, std::string pcm_name)
    : RingBuffer(desc), pcm_name_(std::move(pcm_name)) {}

AlsaBuffer::~AlsaBuffer() {
    // Shutdown has run; a feeder left to finish alone was detached.
    if (feeder_.joinable()) feeder_.detach();
}

void AlsaBuffer::Shutdown() {
    std::lock_guard control(control_);
    StopFeeder();
}

HRESULT AlsaBuffer::Play(uint32_t flags) {
    std::lock_guard control(control_);
    {
        std::lock_guard lock(mutex_);
        looping_ = (flags & DSBPLAY_LOOPING) != 0;
        if (playing_) return DS_OK;  // the feeder sees the new looping flag
    }
    return StartFeeder();
}

HRESULT AlsaBuffer::Stop() {
    std::lock_guard control(control_);
    StopFeeder();
    return DS_OK;
}

HRESULT AlsaBuffer::SetCurrentPosition(uint32_t offset) {
    if (offset >= Bytes()) return DSERR_INVALIDPARAM;
    std::lock_guard control(control_);
    bool was_playing;
    {
        std::lock_guard lock(mutex_);
        was_playing = playing_;
    }
    // What the device holds was taken from the old position: drop it and start again.
    StopFeeder();
    {
        std::lock_guard lock(mutex_);
        cursor_ = write_ = offset / Block();
    }
    return was_playing ? StartFeeder() : DS_OK;
}

HRESULT AlsaBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) {
    std::lock_guard lock(mutex_);
    if (lost_) return DSERR_BUFFERLOST;
    if (play != nullptr) *play = static_cast<uint32_t>(cursor_ * Block());
    if (write != nullptr) *write = static_cast<uint32_t>(write_ * Block());
    return DS_OK;
}

bool AlsaBuffer::IsPlaying() {
    std::lock_guard lock(mutex_);
    return playing_;
}

HRESULT AlsaBuffer::StartFeeder() {
    StopFeeder();  // collects a single pass that ended by itself
    bool lost;
    {
        std::lock_guard lock(mutex_);
        lost = lost_;
    }
    if (!pcm_ || lost) {
        // First play, or the device went away: (re)open it.
        pcm_.reset();
        const int err = alsa::OpenPlaybackWithin(kOpenTimeout, pcm_name_, Format(), kLatencyUs, &pcm_);
        if (err < 0) {
            const HRESULT result = alsa::OpenResult(err);
            if (result == DSERR_ALLOCATED) return result;
            std::lock_guard lock(mutex_);
            lost_ = true;
            return DSERR_BUFFERLOST;
        }
    }
    auto run = std::make_shared<FeedRun>();
    run->pcm = std::move(pcm_);
    {
        std::lock_guard lock(mutex_);
        lost_ = false;
        playing_ = true;
    }
    try {
        feeder_ = std::thread([self = shared_from_this(), run] {
            self->Feed(*run);
            run->MarkDone();
        });
    } catch (...) {
        pcm_ = std::move(run->pcm);
        std::lock_guard lock(mutex_);
        playing_ = false;
        return DSERR_GENERIC;
    }
    run_ = std::move(run);
    return DS_OK;
}

void AlsaBuffer::StopFeeder() {
    if (run_) {
        run_->quit = true;
        run_->Wake();
        if (run_->WaitDone(kStopTimeout)) {
            feeder_.join();
            bool lost;
            {
                std::lock_guard lock(mutex_);
                lost = lost_;
            }
            // A stream that failed is not used again; the next Play opens a new one.
            if (!lost) pcm_ = std::move(run_->pcm);
        } else {
            // Stuck inside the device: let it finish alone, and call the device lost.
            feeder_.detach();
            std::lock_guard lock(mutex_);
            run_->abandoned = true;
            lost_ = true;
        }
        run_.reset();
    }
    std::lock_guard lock(mutex_);
    playing_ = false;
}

bool AlsaBuffer::Heard(const FeedRun& run, uint64_t heard_from, uint64_t heard_to, uint64_t written_to,
                       uint64_t* end) {
    std::vector<int32_t> ids;
    bool finished = false;
    {
        std::lock_guard lock(mutex_);
        if (run.abandoned) return false;  // the buffer has moved on without this run
        if (looping_) {
            *end = kLooping;
        } else if (*end == kLooping) {
            // A single pass ends where the ring ends after what is heard now.
            *end = (heard_from / Frames() + 1) * Frames();
        }
        heard_to = std::min(heard_to, *end);
        MarkersPassedLocked(heard_from, heard_to, &ids);
        cursor_ = heard_to % Frames();
        write_ = written_to % Frames();
        if (heard_to >= *end) {
            finished = true;
            playing_ = false;
            cursor_ = write_ = 0;
        }
    }
    Signal(ids);
    return finished;
}

bool AlsaBuffer::Recover(const FeedRun& run, int err) {
    snd_pcm_t* pcm = run.pcm.get();
    if (err == -ESTRPIPE) {
        // Suspended: wait (bounded) for the device to resume, else start it afresh.
        for (int i = 0; i < kResumeTries && !run.quit; ++i) {
            err = snd_pcm_resume(pcm);
            if (err != -EAGAIN) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (err == 0) return true;
        return snd_pcm_prepare(pcm) >= 0;
    }
    if (err == -EPIPE) return snd_pcm_prepare(pcm) >= 0;
    return err == -EINTR || err == -EAGAIN;
}

void AlsaBuffer::WaitForRoom(const FeedRun& run, int idle_ms) {
    snd_pcm_t* pcm = run.pcm.get();
    const int count = std::max(snd_pcm_poll_descriptors_count(pcm), 0);
    std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
    const int filled = snd_pcm_poll_descriptors(pcm, fds.data(), static_cast<unsigned>(count));
    pollfd& wake = fds[static_cast<size_t>(count)];
    wake = {run.wake_fd, POLLIN, 0};
    if (idle_ms >= 0 || filled <= 0) {
        // Nothing to write for now: only a stop can cut the wait short.
        poll(&wake, 1, idle_ms >= 0 ? idle_ms : kWaitMs);
    } else {
        poll(fds.data(), fds.size(), kWaitMs);
        unsigned short revents = 0;
        snd_pcm_poll_descriptors_revents(pcm, fds.data(), static_cast<unsigned>(filled), &revents);
        // An error condition keeps the descriptors ready; the next call on the
        // stream reports it, so pause briefly rather than spin.
        if (revents & (POLLERR | POLLNVAL | POLLHUP)) poll(&wake, 1, kDrainPollMs);
    }
    if (wake.revents & POLLIN) {
        uint64_t value;
        [[maybe_unused]] const ssize_t n = read(run.wake_fd, &value, sizeof value);
    }
}

void AlsaBuffer::Feed(FeedRun& run) {
    snd_pcm_t* pcm = run.pcm.get();
    uint64_t base;  // unwrapped ring frame this run started from
    {
        std::lock_guard lock(mutex_);
        base = cursor_;
    }
    uint64_t written = 0;  // frames given to the device since base
    uint64_t heard = 0;    // of which the device has played
    uint64_t end = kLooping;
    uint64_t fed = 0;  // frames written in this run, underruns included
    const auto run_start = std::chrono::steady_clock::now();
    const uint32_t rate = Format().nSamplesPerSec;
    std::vector<uint8_t> scratch(kChunkFrames * Block());
    FeedEnd how = snd_pcm_prepare(pcm) < 0 ? FeedEnd::kLost : FeedEnd::kRunning;
    // An underrun or suspend a write met: plugins built on ALSA's I/O plugin
    // layer (pulse among them) report a suspend only there, never on avail.
    int write_fault = 0;

    while (how == FeedEnd::kRunning) {
        if (run.quit) {
            how = FeedEnd::kStopped;
            break;
        }
        snd_pcm_sframes_t delay = 0;
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
        int err = avail < 0 ? static_cast<int>(avail) : Delay(pcm, written, &delay);
        if (write_fault != 0) err = std::exchange(write_fault, 0);
        if (err == -EPIPE || err == -ESTRPIPE) {
            // The device ran dry (or slept): all that was written has been heard.
            if (Heard(run, base + heard, base + written, base + written, &end)) {
                how = FeedEnd::kFinished;
            } else if (!Recover(run, err)) {
                how = FeedEnd::kLost;
            }
            base += written;
            written = heard = 0;
            continue;
        }
        if (err < 0) {
            how = FeedEnd::kLost;
            break;
        }
        const uint64_t queued =
            std::min<uint64_t>(written, static_cast<uint64_t>(std::max<snd_pcm_sframes_t>(delay, 0)));
        const uint64_t heard_now = std::max(heard, written - queued);
        if (Heard(run, base + heard, base + heard_now, base + written, &end)) {
            how = FeedEnd::kFinished;
            break;
        }
        heard = heard_now;

        // A PCM without a clock of its own (a file, ALSA's null) takes all it
        // is given at once; hold such a stream to about real time instead of racing.
        const uint64_t due =
            FramesIn(std::chrono::steady_clock::now() - run_start, rate) * kPaceNumerator / kPaceDenominator +
            rate / 2;
        uint64_t room = static_cast<uint64_t>(std::max<snd_pcm_sframes_t>(avail, 0));
        room = std::min(room, due - std::min(due, fed));
        if (end != kLooping) room = std::min(room, end - std::min(end, base + written));
        while (room > 0) {
            const uint64_t chunk = std::min<uint64_t>(room, kChunkFrames);
            {
                std::lock_guard lock(mutex_);
                RenderLocked(base + written, chunk, scratch.data());
            }
            const snd_pcm_sframes_t n = snd_pcm_writei(pcm, scratch.data(), chunk);
            if (n < 0) {
                // An underrun or suspend is recovered at the top of the loop.
                if (n == -EPIPE || n == -ESTRPIPE)
                    write_fault = static_cast<int>(n);
                else if (n != -EAGAIN && n != -EINTR)
                    how = FeedEnd::kLost;
                break;
            }
            written += static_cast<uint64_t>(n);
            fed += static_cast<uint64_t>(n);
            room -= static_cast<uint64_t>(n);
        }
        if (how != FeedEnd::kRunning) break;
        if (write_fault != 0) continue;

        const bool draining = end != kLooping && base + written >= end;
        // Everything the device would take is written: start it if that did not
        // (a short single pass never fills it; some plugins never count it full).
        if (written > 0 && snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm);
        // Up with the pace: sleep until a whole chunk is due rather than wake
        // for a few frames at a time. A device with a clock stays far behind
        // the pace and waits on its own descriptors instead.
        const int ahead_ms =
            fed + kChunkFrames > due ? static_cast<int>((fed + kChunkFrames - due) * 1000 / rate) + 1 : -1;
        WaitForRoom(run, draining ? kDrainPollMs : std::min(ahead_ms, kWaitMs));
    }

    switch (how) {
        case FeedEnd::kStopped: {
            // Paused: the cursor stays at what was heard; what the device still holds is dropped.
            snd_pcm_sframes_t delay = 0;
            if (Delay(pcm, written, &delay) == 0) {
                const uint64_t queued =
                    std::min<uint64_t>(written, static_cast<uint64_t>(std::max<snd_pcm_sframes_t>(delay, 0)));
                Heard(run, base + heard, base + std::max(heard, written - queued), base + written, &end);
            }
            snd_pcm_drop(pcm);
            std::lock_guard lock(mutex_);
            if (!run.abandoned) write_ = cursor_;
            break;
        }
        case FeedEnd::kFinished:
            snd_pcm_drop(pcm);
            break;
        case FeedEnd::kLost: {
            // Closed here, where a close that takes long holds nobody up.
            run.pcm.reset();
            std::lock_guard lock(mutex_);
            if (run.abandoned) break;
            lost_ = true;
            playing_ = false;
            break;
        }
        case FeedEnd::kRunning:
            break;
    }
}

}  // namespace dsound
