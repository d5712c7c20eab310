// The version query answered from the kernel release.
#include <sys/utsname.h>

#include <cctype>

#include "platform/kernel/Kernel.hpp"

namespace kernel {

namespace {

// Reads a decimal number at `*p` and steps past it and one following '.'.
uint32_t NextNumber(const char** p) {
    uint64_t value = 0;
    while (std::isdigit(static_cast<unsigned char>(**p))) {
        value = value * 10 + uint32_t(**p - '0');
        if (value > UINT32_MAX) value = UINT32_MAX;
        ++*p;
    }
    if (**p == '.') ++*p;
    return uint32_t(value);
}

}  // namespace

bool GetVersionExA(OSVERSIONINFO* info) {
    if (!info || (info->dwOSVersionInfoSize != 148 && info->dwOSVersionInfoSize != 156)) return false;
    utsname names{};
    if (::uname(&names) != 0) return false;
    const char* p = names.release;
    info->dwMajorVersion = NextNumber(&p);
    info->dwMinorVersion = NextNumber(&p);
    info->dwBuildNumber = NextNumber(&p);
    info->dwPlatformId = VER_PLATFORM_LINUX;
    info->szCSDVersion = std::string("Linux ") + names.release;
    return true;
}

}  // namespace kernel
