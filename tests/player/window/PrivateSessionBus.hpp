// A D-Bus session bus of this process's own (dbus-daemon --session), for
// tests that put the window on a bus and drive it from outside. Without one,
// NoSessionBus points the process at an address nobody listens on, so a test
// never reaches the developer's own desktop.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

class PrivateSessionBus {
public:
    PrivateSessionBus() = default;
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
    ~PrivateSessionBus() { Stop(); }

    // Starts the daemon and sets DBUS_SESSION_BUS_ADDRESS; false when it cannot.
    bool Start(std::string* why) {
        int fds[2];
        if (pipe(fds) != 0) return Fail(why, "no pipe");
        pid_ = fork();
        if (pid_ < 0) return Fail(why, "no fork");
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = "--print-address=" + std::to_string(fds[1]);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", fd.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string address;
        pollfd p{fds[0], POLLIN, 0};
        while (address.find('\n') == std::string::npos && poll(&p, 1, 15000) > 0) {
            char buf[256];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            address.append(buf, static_cast<size_t>(n));
        }
        close(fds[0]);
        if (address.find('\n') == std::string::npos) {
            Stop();
            return Fail(why, "dbus-daemon did not start");
        }
        address_ = address.substr(0, address.find('\n'));
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        return true;
    }

    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    const std::string& Address() const { return address_; }

    static void NoSessionBus() {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lyrabox-test-bus", 1);
    }

private:
    static bool Fail(std::string* why, const char* text) {
        if (why) *why = text;
        return false;
    }

    pid_t pid_ = -1;
    std::string address_;
};
