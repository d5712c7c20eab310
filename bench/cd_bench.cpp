// CD audio against WAV: a 70-minute track of a CD image played through
// cPlayer onto the virtual device, as fast as the engine keeps up, against
// the same PCM played from a WAV file. Each play is a process of its own,
// measured by /usr/bin/time (user + system CPU); the two alternate run after
// run and the median of each is compared.
//   cd_bench [--minutes N] [--runs N] [--repeat N] [--dir D]
//   cd_bench play NAME [--cd-image CUE] [--repeat N]   N plays in one process, for /usr/bin/time
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "mellix/events.h"
#include "mellix/mellix.h"

namespace {

using namespace mellix;

// OnDone only sets done, which Play clears before each PlayFile and waits on; OnError just prints
// and does not set done, so an error ends a play only if the player also raises OnDone.
struct Sink : PlayerEvents {
    bool done = false;
    void OnDone() override { done = true; }
    void OnError(int32_t n, const char* text) override { std::fprintf(stderr, "error %d: %s\n", n, text); }
};

// Plays the file `repeat` times in one process so that start-up is shared. Each pass drains the
// virtual device's captured audio into a throwaway buffer. Returns 1 if the player cannot be
// created, the image is refused or the file does not open, and 0 after all passes.
int Play(const std::string& name, const std::string& cue, int repeat) {
    _cPlayer* player = nullptr;
    _cPlayerHost* host = nullptr;
    if (FAILED(CoCreateInstance(CLSID_cPlayer, nullptr, CLSCTX_INPROC_SERVER, _cPlayer::iid,
                                reinterpret_cast<void**>(&player))))
        return 1;
    player->QueryInterface(_cPlayerHost::iid, reinterpret_cast<void**>(&host));
    Sink sink;
    sink.Advise(player);
    int32_t r = 0;
    // The image has to be mounted before OpenFile, because the CD track is named as a path under
    // the cue sheet; a nonzero r means the drive was not added.
    if (!cue.empty()) {
        BSTR path = BstrFromUtf8(cue.c_str());
        host->AddImageDrive(path, &r);
        SysFreeString(path);
        if (r != 0) return 1;
    }
    BSTR id = BstrFromUtf8("virtual"), file = BstrFromUtf8(name.c_str());
    host->SetDevice(id);
    player->Init(&r);
    // 64 KiB scratch for TakeCaptured; what lands in it is never read, since draining is all that
    // matters.
    std::vector<char> chunk(1 << 16);
    int32_t fd = -1;
    host->get_MessageFd(&fd);
    host->put_VirtualFreeRun(VARIANT_TRUE);
    for (int k = 0; k < repeat; ++k) {
        int32_t opened = -1;
        player->OpenFile(file, &opened);
        if (opened != 0) return 1;
        // Cleared on each pass, or the OnDone of the previous pass would end this loop at once.
        sink.done = false;
        player->PlayFile(&r);
        while (!sink.done) {
            int32_t n = 0, taken = 0;
            // When the pump reports no messages, the loop sleeps on the message fd for up to 5 ms
            // instead of spinning, so idle waiting costs little CPU.
            host->PumpMessages(&n);
            // Takes captured audio until a call returns nothing, so the virtual device never holds
            // a backlog.
            do host->TakeCaptured(reinterpret_cast<intptr_t>(chunk.data()), int32_t(chunk.size()), &taken);
            while (taken > 0);
            if (n == 0) {
                pollfd p{fd, POLLIN, 0};
                ::poll(&p, 1, 5);
            }
        }
    }
    SysFreeString(id);
    SysFreeString(file);
    // Free run is turned off before DeInit, and the host interface is released before the player.
    host->put_VirtualFreeRun(VARIANT_FALSE);
    player->DeInit(&r);
    sink.Unadvise();
    host->Release();
    player->Release();
    return 0;
}

// One BIN of a single audio track, its sheet, and a WAV of the same PCM.
bool Make(const std::string& dir, int minutes, std::string* cue, std::string* wav) {
    // CD audio is 75 sectors a second of 2352 bytes each (44100 Hz x 2 channels x 2 bytes / 75).
    // For 70 minutes that is 315000 sectors and 740880000 bytes, and uint32_t holds it for up to
    // about 405 minutes.
    const uint32_t sectors = uint32_t(minutes) * 60 * 75, bytes = sectors * 2352;
    // One second of 16-bit stereo PCM at 44100 Hz: 44100 x 4 = 176400 bytes.
    std::vector<uint8_t> second(176400);
    uint32_t x = 1;
    for (size_t i = 0; i < second.size(); i += 2) {
        // A linear congruential step. From x = 1 it gives 1015568748; the top 16 bits are 15496,
        // and dividing by 4 stores the sample 3874. Samples run from 0 to 16383.
        x = x * 1664525u + 1013904223u;
        int16_t v = int16_t(int32_t(x >> 16) / 4);
        std::memcpy(&second[i], &v, 2);
    }
    *cue = dir + "/bench.cue";
    *wav = dir + "/bench.wav";
    // The BIN and the WAV are written from the same buffer, so they hold identical PCM.
    std::ofstream bin(dir + "/bench.bin", std::ios::binary), out(*wav, std::ios::binary);
    // Writes v little-endian in n bytes, and only into the WAV.
    auto le = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out.put(char(v >> (8 * i)));
    };
    // A 44-byte header: RIFF size 36 + data, a 16-byte fmt chunk, PCM (1), 2 channels, 44100 Hz,
    // 176400 bytes a second, 4-byte blocks, 16 bits, then the data size.
    out.write("RIFF", 4), le(36 + bytes, 4), out.write("WAVEfmt ", 8), le(16, 4), le(1, 2), le(2, 2),
        le(44100, 4);
    le(176400, 4), le(4, 2), le(16, 2), out.write("data", 4), le(bytes, 4);
    for (int s = 0; s < minutes * 60; ++s) {
        second[0] = uint8_t(s);  // no two seconds alike
        bin.write(reinterpret_cast<char*>(second.data()), long(second.size()));
        out.write(reinterpret_cast<char*>(second.data()), long(second.size()));
    }
    // The sheet names bench.bin without a folder, so it must stay beside the BIN.
    std::ofstream(*cue) << "FILE \"bench.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    return bin.good() && out.good();
}

// The three figures /usr/bin/time writes for %U %S %e.
struct Cpu {
    double user = 0, system = 0, wall = 0;
    double total() const { return user + system; }
};

// Runs this program again in play mode under /usr/bin/time, which writes its figures into a
// temporary file. mkstemp makes that name unique, and the descriptor is closed because time opens
// the file by name. The call fails if the child exits nonzero or the three numbers cannot be read.
bool Measure(const std::string& self, const std::string& args, Cpu* cpu) {
    char log[] = "/tmp/cd-bench-time-XXXXXX";
    int fd = ::mkstemp(log);
    if (fd < 0) return false;
    ::close(fd);
    std::string cmd = "/usr/bin/time -f '%U %S %e' -o " + std::string(log) + " " + self + " play " + args;
    int status = std::system(cmd.c_str());
    std::ifstream in(log);
    bool ok = status == 0 && (in >> cpu->user >> cpu->system >> cpu->wall);
    std::remove(log);
    return ok;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // With an even count the two middle values are averaged, so {2, 4, 6, 8} gives 5; an empty
    // list gives 0.
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Child mode used by Measure. Its options are read as name/value pairs from the third argument
    // on.
    if (!args.empty() && args[0] == "play") {
        std::string name = args.size() > 1 ? args[1] : "", cue;
        int repeat = 1;
        for (size_t i = 2; i + 1 < args.size(); i += 2) {
            if (args[i] == "--cd-image")
                cue = args[i + 1];
            else if (args[i] == "--repeat")
                repeat = std::max(1, std::atoi(args[i + 1].c_str()));
        }
        return Play(name, cue, repeat);
    }
    int minutes = 70, runs = 3, repeat = 4;
    std::string dir = "/tmp";
    // Options are read as name/value pairs. An unknown name is skipped together with its value,
    // and a trailing lone word is ignored.
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--minutes")
            minutes = std::atoi(args[i + 1].c_str());
        else if (args[i] == "--runs")
            runs = std::atoi(args[i + 1].c_str());
        else if (args[i] == "--dir")
            dir = args[i + 1];
    }
    if (::access("/usr/bin/time", X_OK) != 0) {
        std::fprintf(stderr, "cd_bench: /usr/bin/time is needed (Debian package time)\n");
        return 1;
    }
    std::string folder = dir + "/cd-bench-XXXXXX";
    if (!::mkdtemp(folder.data())) return 1;
    std::string cue, wav;
    std::printf("making a %d-minute image and WAV in %s\n", minutes, folder.c_str());
    if (!Make(folder, minutes, &cue, &wav)) return 1;
    char self[4096] = {};
    // The zeroed buffer and the length cap of 4095 keep the path terminated, since readlink does
    // not add a terminator.
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;

    std::vector<double> cd_cpu, wav_cpu;
    for (int r = 0; r < runs; ++r) {
        Cpu cd, w;
        // Alternate which goes first, so neither always meets a warmer cache.
        bool cd_first = r % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            // On even runs k = 0 is the CD play, and on odd runs it is the WAV. The CD track is
            // named under the sheet, for example /tmp/cd-bench-ab12/bench.cue/Track01.cda.
            bool is_cd = (k == 0) == cd_first;
            std::string times = " --repeat " + std::to_string(repeat);
            bool ok = is_cd ? Measure(self, cue + "/Track01.cda --cd-image " + cue + times, &cd)
                            : Measure(self, wav + times, &w);
            if (!ok) {
                std::fprintf(stderr, "cd_bench: a %s play failed\n", is_cd ? "CD" : "WAV");
                return 1;
            }
        }
        std::printf(
            "run %d: CD track %.2f s CPU (%.2f user, %.2f system, %.2f wall); WAV %.2f s CPU (%.2f user, "
            "%.2f system, %.2f wall)\n",
            r + 1, cd.total(), cd.user, cd.system, cd.wall, w.total(), w.user, w.system, w.wall);
        cd_cpu.push_back(cd.total());
        wav_cpu.push_back(w.total());
    }
    double c = Median(cd_cpu), w = Median(wav_cpu);
    // The ratio is CD over WAV, and it is printed as 0 when the WAV median is 0.
    std::printf("median CPU: CD track %.2f s, WAV %.2f s, ratio %.3f (goal: at most 1.1)\n", c, w,
                w > 0 ? c / w : 0);
    std::system(("rm -rf '" + folder + "'").c_str());
    return 0;
}
