// mellix play: plays a file in real time with a progress line; Ctrl-C stops.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "tools/mellix/Commands.hpp"
#include "tools/mellix/PlayerSession.hpp"

namespace tool {

namespace {

// Set by the handler and read by the play loop.
volatile sig_atomic_t interrupted = 0;

void OnSignal(int) { interrupted = 1; }

void CatchInterrupts() {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a blocked poll returns at once
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

// Minutes are not wrapped into hours: 125 gives 02:05, and 6000 gives 100:00.
std::string Clock(int seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d", seconds / 60, seconds % 60);
    return buf;
}

// The total is rounded to whole seconds, and the filled part is capped at the width: sec 30 of 120
// gives 30*30/120 = 7 hashes.
void DrawBar(int sec, int total_ms) {
    int total = (total_ms + 500) / 1000;
    constexpr int kWidth = 30;
    int filled = total > 0 ? std::min(kWidth, sec * kWidth / total) : 0;
    std::string bar(size_t(filled), '#');
    bar.append(size_t(kWidth - filled), '-');
    // The leading \r redraws the same terminal line each second.
    std::printf("\r  [%s] %s / %s ", bar.c_str(), Clock(sec).c_str(), Clock(total).c_str());
    std::fflush(stdout);
}

// A value of -1 means the option was not given; pan needs its own flag because 0 is a valid pan.
struct PlayOptions {
    std::string file, device;
    long volume = -1, pan = 0, start_ms = -1, stop_after_ms = -1;
    bool pan_given = false;
};

bool Parse(const Args& args, PlayOptions* o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i past the value it reads, so the outer loop does not see the value again as an
        // argument.
        auto value = [&](long lo, long hi, long* out) { return i + 1 < args.size() && ParseInt(args[++i], lo, hi, out); };
        if (a == "--device") {
            if (i + 1 >= args.size()) return false;
            o->device = args[++i];
        } else if (a == "--volume") {
            if (!value(0, 100, &o->volume)) return false;
        } else if (a == "--pan") {
            if (!value(-10000, 10000, &o->pan)) return false;
            o->pan_given = true;
        } else if (a == "--start-ms") {
            if (!value(0, INT32_MAX, &o->start_ms)) return false;
        } else if (a == "--stop-after-ms") {
            if (!value(0, INT32_MAX, &o->stop_after_ms)) return false;
        } else if (o->file.empty() && !a.empty() && a[0] != '-') {
            o->file = a;
        } else {
            return false;
        }
    }
    return !o->file.empty();
}

}  // namespace

int RunPlay(const Args& args) {
    PlayOptions o;
    if (!Parse(args, &o)) return kExitUsage;
    CatchInterrupts();

    PlayerSession session;
    if (!session.Create(o.device)) return kExitFailure;
    int32_t result = 0;
    session.player()->Init(&result);
    int status = OpenForFacts(session, o.file, &result);
    if (status >= 0) return status;
    if (result != 0) return kExitFailure;

    PlayerFacts facts = session.Facts();
    // On a terminal the bar is redrawn from Time events; otherwise one line is printed per tick
    // for a reading program.
    bool tty = ::isatty(STDOUT_FILENO);
    if (tty) {
        std::printf("%s\n  %d Hz, %d channel%s, %d bit/s, %s\n", o.file.c_str(), facts.samplerate, facts.channels,
                    facts.channels == 1 ? "" : "s", facts.bitrate, Clock((facts.duration_ms + 500) / 1000).c_str());
        session.on_time = [&](int sec) { DrawBar(sec, facts.duration_ms); };
    } else {
        session.on_tick = [&](int sec, int ms) {
            std::printf("time=%d position=%d\n", sec, ms);
            std::fflush(stdout);
        };
    }
    if (o.volume >= 0) {
        int32_t v = int32_t(o.volume);
        session.player()->put_SetVolume(&v);
    }
    if (o.pan_given) {
        int32_t p = int32_t(o.pan);
        session.player()->put_SetPan(&p);
    }
    session.player()->PlayFile(&result);
    if (o.start_ms >= 0) {
        // The seek result goes into r so a failed seek is judged on its own result.
        int32_t ms = int32_t(o.start_ms), r = 0;
        session.player()->ChangePosition(&ms, &r);
        if (r != 0) {
            // The player has reported why; playing from elsewhere is not what was asked.
            session.player()->StopPlay(&result);
            session.player()->DeInit(&result);
            return kExitFailure;
        }
    }
    // The stop-after timer counts wall-clock time from after the start and seek, not the position
    // in the file.
    auto start = std::chrono::steady_clock::now();
    auto elapsed_ms = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    };
    mellix::VARIANT_BOOL is_playing = mellix::VARIANT_FALSE;
    session.player()->get_IsPlaying(&is_playing);
    // Ends when the player stops playing, the done event arrives, a signal is caught or the
    // stop-after time passes; Pump returns early on a signal so the flag is seen at once.
    while (is_playing && !session.done && !interrupted) {
        if (o.stop_after_ms >= 0 && elapsed_ms() >= o.stop_after_ms) break;
        session.Pump(100);
        session.player()->get_IsPlaying(&is_playing);
    }
    if (tty) std::printf("\n");
    // StopPlay is skipped when playback already reached its end.
    if (!session.done) session.player()->StopPlay(&result);
    session.player()->DeInit(&result);
    // Both SIGINT and SIGTERM report 130.
    return interrupted ? kExitInterrupted : kExitOk;
}

}  // namespace tool
