/*
 * Gives the backends one Ioctl interface for a CD drive. A path ending in .cue opens an image
 * drive. Any other path opens a device node, and its Ioctl goes straight to ioctl(2). ListCdNodes
 * finds the /dev/sr nodes to open.
 */
#include "platform/cdimage/CdDevice.hpp"

#include <fcntl.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/cdimage/ImageDrive.hpp"

namespace cdimage {

namespace {

class NodeDevice final : public CdDevice {
public:
    explicit NodeDevice(int fd) : fd_(fd) {}
    ~NodeDevice() override { ::close(fd_); }
    int Ioctl(unsigned long request, void* arg) override { return ::ioctl(fd_, request, arg); }

private:
    int fd_;
};

}  // namespace

// Case-insensitive, and needs at least one character before the extension, so ".cue" alone counts
// as a node path.
bool IsImagePath(const std::string& path) {
    return path.size() > 4 && ::strcasecmp(path.c_str() + path.size() - 4, ".cue") == 0;
}

std::unique_ptr<CdDevice> OpenCdDevice(const std::string& path, DriveAccess access) {
    if (IsImagePath(path)) {
        std::string error;
        auto drive = ImageDrive::Open(path, &error);
        // Any image failure is reported as ENOENT, and the parse error text is dropped.
        if (!drive) errno = ENOENT;
        return drive;
    }
    int flags = (access == DriveAccess::kReadWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags);
    if (fd < 0) return nullptr;
    return std::make_unique<NodeDevice>(fd);
}

}  // namespace cdimage

namespace cdimage {

std::vector<std::string> ListCdNodes() {
    std::vector<std::string> nodes;
    // Tries /dev/sr0 to /dev/sr31 and keeps only block devices. Numbers in between that are
    // missing are skipped.
    for (int i = 0; i < 32; ++i) {
        std::string path = "/dev/sr" + std::to_string(i);
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) nodes.push_back(path);
    }
    return nodes;
}

}  // namespace cdimage
