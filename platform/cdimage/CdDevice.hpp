// A CD drive as the backends reach it: Linux device requests (SG_IO and the
// CD-ROM requests of <linux/cdrom.h>) on an open drive. A drive is a device
// node such as /dev/sr0, or a CUE sheet served by the image drive model.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace cdimage {

class CdDevice {
public:
    virtual ~CdDevice() = default;
    // As ioctl(2): the request's result, or -1 with errno set.
    virtual int Ioctl(unsigned long request, void* arg) = 0;
};

enum class DriveAccess { kRead, kReadWrite };

// True for a path naming a CUE sheet (by its extension) rather than a node.
bool IsImagePath(const std::string& path);

// Opens the node or the image; null (errno set) when it cannot be opened. A
// node is opened without blocking, so an empty drive still opens.
std::unique_ptr<CdDevice> OpenCdDevice(const std::string& path, DriveAccess access);

}  // namespace cdimage

namespace cdimage {

// The CD device nodes present, /dev/sr0, /dev/sr1, ... in number order.
std::vector<std::string> ListCdNodes();

}  // namespace cdimage
