// The null device's one thread: it sleeps until the next marker of any
// playing buffer is due, then lets the buffers catch up with the clock (which
// posts their events). Cursors are read from the clock directly, so nothing
// wakes between markers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace dsound {

using SteadyTime = std::chrono::steady_clock::time_point;

class NullClockClient {
public:
    virtual ~NullClockClient() = default;
    // Brings the cursor up to now (posting the markers passed) and returns
    // when it next needs to run; SteadyTime::max() when it is not playing.
    virtual SteadyTime Tick(SteadyTime now) = 0;
};

class NullClock {
public:
    NullClock();
    ~NullClock();
    NullClock(const NullClock&) = delete;
    NullClock& operator=(const NullClock&) = delete;

    void Add(NullClockClient* client);
    // On return the thread is not inside client->Tick and never will be.
    void Remove(NullClockClient* client);
    // A client changed its schedule (play, stop, new position or markers).
    void Kick();

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<NullClockClient*> clients_;
    bool kicked_ = false;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace dsound
