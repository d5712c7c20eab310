// Benchmarks of the animated GIF control's inner machine on a 500 x 100 banner
// of 64 frames: Lyrabox's own banner, or with --pattern ffmpeg's moving test
// pattern (every frame whole, the hardest case for the decoder), or the file given:
//   load      loading every frame into the strip, side by side with Qt's QMovie
//             reading every frame of the same file (median of the runs)
//   animate   the banner animating on message-loop timers, each frame drawn
//             into a 500 x 100 target: CPU time as a share of one core
// usage: anigif_bench [load|animate|all] [--runs N] [--seconds N] [--pattern | --file F]
#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QMovie>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/msgloop/MessageLoop.hpp"
#include "player/anigif/AniGif.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::vector<uint8_t> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> MakeBanner() {
    fs::path file = fs::temp_directory_path() / ("anigif_bench_" + std::to_string(::getpid()) + ".gif");
    std::string cmd =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=500x100:rate=20 -frames:v 64 -loop 0 '" +
        file.string() + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    std::vector<uint8_t> bytes = ReadAll(file);
    fs::remove(file);
    return bytes;
}

struct Target {
    std::unique_ptr<gdi::Bitmap> bitmap;
    gdi::DC dc;
    Target(int w, int h) {
        gdi::BITMAPINFOHEADER hd;
        hd.biWidth = w;
        hd.biHeight = -h;
        hd.biBitCount = 32;
        bitmap = gdi::CreateDIBSection(hd, nullptr);
        dc.SelectObject(bitmap.get());
    }
};

int BenchLoad(const std::vector<uint8_t>& bytes, int runs) {
    // CPU time of the loading thread, so that other work on a busy machine
    // does not count; wall time beside it.
    std::vector<double> ours, qt, ours_wall, qt_wall;
    int frames = 0, qt_frames = 0;
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        double c0 = ThreadCpuMs();
        {
            anigif::AniGif gif;
            gif.SetHost({true, nullptr, nullptr, nullptr});
            gif.SetDelayAnimation(0);
            frames = gif.LoadFromBytes(bytes);
        }
        auto t1 = Clock::now();
        double c1 = ThreadCpuMs();
        {
            QBuffer buffer(&data);
            buffer.open(QIODevice::ReadOnly);
            QMovie movie(&buffer, "gif");
            // An endless loop would wrap back to frame 0, so stop after the last frame.
            qt_frames = 0;
            const int count = movie.frameCount();
            while (qt_frames < count && movie.jumpToNextFrame()) {
                if (movie.currentImage().isNull()) break;
                ++qt_frames;
            }
        }
        auto t2 = Clock::now();
        double c2 = ThreadCpuMs();
        ours.push_back(c1 - c0);
        qt.push_back(c2 - c1);
        ours_wall.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        qt_wall.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    double a = Median(ours), b = Median(qt);
    std::printf(
        "load: %zu bytes, %d frames: control %.2f ms CPU (%.2f ms wall), QMovie %.2f ms CPU (%.2f ms wall, "
        "%d frames), ratio %.2f (median of %d)\n",
        bytes.size(), frames, a, Median(ours_wall), b, Median(qt_wall), qt_frames, a / b, runs);
    return frames > 0 && a <= b ? 0 : 1;
}

int BenchAnimate(const std::vector<uint8_t>& bytes, int seconds) {
    anigif::MsgLoopTimerHost timers;
    anigif::AniGif gif;
    Target target(500, 100);
    long paints = 0;
    gif.SetHost({true, &timers,
                 [&] {
                     gdi::FillSolid(target.dc, 0, 0, 500, 100, 0xD4D0C8);
                     gif.Paint(target.dc);
                     ++paints;
                 },
                 nullptr});
    gif.Resize(500, 100);
    if (gif.LoadFromBytes(bytes) == 0) return 1;
    double cpu0 = CpuSeconds();
    auto end = Clock::now() + std::chrono::seconds(seconds);
    auto t0 = Clock::now();
    while (Clock::now() < end) {
        msgloop::WaitMessage(100);
        msgloop::PumpMessages();
    }
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    double cpu = CpuSeconds() - cpu0;
    double share = 100.0 * cpu / wall;
    std::printf("animate: %ld frames drawn in %.1f s (%.1f per second): %.3f s CPU = %.3f %% of one core\n",
                paints, wall, paints / wall, cpu, share);
    return share < 0.5 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::string what = "all", file = MELLIX_SOURCE_DIR "/player/window/resources/banner.gif";
    bool pattern = false;
    int runs = 20, seconds = 10;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--seconds" && i + 1 < argc) {
            seconds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--file" && i + 1 < argc) {
            file = argv[++i];
        } else if (a == "--pattern") {
            pattern = true;
        } else {
            what = a;
        }
    }
    std::vector<uint8_t> bytes = pattern ? MakeBanner() : ReadAll(file);
    if (bytes.empty()) {
        std::fprintf(stderr, "anigif_bench: no banner (ffmpeg missing, or --file unreadable)\n");
        return 2;
    }
    int rc = 0;
    if (what == "load" || what == "all") rc |= BenchLoad(bytes, runs);
    if (what == "animate" || what == "all") rc |= BenchAnimate(bytes, seconds);
    return rc;
}
