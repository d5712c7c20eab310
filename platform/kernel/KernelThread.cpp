// Thread priority as the nice value of the calling thread.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "platform/kernel/Kernel.hpp"

namespace kernel {

int NiceOfPriority(int priority) {
    if (priority <= THREAD_PRIORITY_IDLE) return 19;
    if (priority >= THREAD_PRIORITY_TIME_CRITICAL) return -20;
    return std::clamp(-5 * priority, -20, 19);
}

bool SetThreadPriority(int priority) {
    // On Linux each thread has a nice value of its own, addressed by its tid.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    return ::setpriority(PRIO_PROCESS, tid, NiceOfPriority(priority)) == 0;
}

}  // namespace kernel
