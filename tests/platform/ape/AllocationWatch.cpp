#include "tests/platform/ape/AllocationWatch.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>

extern "C" void* __libc_memalign(size_t alignment, size_t size);
extern "C" void* __libc_realloc(void* p, size_t size);

namespace {
std::atomic<size_t> g_largest{0};

void Note(size_t size) {
    size_t seen = g_largest.load(std::memory_order_relaxed);
    while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}
}  // namespace

namespace allocwatch {
void Reset() { g_largest.store(0); }
size_t Largest() { return g_largest.load(); }
}  // namespace allocwatch

// Under a sanitizer the allocator is the sanitizer's own: it reports every
// allocation to a hook instead of letting the program replace its functions.
#ifdef MELLIX_SANITIZED_BUILD
#include <sanitizer/allocator_interface.h>

namespace {
void OnAllocate(const volatile void*, size_t size) { Note(size); }
void OnFree(const volatile void*) {}
const int g_hooks_installed = __sanitizer_install_malloc_and_free_hooks(OnAllocate, OnFree);
}  // namespace
#else
extern "C" __attribute__((visibility("default"))) int posix_memalign(void** out, size_t alignment,
                                                                     size_t size) {
    Note(size);
    void* p = __libc_memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

extern "C" __attribute__((visibility("default"))) void* realloc(void* p, size_t size) {
    Note(size);
    return __libc_realloc(p, size);
}
#endif
