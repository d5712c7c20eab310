// The driver of one virtual device: the buffers it has, the capture of
// everything they played, and the free-run switch. Each virtual device has
// its own, so two players on virtual devices never hear each other. The
// host's thread drives it (VirtualDevice.hpp); the lock only guards against
// buffers being made or destroyed elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/mmio/WaveFormat.hpp"

namespace dsound {

class VirtualBuffer;

class VirtualHub : public std::enable_shared_from_this<VirtualHub> {
public:
    // A new driver, listed among the live ones until it is destroyed.
    static std::shared_ptr<VirtualHub> Create();
    // The drivers alive now, oldest first.
    static std::vector<std::shared_ptr<VirtualHub>> Live();
    ~VirtualHub();
    VirtualHub(const VirtualHub&) = delete;
    VirtualHub& operator=(const VirtualHub&) = delete;

    void Add(VirtualBuffer* buffer);
    void Remove(VirtualBuffer* buffer);

    void Advance(uint32_t ms);
    void SetFreeRun(bool on);
    // Moves every playing buffer to its next marker; true when one moved.
    bool FreeRunStep();

    bool CaptureFormat(mmio::WAVEFORMATEX* format);
    size_t CapturedBytes();
    size_t TakeCaptured(void* dst, size_t max);
    void ClearCapture();

    // For a buffer being moved (the hub's lock is held by Advance or
    // FreeRunStep): room for bytes more captured bytes. Bytes of another
    // format still in the capture are dropped first, so the capture is
    // always in one format.
    uint8_t* CaptureRoomLocked(const mmio::WAVEFORMATEX& format, size_t bytes);

private:
    VirtualHub() = default;
    void RemoveIdleHandlerLocked();

    std::mutex mutex_;
    std::vector<VirtualBuffer*> buffers_;
    std::vector<uint8_t> capture_;
    size_t capture_head_ = 0;  // bytes before this were taken already
    mmio::WAVEFORMATEX capture_format_{};
    bool has_format_ = false;
    int idle_handler_ = 0;
};

}  // namespace dsound
