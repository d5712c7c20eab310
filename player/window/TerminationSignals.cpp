/*
 * Routes termination signals through a self-pipe: the handler writes one byte, and a notifier on
 * the read end emits Terminate from the event loop.
 */
#include "player/window/TerminationSignals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace lyrabox {

namespace {
int g_write_fd = -1;

// Only async-signal-safe work here: one byte into the pipe.
void OnSignal(int) {
    // errno is saved and restored so the interrupted code never sees a value changed by write.
    const int saved = errno;
    const char byte = 1;
    if (g_write_fd >= 0) [[maybe_unused]]
        auto n = write(g_write_fd, &byte, 1);
    errno = saved;
}
}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    // The pipe is non-blocking, so the handler never blocks on a full pipe. If pipe2 fails, no
    // handlers are installed and Terminate never fires.
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_write_fd = fds_[1];
    notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        char buf[16];
        // Draining every byte folds signals that arrived together into one Terminate.
        while (read(fds_[0], buf, sizeof buf) > 0) {
        }
        emit Terminate();
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

TerminationSignals::~TerminationSignals() {
    // Default handlers are restored before the write end is forgotten and closed, so no handler
    // writes to a closed descriptor.
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
    g_write_fd = -1;
    notifier_.reset();
    for (int fd : fds_)
        if (fd >= 0) close(fd);
}

}  // namespace lyrabox
