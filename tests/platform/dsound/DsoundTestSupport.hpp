// Helpers shared by the sound device tests.
#pragma once

#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dsound/DirectSound.hpp"
#include "platform/msgloop/MessageLoop.hpp"

namespace dsound::test {

inline WAVEFORMATEX Pcm(uint32_t rate, uint16_t channels, uint16_t bits) {
    WAVEFORMATEX format{};
    format.wFormatTag = mmio::WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = bits;
    format.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    format.cbSize = 24;  // the engine passes 24; it carries nothing for PCM
    return format;
}

// The flags the engine gives its secondary buffers.
constexpr uint32_t kEngineFlags = 0x181C0;

inline DSBUFFERDESC Secondary(const WAVEFORMATEX& format, uint32_t bytes, uint32_t flags = kEngineFlags) {
    return DSBUFFERDESC{flags, bytes, format};
}

// Records each delivered event with the thread it ran on.
class EventLog final : public DirectXEventReceiver {
public:
    void DXCallback(int32_t eventId) override {
        events.push_back(eventId);
        threads.push_back(std::this_thread::get_id());
        if (on_event) on_event(eventId);
    }
    std::vector<int32_t> events;
    std::vector<std::thread::id> threads;
    std::function<void(int32_t)> on_event;
};

// Dispatches everything queued on the calling thread.
inline void PumpAll() {
    while (msgloop::PumpMessages() > 0) {
    }
}

// Pumps the calling thread's queue until done() or the timeout; returns done().
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        msgloop::WaitMessage(20);
        msgloop::PumpMessages();
    }
    return true;
}

}  // namespace dsound::test
