// A D-Bus session bus of this process's own (dbus-daemon --session), for
// tests that put the window on a bus and drive it from outside. Without one,
// NoSessionBus points the process at an address nobody listens on, so a test
// never reaches the developer's own desktop.
#pragma once

#include <stdlib.h>

#include <string>

#include "AnnouncingDaemon.hpp"

class PrivateSessionBus {
public:
    // Starts the daemon and sets DBUS_SESSION_BUS_ADDRESS; false when it cannot.
    bool Start(std::string* why) {
        address_ = daemon_.Start([](int fd) {
            return std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                            "--print-address=" + std::to_string(fd)};
        });
        if (address_.empty()) {
            if (why) *why = "dbus-daemon did not start";
            return false;
        }
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        return true;
    }

    void Stop() { daemon_.Stop(); }

    const std::string& Address() const { return address_; }

    static void NoSessionBus() {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lyrabox-test-bus", 1);
    }

private:
    AnnouncingDaemon daemon_;
    std::string address_;
};
