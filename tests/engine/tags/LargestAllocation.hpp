// Watches the largest single allocation a piece of code makes, so tests can
// tell that a hostile size field was not believed. The program's global
// operator new is replaced in LargestAllocation.cpp.
#pragma once

#include <cstddef>

namespace allocprobe {

// Forgets the largest request seen so far.
void Reset();
size_t Largest();  // bytes of the largest single request since Reset

}  // namespace allocprobe
