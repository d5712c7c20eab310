// Benchmarks of the whole playback path, driven as a host drives the player:
//   decode    a 10-minute 16-bit stereo WAV through cPlayer -> SoundOut -> the
//             virtual device as fast as the engine keeps up: multiples of real time
//   realtime  60 s of real-time playback on the null device: CPU time and peak memory
// usage: player_bench [decode|realtime|all] [--seconds N] [--file F]
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mellix/events.h"
#include "mellix/mellix.h"

namespace {

using namespace mellix;
using Clock = std::chrono::steady_clock;

struct Sink : PlayerEvents {
    bool done = false;
    void OnDone() override { done = true; }
    void OnError(int32_t n, const char* text) override { std::fprintf(stderr, "error %d: %s\n", n, text); }
};

struct Player {
    _cPlayer* player = nullptr;
    _cPlayerHost* host = nullptr;
    Sink sink;

    bool Start(const char* device, const std::string& file) {
        if (FAILED(CoCreateInstance(CLSID_cPlayer, nullptr, CLSCTX_INPROC_SERVER, _cPlayer::iid,
                                    reinterpret_cast<void**>(&player))))
            return false;
        player->QueryInterface(_cPlayerHost::iid, reinterpret_cast<void**>(&host));
        sink.Advise(player);
        BSTR id = BstrFromUtf8(device), name = BstrFromUtf8(file.c_str());
        host->SetDevice(id);
        int32_t r = 0, opened = -1;
        player->Init(&r);
        player->OpenFile(name, &opened);
        SysFreeString(id);
        SysFreeString(name);
        if (opened != 0) return false;
        player->PlayFile(&r);
        return true;
    }
    ~Player() {
        int32_t r;
        if (player) {
            player->StopPlay(&r);
            player->DeInit(&r);
            sink.Unadvise();
        }
        if (host) host->Release();
        if (player) player->Release();
    }
};

// The scheduler's own count for all threads: exact, where rusage samples ticks.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

long PeakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

std::string MakeWav(int seconds) {
    std::string path = "/tmp/mellix-bench-" + std::to_string(getpid()) + "-" + std::to_string(seconds) + ".wav";
    std::string cmd = "sox -n -r 44100 -c 2 -b 16 " + path + " synth " + std::to_string(seconds) +
                      " sine 220 sine 330 vol 0.5 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return {};
    // Flush the new file now, so the disk's work is not counted as the player's.
    sync();
    return path;
}

int Decode(const std::string& file, double seconds) {
    Player p;
    if (!p.Start("virtual", file)) return 1;
    std::vector<char> sink(1 << 20);
    long long bytes = 0;
    auto t0 = Clock::now();
    p.host->put_VirtualFreeRun(VARIANT_TRUE);
    while (!p.sink.done) {
        int32_t n = 0;
        p.host->PumpMessages(&n);
        int32_t taken = 0;
        do {
            p.host->TakeCaptured(reinterpret_cast<intptr_t>(sink.data()), int32_t(sink.size()), &taken);
            bytes += taken;
        } while (taken > 0);
    }
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("decode: %.0f s of audio in %.3f s wall = %.0fx real time (%lld bytes played)\n", seconds, wall,
                seconds / wall, bytes);
    return 0;
}

int Realtime(const std::string& file, int seconds) {
    double start_cpu = CpuSeconds();
    Player p;
    if (!p.Start("null", file)) return 1;
    // Loading the library and opening the device are paid once; playback is what runs for minutes.
    double cpu0 = CpuSeconds();
    int32_t fd = -1;
    p.host->get_MessageFd(&fd);
    auto end = Clock::now() + std::chrono::seconds(seconds);
    while (!p.sink.done && Clock::now() < end) {
        pollfd pfd{fd, POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        poll(&pfd, 1, int(std::max<long long>(left, 1)));
        int32_t n = 0;
        p.host->PumpMessages(&n);
    }
    std::printf("realtime: %d s of playback on the null device: %.3f s CPU (start-up before it %.3f s), "
                "peak memory %.1f MB\n",
                seconds, CpuSeconds() - cpu0, cpu0 - start_cpu, PeakKb() / 1024.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "all";
    int decode_seconds = 600, realtime_seconds = 60;
    std::string file;
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--seconds") decode_seconds = realtime_seconds = std::atoi(argv[i + 1]);
        else if (a == "--file") file = argv[i + 1];
    }
    std::string made;
    int longest = mode == "decode" ? decode_seconds : mode == "realtime" ? realtime_seconds : std::max(decode_seconds, realtime_seconds);
    if (file.empty()) file = made = MakeWav(longest + 1);
    if (file.empty()) {
        std::fprintf(stderr, "player_bench: sox could not make the test file\n");
        return 1;
    }
    int status = 0;
    if (mode == "decode" || mode == "all") status |= Decode(file, decode_seconds + 1);
    if (mode == "realtime" || mode == "all") status |= Realtime(file, realtime_seconds);
    if (!made.empty()) std::remove(made.c_str());
    return status;
}
