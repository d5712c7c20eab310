// Watches the largest single block FFmpeg asks the C allocator for (its
// aligned allocations and reallocations), so a test can tell that a size
// field of a hostile file was not believed. The program's posix_memalign and
// realloc are replaced in AllocationWatch.cpp.
#pragma once

#include <cstddef>

namespace allocwatch {

void Reset();
size_t Largest();  // bytes of the largest single request since Reset

}  // namespace allocwatch
