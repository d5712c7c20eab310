// An X server of this process's own (Xvfb on a display number it picks
// itself), for tests and benchmarks that start the real program.
#pragma once

#include <string>

#include "AnnouncingDaemon.hpp"

class PrivateXServer {
public:
    // Starts Xvfb with one 1024x768 true-colour screen; false when it cannot.
    bool Start(std::string* why) {
        // Xvfb writes its display number and a newline once it accepts clients.
        const std::string number = daemon_.Start([](int fd) {
            return std::vector<std::string>{"Xvfb",      "-displayfd", std::to_string(fd),
                                            "-screen",   "0",          "1024x768x24",
                                            "-nolisten", "tcp",        "-noreset"};
        });
        if (number.empty()) {
            if (why) *why = "Xvfb did not start";
            return false;
        }
        display_ = ":" + number;
        return true;
    }

    void Stop() { daemon_.Stop(); }

    const std::string& Display() const { return display_; }

private:
    AnnouncingDaemon daemon_;
    std::string display_;
};
