// Process-wide tables: which thread owns each window, and which thread owns
// each windowless timer identifier.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/msgloop/MessageLoop.hpp"

namespace msgloop::detail {

class ThreadQueue;

struct WindowEntry {
    std::shared_ptr<ThreadQueue> owner;  // empty when the owning thread has ended
    std::shared_ptr<const WindowProc> proc;
};

class WindowRegistry {
public:
    // Never destroyed, so threads that end after main() returns still find it.
    static WindowRegistry& Instance();

    HWND AddWindow(const std::shared_ptr<ThreadQueue>& owner, WindowProc proc);
    bool FindWindow(HWND hwnd, WindowEntry* entry);
    // Only the owner may remove its window.
    bool RemoveWindow(HWND hwnd, const ThreadQueue* owner);

    // A fresh windowless timer identifier, never 0 and not in use.
    uintptr_t NewTimerId(const std::shared_ptr<ThreadQueue>& owner);
    std::shared_ptr<ThreadQueue> TimerOwner(uintptr_t id);
    void ForgetTimerId(uintptr_t id);

    // When a thread ends: its windows and timer identifiers disappear.
    void RemoveAllOf(const ThreadQueue* owner);

private:
    struct Window {
        std::weak_ptr<ThreadQueue> owner;
        std::shared_ptr<const WindowProc> proc;
    };
    std::mutex mutex_;
    std::unordered_map<HWND, Window> windows_;
    std::unordered_map<uintptr_t, std::weak_ptr<ThreadQueue>> timer_ids_;
    HWND next_hwnd_ = 0x10000;
    uintptr_t next_timer_id_ = 0x7E00;
};

}  // namespace msgloop::detail
