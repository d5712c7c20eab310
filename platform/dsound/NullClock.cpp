/*
 * Runs one thread that ticks every registered client under mutex_. It then sleeps until the
 * earliest time any client returned, or until Kick or the destructor wakes it. Because ticking
 * holds the lock, Add, Remove and Kick wait for a running tick to finish.
 */
#include "platform/dsound/NullClock.hpp"

#include <algorithm>

namespace dsound {

NullClock::NullClock() : thread_([this] { Run(); }) {}

NullClock::~NullClock() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    // Joined before the members go, so no client is ticked once destruction has begun.
    thread_.join();
}

void NullClock::Add(NullClockClient* client) {
    std::lock_guard lock(mutex_);
    clients_.push_back(client);
}

void NullClock::Remove(NullClockClient* client) {
    std::lock_guard lock(mutex_);
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

void NullClock::Kick() {
    {
        std::lock_guard lock(mutex_);
        kicked_ = true;
    }
    wake_.notify_all();
}

void NullClock::Run() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        // Cleared before ticking under the same lock, so a Kick that arrives during the ticks
        // waits for the lock and its flag is still seen by the wait predicate.
        kicked_ = false;
        SteadyTime next = SteadyTime::max();
        const SteadyTime now = std::chrono::steady_clock::now();
        // Clients are ticked under the clock's lock so Remove waits for them.
        for (NullClockClient* client : clients_) next = std::min(next, client->Tick(now));
        const auto woken = [this] { return kicked_ || quit_; };
        // With no client due, the thread waits only for a kick or quit instead of polling.
        if (next == SteadyTime::max())
            wake_.wait(lock, woken);
        else
            wake_.wait_until(lock, next, woken);
    }
}

}  // namespace dsound
