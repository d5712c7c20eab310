// One cPlayer for a command: created through the class registry, its events
// collected, its message queue pumped from this program's loop.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "mellix/events.h"
#include "mellix/mellix.h"

namespace tool {

struct PlayerFacts {
    int channels = 0;
    int samplerate = 0;
    int bitrate = 0;
    int duration_ms = 0;
};

class PlayerSession : public mellix::PlayerEvents {
public:
    ~PlayerSession() override;

    // Creates the player, advises the events and selects the device.
    bool Create(const std::string& device);
    mellix::_cPlayer* player() const { return player_; }
    mellix::_cPlayerHost* host() const { return host_; }

    PlayerFacts Facts();
    // Waits up to timeout_ms (-1: forever) for engine work and dispatches it.
    // Returns false when interrupted by a signal.
    bool Pump(int timeout_ms);
    void Close();

    // Event record and hooks.
    bool done = false;
    bool stopped = false;
    int last_time = -1;
    int last_position = 0;
    int errors = 0;  // error events raised so far
    std::vector<std::pair<std::string, std::string>> tags;
    std::function<void(int sec)> on_time;
    // Called once per tick with its Time and, when reported, its position.
    std::function<void(int sec, int ms)> on_tick;

    void OnTime(int32_t sec) override;
    void OnPosition(int32_t ms) override;
    void OnDone() override { done = true; }
    void OnStoped() override { stopped = true; }
    void OnError(int32_t number, const char* text) override;
    void OnTags(const char* name, const char* value) override { tags.emplace_back(name, value); }

private:
    mellix::_cPlayer* player_ = nullptr;
    mellix::_cPlayerHost* host_ = nullptr;
};

// Exit statuses of the commands.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitCannotOpen = 2;
constexpr int kExitUsage = 64;
constexpr int kExitInterrupted = 130;

// Opens the file; returns the exit status an open failure deserves, or -1 when
// the decoder opened it (result 0, or 6 when only the output was not prepared).
int OpenForFacts(PlayerSession& session, const std::string& file, int* open_result);

}  // namespace tool
