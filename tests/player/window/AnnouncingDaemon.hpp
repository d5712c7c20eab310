// A helper process that tells on a pipe, in one line, how to reach it once it
// is ready (Xvfb's display number, dbus-daemon's address). Its output goes to
// /dev/null; it is stopped with SIGTERM when the owner is done.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

class AnnouncingDaemon {
public:
    AnnouncingDaemon() = default;
    AnnouncingDaemon(const AnnouncingDaemon&) = delete;
    AnnouncingDaemon& operator=(const AnnouncingDaemon&) = delete;
    ~AnnouncingDaemon() { Stop(); }

    // Runs the program that `command` gives for the pipe's write end and
    // returns its first line, or "" when it printed none within 15 s.
    std::string Start(const std::function<std::vector<std::string>(int fd)>& command) {
        int fds[2];
        if (pipe(fds) != 0) return {};
        // Built before the fork: the child of a threaded process only execs.
        std::vector<std::string> args = command(fds[1]);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ < 0) return {};
        if (pid_ == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        std::string text;
        pollfd p{fds[0], POLLIN, 0};
        while (text.find('\n') == std::string::npos && poll(&p, 1, 15000) > 0) {
            char buf[256];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<size_t>(n));
        }
        close(fds[0]);
        if (text.find('\n') == std::string::npos) {
            Stop();
            return {};
        }
        return text.substr(0, text.find('\n'));
    }

    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};
