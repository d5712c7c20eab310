#include "platform/msgloop/ThreadQueue.hpp"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/msgloop/WindowRegistry.hpp"

namespace msgloop::detail {

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// Owns the calling thread's queue; when the thread ends its windows and
// windowless timer identifiers are withdrawn from the registry.
// Set once the holder is gone; a plain flag stays readable during the rest of
// the thread's teardown (and the main thread's static destructors).
thread_local bool holder_gone = false;

struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue = std::make_shared<ThreadQueue>();
    ~QueueHolder() {
        holder_gone = true;
        WindowRegistry::Instance().RemoveAllOf(queue.get());
    }
};

thread_local QueueHolder holder;

// What a thread whose queue has already gone gets: a queue that owns nothing,
// so late calls (a window destroyed by a static destructor) fail quietly.
const std::shared_ptr<ThreadQueue>& Orphan() {
    static auto* orphan = new std::shared_ptr<ThreadQueue>(std::make_shared<ThreadQueue>());
    return *orphan;
}

}  // namespace

ThreadQueue::ThreadQueue()
    : event_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), epoll_fd_(::epoll_create1(EPOLL_CLOEXEC)) {
    if (!Ok()) return;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = event_fd_.get();
    if (::epoll_ctl(epoll_fd_.get(), EPOLL_CTL_ADD, event_fd_.get(), &ev) != 0) epoll_fd_ = UniqueFd();
}

ThreadQueue& ThreadQueue::Current() { return *CurrentShared(); }

std::shared_ptr<ThreadQueue> ThreadQueue::CurrentShared() { return holder_gone ? Orphan() : holder.queue; }

bool ThreadQueue::CurrentAlive() { return !holder_gone; }

void ThreadQueue::Signal() {
    uint64_t one = 1;
    // A full counter (EAGAIN) is still readable, which is all that matters.
    [[maybe_unused]] auto n = ::write(event_fd_.get(), &one, sizeof one);
}

void ThreadQueue::Drain() {
    uint64_t count;
    [[maybe_unused]] auto n = ::read(event_fd_.get(), &count, sizeof count);
}

void ThreadQueue::Post(const Message& m) {
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(m);
    }
    Signal();
}

void ThreadQueue::RemoveTimerLocked(std::map<TimerKey, Timer>::iterator it) {
    ::epoll_ctl(epoll_fd_.get(), EPOLL_CTL_DEL, it->second.fd.get(), nullptr);
    timers_.erase(it);  // closes the timerfd: an expiry not yet read is gone with it
}

void ThreadQueue::DropWindow(HWND hwnd) {
    std::lock_guard lock(mutex_);
    std::erase_if(posted_, [hwnd](const Message& m) { return m.hwnd == hwnd; });
    for (auto it = timers_.lower_bound({hwnd, 0}); it != timers_.end() && it->first.first == hwnd;)
        RemoveTimerLocked(it++);
}

bool ThreadQueue::SetTimer(HWND hwnd, uintptr_t id, UINT elapse_ms, TIMERPROC proc) {
    if (elapse_ms < USER_TIMER_MINIMUM) elapse_ms = USER_TIMER_MINIMUM;
    if (elapse_ms > USER_TIMER_MAXIMUM) elapse_ms = USER_TIMER_MAXIMUM;
    UniqueFd fd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!fd) return false;
    itimerspec spec{};
    spec.it_interval.tv_sec = elapse_ms / 1000;
    spec.it_interval.tv_nsec = long(elapse_ms % 1000) * 1000000L;
    spec.it_value = spec.it_interval;
    if (::timerfd_settime(fd.get(), 0, &spec, nullptr) != 0) return false;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd.get();
    std::lock_guard lock(mutex_);
    if (::epoll_ctl(epoll_fd_.get(), EPOLL_CTL_ADD, fd.get(), &ev) != 0) return false;
    // Setting an existing timer again replaces it; its pending tick is dropped.
    if (auto it = timers_.find({hwnd, id}); it != timers_.end()) RemoveTimerLocked(it);
    timers_[{hwnd, id}] = Timer{std::move(fd), proc, elapse_ms, next_serial_++};
    return true;
}

bool ThreadQueue::HasTimer(HWND hwnd, uintptr_t id) {
    std::lock_guard lock(mutex_);
    return timers_.count({hwnd, id}) != 0;
}

bool ThreadQueue::KillTimer(HWND hwnd, uintptr_t id) {
    std::lock_guard lock(mutex_);
    auto it = timers_.find({hwnd, id});
    if (it == timers_.end()) return false;
    RemoveTimerLocked(it);
    return true;
}

UINT ThreadQueue::TimerElapse(HWND hwnd, uintptr_t id) {
    std::lock_guard lock(mutex_);
    auto it = timers_.find({hwnd, id});
    return it == timers_.end() ? 0 : it->second.elapse;
}

// Only the messages present on entry: a procedure that posts again does not
// keep this pump busy forever. Each message is taken out before it runs, so
// a nested pump never sees it twice.
int ThreadQueue::DispatchPosted() {
    size_t budget;
    {
        std::lock_guard lock(mutex_);
        budget = posted_.size();
    }
    int dispatched = 0;
    for (; budget > 0; --budget) {
        Message m;
        {
            std::lock_guard lock(mutex_);
            if (posted_.empty()) break;
            m = posted_.front();
            posted_.pop_front();
        }
        WindowEntry window;
        if (!WindowRegistry::Instance().FindWindow(m.hwnd, &window) || window.owner.get() != this) continue;
        ++dispatched;
        if (*window.proc) (*window.proc)(m.hwnd, m.msg, m.wParam, m.lParam);
    }
    return dispatched;
}

// Reading a timerfd consumes all of its expirations, so a late loop sees one
// tick. A timer killed or replaced after the snapshot is skipped by its serial.
int ThreadQueue::DispatchTimers() {
    std::vector<std::pair<TimerKey, uint64_t>> snapshot;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, timer] : timers_) snapshot.emplace_back(key, timer.serial);
    }
    int dispatched = 0;
    for (const auto& [key, serial] : snapshot) {
        TIMERPROC proc = nullptr;
        {
            std::lock_guard lock(mutex_);
            auto it = timers_.find(key);
            if (it == timers_.end() || it->second.serial != serial) continue;
            uint64_t expirations = 0;
            if (::read(it->second.fd.get(), &expirations, sizeof expirations) != sizeof expirations) continue;
            proc = it->second.proc;
        }
        const auto [hwnd, id] = key;
        ++dispatched;
        if (proc) {
            proc(hwnd, WM_TIMER, id, GetTickCount());
            continue;
        }
        WindowEntry window;
        if (hwnd && WindowRegistry::Instance().FindWindow(hwnd, &window) && *window.proc)
            (*window.proc)(hwnd, WM_TIMER, id, 0);
    }
    return dispatched;
}

bool ThreadQueue::RunIdle() {
    auto snapshot = idle_;
    bool made_work = false;
    for (const auto& [handle, fn] : snapshot) {
        bool still_there = false;
        for (const auto& entry : idle_) still_there |= entry.first == handle;
        if (still_there && *fn && (*fn)()) made_work = true;
    }
    return made_work;
}

int ThreadQueue::Pump(bool* idle_work) {
    Drain();
    int dispatched = DispatchPosted();
    dispatched += DispatchTimers();
    {
        std::lock_guard lock(mutex_);
        if (!posted_.empty()) Signal();  // left for the next pump
    }
    bool made_work = dispatched == 0 && RunIdle();
    // Work made by an idle handler keeps the descriptor readable, so a loop
    // that only watches WakeFd() comes back for it.
    if (made_work) Signal();
    if (idle_work) *idle_work = made_work;
    return dispatched;
}

bool ThreadQueue::Wait(int timeout_ms) {
    {
        std::lock_guard lock(mutex_);
        if (!posted_.empty() || quit_pending_) return true;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        int wait_ms = timeout_ms;
        if (timeout_ms >= 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait_ms = left > 0 ? int(left) : 0;
        }
        epoll_event ev;
        int n = ::epoll_wait(epoll_fd_.get(), &ev, 1, wait_ms);
        if (n >= 0) return n > 0;
        if (errno != EINTR) return false;
    }
}

void ThreadQueue::PostQuit(int code) {
    quit_code_ = code;
    {
        std::lock_guard lock(mutex_);
        quit_pending_ = true;
    }
    Signal();
}

bool ThreadQueue::TakeQuit(int* code) {
    std::lock_guard lock(mutex_);
    if (!quit_pending_) return false;
    quit_pending_ = false;
    if (code) *code = quit_code_;
    return true;
}

int ThreadQueue::AddIdle(IdleHandler handler) {
    int handle = next_idle_++;
    idle_.emplace_back(handle, std::make_shared<IdleHandler>(std::move(handler)));
    return handle;
}

void ThreadQueue::RemoveIdle(int handle) {
    std::erase_if(idle_, [handle](const auto& entry) { return entry.first == handle; });
}

}  // namespace msgloop::detail
