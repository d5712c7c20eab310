// The message queue of one thread: posted messages, timers and idle handlers,
// with one epoll descriptor that becomes readable whenever work is due.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/msgloop/MessageLoop.hpp"

namespace msgloop::detail {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept;
    ~UniqueFd();
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

struct Message {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

class ThreadQueue {
public:
    ThreadQueue();
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;

    // The calling thread's queue, created on first use; it lives until the
    // thread ends, when its windows and timers go with it.
    static ThreadQueue& Current();
    static std::shared_ptr<ThreadQueue> CurrentShared();
    // False while the thread is being torn down: nothing new may be made then.
    static bool CurrentAlive();

    bool Ok() const { return bool(event_fd_) && bool(epoll_fd_); }
    int WakeFd() const { return epoll_fd_.get(); }

    // Any thread.
    void Post(const Message& m);
    void DropWindow(HWND hwnd);  // its queued messages and its timers
    bool KillTimer(HWND hwnd, uintptr_t id);
    UINT TimerElapse(HWND hwnd, uintptr_t id);

    // Owning thread only.
    bool SetTimer(HWND hwnd, uintptr_t id, UINT elapse_ms, TIMERPROC proc);
    bool HasTimer(HWND hwnd, uintptr_t id);
    // Dispatches what is due; `idle_work` tells whether an idle handler made work.
    int Pump(bool* idle_work);
    bool Wait(int timeout_ms);
    void PostQuit(int code);
    bool TakeQuit(int* code);
    int AddIdle(IdleHandler handler);
    void RemoveIdle(int handle);

private:
    struct Timer {
        UniqueFd fd;
        TIMERPROC proc = nullptr;
        UINT elapse = 0;
        uint64_t serial = 0;
    };
    using TimerKey = std::pair<HWND, uintptr_t>;

    void Signal();
    void Drain();
    void RemoveTimerLocked(std::map<TimerKey, Timer>::iterator it);
    int DispatchPosted();
    int DispatchTimers();
    bool RunIdle();

    UniqueFd event_fd_;
    UniqueFd epoll_fd_;

    std::mutex mutex_;  // guards posted_ and timers_
    std::deque<Message> posted_;
    std::map<TimerKey, Timer> timers_;
    uint64_t next_serial_ = 1;

    // Owning thread only.
    std::vector<std::pair<int, std::shared_ptr<IdleHandler>>> idle_;
    int next_idle_ = 1;
    bool quit_pending_ = false;
    int quit_code_ = 0;
};

}  // namespace msgloop::detail
