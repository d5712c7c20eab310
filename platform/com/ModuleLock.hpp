// Counts live objects and server locks so DllCanUnloadNow can answer.
#pragma once

#include <atomic>

namespace com {

class ModuleLock {
public:
    static void ObjectCreated() { objects_.fetch_add(1, std::memory_order_relaxed); }
    static void ObjectDestroyed() { objects_.fetch_sub(1, std::memory_order_relaxed); }
    static void Lock() { locks_.fetch_add(1, std::memory_order_relaxed); }
    static void Unlock() { locks_.fetch_sub(1, std::memory_order_relaxed); }
    static bool CanUnload() { return objects_.load() == 0 && locks_.load() == 0; }
    static long Objects() { return objects_.load(); }

private:
    static inline std::atomic<long> objects_{0};
    static inline std::atomic<long> locks_{0};
};

}  // namespace com
