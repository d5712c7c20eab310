/*
 * Keeps a process-wide list of live hubs as weak references. Each hub holds raw pointers to its
 * buffers, a byte capture with a read head, and at most one idle handler. Buffers add themselves
 * when built and remove themselves when destroyed. Advance and FreeRunStep move each buffer under
 * the hub's mutex, and the moved buffers call CaptureRoomLocked to append their rendered bytes.
 * Readers consume from capture_head_, and space is reclaimed when the capture is drained or when
 * the taken part outweighs the rest.
 */
#include "platform/dsound/VirtualHub.hpp"

#include <algorithm>
#include <cstring>

#include "platform/dsound/VirtualBuffer.hpp"
#include "platform/msgloop/MessageLoop.hpp"

namespace dsound {

namespace {

struct LiveList {
    std::mutex mutex;
    std::vector<std::weak_ptr<VirtualHub>> hubs;
};

LiveList& Hubs() {
    static auto* list = new LiveList();  // drivers may go away while the process ends
    return *list;
}

}  // namespace

std::shared_ptr<VirtualHub> VirtualHub::Create() {
    std::shared_ptr<VirtualHub> hub(new VirtualHub());
    LiveList& list = Hubs();
    std::lock_guard lock(list.mutex);
    // Expired entries are pruned only here, when a hub is created; Live skips them by failing
    // lock().
    std::erase_if(list.hubs, [](const std::weak_ptr<VirtualHub>& h) { return h.expired(); });
    list.hubs.push_back(hub);
    return hub;
}

std::vector<std::shared_ptr<VirtualHub>> VirtualHub::Live() {
    LiveList& list = Hubs();
    std::lock_guard lock(list.mutex);
    std::vector<std::shared_ptr<VirtualHub>> live;
    for (const auto& weak : list.hubs)
        if (auto hub = weak.lock()) live.push_back(std::move(hub));
    return live;
}

VirtualHub::~VirtualHub() {
    std::lock_guard lock(mutex_);
    // The idle handler is removed before the hub goes away, so no pump calls a destroyed hub.
    RemoveIdleHandlerLocked();
}

void VirtualHub::RemoveIdleHandlerLocked() {
    if (idle_handler_ != 0) msgloop::RemoveIdleHandler(idle_handler_);
    idle_handler_ = 0;
}

void VirtualHub::Add(VirtualBuffer* buffer) {
    std::lock_guard lock(mutex_);
    buffers_.push_back(buffer);
}

void VirtualHub::Remove(VirtualBuffer* buffer) {
    std::lock_guard lock(mutex_);
    buffers_.erase(std::remove(buffers_.begin(), buffers_.end(), buffer), buffers_.end());
}

void VirtualHub::Advance(uint32_t ms) {
    std::lock_guard lock(mutex_);
    for (VirtualBuffer* buffer : buffers_) buffer->AdvanceMs(ms);
}

bool VirtualHub::FreeRunStep() {
    std::lock_guard lock(mutex_);
    bool moved = false;
    // Every buffer is stepped even after one has moved, because the OR puts the call first.
    for (VirtualBuffer* buffer : buffers_) moved = buffer->MoveToNextStop() || moved;
    return moved;
}

void VirtualHub::SetFreeRun(bool on) {
    std::lock_guard lock(mutex_);
    // A second call with on set installs nothing more; off removes the handler and is harmless
    // when none is installed.
    if (on && idle_handler_ == 0) {
        std::weak_ptr<VirtualHub> self = weak_from_this();
        // The handler holds only a weak reference, so it never keeps the hub alive. Once the hub
        // is gone it returns false.
        idle_handler_ = msgloop::AddIdleHandler([self] {
            const auto hub = self.lock();
            return hub && hub->FreeRunStep();
        });
    } else if (!on) {
        RemoveIdleHandlerLocked();
    }
}

bool VirtualHub::CaptureFormat(mmio::WAVEFORMATEX* format) {
    std::lock_guard lock(mutex_);
    if (!has_format_ || format == nullptr) return false;
    *format = capture_format_;
    return true;
}

size_t VirtualHub::CapturedBytes() {
    std::lock_guard lock(mutex_);
    return capture_.size() - capture_head_;
}

size_t VirtualHub::TakeCaptured(void* dst, size_t max) {
    std::lock_guard lock(mutex_);
    const size_t bytes = std::min(max, capture_.size() - capture_head_);
    // A null dst consumes nothing, even when bytes are waiting.
    if (bytes == 0 || dst == nullptr) return 0;
    std::memcpy(dst, capture_.data() + capture_head_, bytes);
    capture_head_ += bytes;
    // Once fully drained, the capture is reset so new bytes start at the front again.
    if (capture_head_ == capture_.size()) {
        capture_.clear();
        capture_head_ = 0;
    }
    return bytes;
}

void VirtualHub::ClearCapture() {
    std::lock_guard lock(mutex_);
    capture_.clear();
    capture_head_ = 0;
    // Clearing the format lets the next buffer that plays set it without dropping anything.
    has_format_ = false;
}

uint8_t* VirtualHub::CaptureRoomLocked(const mmio::WAVEFORMATEX& format, size_t bytes) {
    mmio::WAVEFORMATEX pcm = format;
    pcm.cbSize = 0;  // carries nothing for PCM
    // Formats are compared over the whole struct after cbSize is zeroed. Any differing field drops
    // the untaken bytes.
    if (has_format_ && std::memcmp(&capture_format_, &pcm, sizeof pcm) != 0) {
        capture_.clear();
        capture_head_ = 0;
    }
    capture_format_ = pcm;
    has_format_ = true;
    // Drop what was taken once it outweighs what is left, so a capture that
    // is drained as it grows stays small without moving bytes on every take.
    if (capture_head_ > 0 && capture_head_ >= capture_.size() - capture_head_) {
        capture_.erase(capture_.begin(), capture_.begin() + static_cast<std::ptrdiff_t>(capture_head_));
        capture_head_ = 0;
    }
    const size_t at = capture_.size();
    capture_.resize(at + bytes);
    return capture_.data() + at;
}

}  // namespace dsound
