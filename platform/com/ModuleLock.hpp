// Counts live objects and server locks so DllCanUnloadNow can answer.
// Each module (the shared library, a test program) has its own counts.
#pragma once

#include <atomic>

namespace com {

class ModuleLock {
public:
    static void ObjectCreated() { objects_.fetch_add(1, std::memory_order_relaxed); }
    static void ObjectDestroyed() { objects_.fetch_sub(1, std::memory_order_acq_rel); }
    static void Lock() { locks_.fetch_add(1, std::memory_order_relaxed); }
    // An unlock without a lock is ignored rather than letting the count go negative.
    static void Unlock() {
        long n = locks_.load();
        while (n > 0 && !locks_.compare_exchange_weak(n, n - 1)) {
        }
    }
    static bool CanUnload() { return objects_.load() == 0 && locks_.load() == 0; }
    static long Objects() { return objects_.load(); }
    static long Locks() { return locks_.load(); }

    // While one lives on a thread, the objects that thread creates belong to
    // the library itself (a registry that lives as long as the library, and
    // what those objects create in their constructors) and are not counted:
    //   { com::ModuleLock::LibraryOwned owned; auto root = com::Make<Root>(); }
    // Such objects must never be handed to a host.
    class LibraryOwned {
    public:
        LibraryOwned() { ++library_owned_depth_; }
        ~LibraryOwned() { --library_owned_depth_; }
        LibraryOwned(const LibraryOwned&) = delete;
        LibraryOwned& operator=(const LibraryOwned&) = delete;
    };
    static bool CreatingLibraryOwned() { return library_owned_depth_ > 0; }

private:
    static inline std::atomic<long> objects_{0};
    static inline std::atomic<long> locks_{0};
    static inline thread_local int library_owned_depth_ = 0;
};

}  // namespace com
