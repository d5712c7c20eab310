/*
 * Keeps two process-wide tables under one mutex: window handle to owning queue and procedure, and
 * windowless timer identifier to owning queue. Owners are held as weak pointers, so an entry never
 * keeps a thread's queue alive, and lookups hand back strong pointers that callers use outside the
 * lock.
 */
#include "platform/msgloop/WindowRegistry.hpp"

#include <vector>

namespace msgloop::detail {

WindowRegistry& WindowRegistry::Instance() {
    static auto* registry = new WindowRegistry;
    return *registry;
}

HWND WindowRegistry::AddWindow(const std::shared_ptr<ThreadQueue>& owner, WindowProc proc) {
    std::lock_guard lock(mutex_);
    HWND hwnd = next_hwnd_++;  // handles are never reused, so a stale one stays dead
    // The procedure sits behind a shared pointer so that FindWindow can hand callers a copy that
    // stays usable even if the window is removed meanwhile.
    windows_[hwnd] = Window{owner, std::make_shared<const WindowProc>(std::move(proc))};
    return hwnd;
}

bool WindowRegistry::FindWindow(HWND hwnd, WindowEntry* entry) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return false;
    // A null entry just asks whether the handle exists.
    if (entry) *entry = WindowEntry{it->second.owner.lock(), it->second.proc};
    return true;
}

bool WindowRegistry::RemoveWindow(HWND hwnd, const ThreadQueue* owner) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hwnd);
    // A window whose thread has ended yields an empty owner here, which never matches a live
    // queue.
    if (it == windows_.end() || it->second.owner.lock().get() != owner) return false;
    windows_.erase(it);
    return true;
}

uintptr_t WindowRegistry::NewTimerId(const std::shared_ptr<ThreadQueue>& owner) {
    std::lock_guard lock(mutex_);
    for (;;) {
        uintptr_t id = next_timer_id_++;
        // The counter wraps past the top of uintptr_t; 0 is skipped, and so is any identifier
        // still held.
        if (id == 0 || timer_ids_.count(id)) continue;
        timer_ids_[id] = owner;
        return id;
    }
}

std::shared_ptr<ThreadQueue> WindowRegistry::TimerOwner(uintptr_t id) {
    std::lock_guard lock(mutex_);
    auto it = timer_ids_.find(id);
    return it == timer_ids_.end() ? nullptr : it->second.lock();
}

void WindowRegistry::ForgetTimerId(uintptr_t id) {
    std::lock_guard lock(mutex_);
    timer_ids_.erase(id);
}

void WindowRegistry::RemoveAllOf(const ThreadQueue* owner) {
    std::lock_guard lock(mutex_);
    std::erase_if(windows_, [owner](const auto& kv) {
        auto o = kv.second.owner.lock();
        // Entries of any thread that has already ended go too, whichever queue is being removed.
        return !o || o.get() == owner;
    });
    std::erase_if(timer_ids_, [owner](const auto& kv) {
        auto o = kv.second.lock();
        return !o || o.get() == owner;
    });
}

}  // namespace msgloop::detail
