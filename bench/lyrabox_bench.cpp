// Lyrabox under a private X server (Xvfb): time from start to the main
// window being mapped, CPU use while idle, and CPU use while playing an MP3
// on the null device.
//     lyrabox_bench [--runs N] [--seconds S]
// The playing figure comes from a child of this program that runs the same
// window code as the program (the null device chosen through the window's
// test hook), since the program itself has no command line to open a file.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PrivateXServer.hpp"
#include "player/window/MessageBox.hpp"
#include "player/window/OpenDialog.hpp"
#include "player/window/PlayerEvents.hpp"
#include "player/window/frmMain.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::string Program() { return MELLIX_BINARY_DIR "/bin/lyrabox"; }

// Runs argv[0] by its path (execv does no PATH search). The child exits with 127 if exec fails.
// The parent gets the pid, or -1 if fork failed.
pid_t Spawn(const std::vector<std::string>& argv) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Sends SIGTERM and then reaps the child, so no zombie stays behind between runs.
void End(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// CPU seconds (user + system) a process has used so far.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in parentheses may itself hold spaces or ')', so splitting starts after the
    // last ')'. The first field after it is field 3 (state).
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    // Counting from 3 makes utime field 14 and stime field 15, both in clock ticks; for example
    // 250 ticks at 100 per second gives 2.5 s. An unreadable file gives 0.
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoull(f);
        if (i == 15) stime = std::stoull(f);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The CPU gained over the sleep, divided by the measured wall time; 100 means one core kept busy.
// For example 0.3 s over 10 s gives 3 %.
double CpuPercent(pid_t pid, int seconds) {
    const double before = CpuSeconds(pid);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    return 100.0 * (CpuSeconds(pid) - before) / wall;
}

// Watches the root window for the first top-level window being mapped.
class MapWatcher {
public:
    // Asks the root window for SubstructureNotify, so that maps of top-level windows are reported
    // on this connection. The watcher must exist before Spawn, or an early map would be missed. If
    // the connection fails, Ok returns false.
    explicit MapWatcher(const std::string& display) {
        c_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c_);
    }
    ~MapWatcher() { xcb_disconnect(c_); }
    bool Ok() const { return !xcb_connection_has_error(c_); }

    // Waits for a MapNotify of a normal (not override-redirect) window
    // titled "Lyrabox".
    bool WaitForMap(int timeout_ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (Clock::now() < deadline) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
                xcb_window_t window = 0;
                // Masking with 0x7f drops the flag bit of events sent through SendEvent.
                // Override-redirect windows such as menus and tooltips are skipped.
                if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                    !reinterpret_cast<xcb_map_notify_event_t*>(e)->override_redirect)
                    window = reinterpret_cast<xcb_map_notify_event_t*>(e)->window;
                // The event is freed before Title, which makes its own round trip to the server.
                free(e);
                if (window && Title(window) == "Lyrabox") return true;
            }
            pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
            poll(&p, 1, 5);
        }
        return false;
    }

private:
    std::string Title(xcb_window_t window) {
        // Reads WM_NAME of any type, up to 256 32-bit units, and compares the raw bytes with
        // "Lyrabox".
        xcb_get_property_cookie_t cookie =
            xcb_get_property(c_, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c_, cookie, nullptr);
        if (!reply) return {};
        std::string title(static_cast<const char*>(xcb_get_property_value(reply)),
                          size_t(xcb_get_property_value_length(reply)));
        free(reply);
        return title;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
};

// Child mode. The real main window runs on the null device through the test hook, message boxes
// are printed to stderr, and the open dialog's chooser returns the file without showing anything.
// The chooser is set before DoOpen, so the open finds it. SIGTERM from End quits the event loop.
int Play(int argc, char** argv, const QString& file) {
    QApplication app(argc, argv);
    lyrabox::SetMsgBoxHandler(
        [](const lyrabox::MsgBoxCall& c) { std::fprintf(stderr, "message: %s\n", qPrintable(c.text)); });
    lyrabox::frmMain::SetDeviceForTests(QStringLiteral("null"));
    lyrabox::frmMain window;
    window.show();
    lyrabox::OpenDialog::SetChooser([file](lyrabox::OpenDialog& d) {
        d.FileName = file;
        return true;
    });
    QObject::connect(window.Events(), &lyrabox::PlayerEvents::Play,
                     [] { std::fprintf(stderr, "playing\n"); });
    window.DoOpen();
    QObject::connect(&app, &QApplication::aboutToQuit, [&] { window.close(); });
    signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    return app.exec();
}

// Output is discarded; true only on exit status 0.
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--play")
        return Play(argc, argv, QString::fromLocal8Bit(argv[2]));
    int runs = 10, seconds = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--seconds") seconds = std::max(1, std::atoi(argv[i + 1]));
    }
    if (access(Program().c_str(), X_OK) != 0) {
        std::fprintf(stderr, "%s has not been built\n", Program().c_str());
        return 1;
    }
    // DISPLAY and the xcb platform are set after the server starts, so both the spawned program
    // and each MapWatcher use the private server.
    PrivateXServer server;
    std::string why;
    if (!server.Start(&why)) {
        std::fprintf(stderr, "no X server: %s\n", why.c_str());
        return 1;
    }
    setenv("DISPLAY", server.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    // 1. Start to window shown.
    std::vector<double> ms;
    // Each run starts a fresh watcher before the spawn and times from before fork to the MapNotify
    // of the "Lyrabox" window. A miss within 10 s stops the whole benchmark.
    for (int i = 0; i < runs; ++i) {
        MapWatcher watcher(server.Display());
        if (!watcher.Ok()) return 1;
        const auto t0 = Clock::now();
        const pid_t pid = Spawn({Program()});
        const bool shown = watcher.WaitForMap(10000);
        const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        End(pid);
        if (!shown) {
            std::fprintf(stderr, "the window did not appear\n");
            return 1;
        }
        ms.push_back(elapsed);
        std::printf("  run %d: %.1f ms\n", i + 1, elapsed);
    }
    // After sorting, ms[size / 2] is the upper middle value: with 10 runs it is the sixth
    // smallest.
    std::sort(ms.begin(), ms.end());
    std::printf("start to window shown: median %.1f ms, min %.1f ms, max %.1f ms (%d runs)\n",
                ms[ms.size() / 2], ms.front(), ms.back(), runs);

    // 2. Idle: the program with nothing open.
    {
        MapWatcher watcher(server.Display());
        const pid_t pid = Spawn({Program()});
        watcher.WaitForMap(10000);
        // A second of settling after the map, so start-up work is not counted as idle CPU.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::printf("idle CPU: %.2f %% of one core over %d s\n", CpuPercent(pid, seconds), seconds);
        End(pid);
    }

    // 3. Playing a 128 kbit/s MP3 on the null device.
    char folder[] = "/tmp/lyrabox-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string wav = std::string(folder) + "/tone.wav", mp3 = std::string(folder) + "/tone.mp3";
    // The tone lasts seconds + 20, so it outlasts the 2 s settle plus the measuring window.
    if (!Shell("sox -n -r 44100 -c 2 -b 16 " + wav + " synth " + std::to_string(seconds + 20) +
               " sine 440 vol 0.3") ||
        !Shell("lame --quiet -b 128 --cbr " + wav + " " + mp3)) {
        std::fprintf(stderr, "sox and lame are needed for the playing figure\n");
    } else {
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        // readlink does not terminate its result; on failure the path becomes empty.
        self[n > 0 ? n : 0] = '\0';
        MapWatcher watcher(server.Display());
        // The child is this same program in --play mode, so its own CPU is what gets measured.
        const pid_t pid = Spawn({self, "--play", mp3});
        watcher.WaitForMap(10000);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        std::printf("playing an MP3 (null device): %.2f %% of one core over %d s\n", CpuPercent(pid, seconds),
                    seconds);
        End(pid);
    }
    Shell(std::string("rm -rf ") + folder);
    return 0;
}
