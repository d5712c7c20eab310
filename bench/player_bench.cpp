// Benchmarks of the whole playback path, driven as a host drives the player:
//   decode    a 10-minute 16-bit stereo WAV through cPlayer -> SoundOut -> the
//             virtual device as fast as the engine keeps up: multiples of real time
//   realtime  60 s of real-time playback on the null device: CPU time and peak memory
//   ogg       a 10-minute Ogg Vorbis file decoded through cPlayer onto the virtual
//             device, against `oggdec -R -o /dev/null` on the same file, run after
//             run: the CPU (user + system) of each as a process of its own
//   wma       a 10-minute wmav2 file decoded through cPlayer onto the virtual
//             device, against `ffmpeg -v quiet -i FILE -f null -`, the same way
// usage: player_bench [decode|realtime|all|ogg|wma] [--seconds N] [--file F] [--runs N]
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

// Encodes a tone of `seconds` with oggenc at its default quality.
std::string MakeOgg(int seconds) {
    std::string wav = MakeWav(seconds);
    if (wav.empty()) return {};
    std::string path = wav.substr(0, wav.size() - 4) + ".ogg";
    int status = std::system(("oggenc -Q " + wav + " -o " + path).c_str());
    std::remove(wav.c_str());
    if (status != 0) return {};
    sync();
    return path;
}

// Encodes the same tone with ffmpeg's wmav2 at 128 kbit/s.
std::string MakeWma(int seconds) {
    std::string wav = MakeWav(seconds);
    if (wav.empty()) return {};
    std::string path = wav.substr(0, wav.size() - 4) + ".wma";
    int status = std::system(("ffmpeg -nostdin -v quiet -y -i " + wav + " -c:a wmav2 -b:a 128k " + path).c_str());
    std::remove(wav.c_str());
    if (status != 0) return {};
    sync();
    return path;
}

// The CPU seconds (user + system) of `body` run in a process of its own; -1
// when it fails.
double ChildCpu(const std::function<int()>& body) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) _exit(body());
    int status = 0;
    rusage u{};
    if (wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int Decode(const std::string& file, double seconds);

int OggAgainstOggdec(const std::string& file, int runs) {
    std::vector<double> player, oggdec;
    for (int i = 0; i < runs; ++i) {
        double reference = ChildCpu([&] {
            execlp("oggdec", "oggdec", "-Q", "-R", "-o", "/dev/null", file.c_str(), static_cast<char*>(nullptr));
            return 127;
        });
        double ours = ChildCpu([&] {
            if (!std::freopen("/dev/null", "w", stdout)) return 1;
            return Decode(file, 0);
        });
        if (reference < 0 || ours < 0) {
            std::fprintf(stderr, "player_bench: a run failed (oggdec %.3f, player %.3f)\n", reference, ours);
            return 1;
        }
        oggdec.push_back(reference);
        player.push_back(ours);
        std::printf("ogg run %d: oggdec %.3f s CPU, player %.3f s CPU\n", i + 1, reference, ours);
    }
    std::sort(oggdec.begin(), oggdec.end());
    std::sort(player.begin(), player.end());
    const double median_oggdec = oggdec[oggdec.size() / 2], median_player = player[player.size() / 2];
    std::printf("ogg: best oggdec %.3f s, best player %.3f s: ratio %.3f (medians %.3f / %.3f: %.3f)\n",
                oggdec.front(), player.front(), player.front() / oggdec.front(), median_player, median_oggdec,
                median_player / median_oggdec);
    return 0;
}

int WmaAgainstFfmpeg(const std::string& file, int runs) {
    std::vector<double> player, ffmpeg;
    for (int i = 0; i < runs; ++i) {
        double reference = ChildCpu([&] {
            execlp("ffmpeg", "ffmpeg", "-nostdin", "-v", "quiet", "-i", file.c_str(), "-f", "null", "-",
                   static_cast<char*>(nullptr));
            return 127;
        });
        double ours = ChildCpu([&] {
            if (!std::freopen("/dev/null", "w", stdout)) return 1;
            return Decode(file, 0);
        });
        if (reference < 0 || ours < 0) {
            std::fprintf(stderr, "player_bench: a run failed (ffmpeg %.3f, player %.3f)\n", reference, ours);
            return 1;
        }
        ffmpeg.push_back(reference);
        player.push_back(ours);
        std::printf("wma run %d: ffmpeg %.3f s CPU, player %.3f s CPU\n", i + 1, reference, ours);
    }
    std::sort(ffmpeg.begin(), ffmpeg.end());
    std::sort(player.begin(), player.end());
    const double median_ffmpeg = ffmpeg[ffmpeg.size() / 2], median_player = player[player.size() / 2];
    std::printf("wma: best ffmpeg %.3f s, best player %.3f s: ratio %.3f (medians %.3f / %.3f: %.3f)\n",
                ffmpeg.front(), player.front(), player.front() / ffmpeg.front(), median_player, median_ffmpeg,
                median_player / median_ffmpeg);
    return 0;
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
    int decode_seconds = 600, realtime_seconds = 60, runs = 5;
    std::string file;
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--seconds") decode_seconds = realtime_seconds = std::atoi(argv[i + 1]);
        else if (a == "--file") file = argv[i + 1];
        else if (a == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    }
    std::string made;
    if (mode == "ogg") {
        if (file.empty()) file = made = MakeOgg(decode_seconds);
        if (file.empty()) {
            std::fprintf(stderr, "player_bench: sox or oggenc could not make the test file\n");
            return 1;
        }
        int status = OggAgainstOggdec(file, runs);
        if (!made.empty()) std::remove(made.c_str());
        return status;
    }
    if (mode == "wma") {
        if (file.empty()) file = made = MakeWma(decode_seconds);
        if (file.empty()) {
            std::fprintf(stderr, "player_bench: sox or ffmpeg could not make the test file\n");
            return 1;
        }
        int status = WmaAgainstFfmpeg(file, runs);
        if (!made.empty()) std::remove(made.c_str());
        return status;
    }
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
