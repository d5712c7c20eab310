// The DirectX 8 root object: device list, device creation by identifier, and
// the events it creates on behalf of receivers (destroyed with it).
#pragma once

#include <mutex>
#include <unordered_set>

#include "platform/dsound/DirectSound.hpp"

namespace dsound {

class DirectX8Root final : public DirectX8 {
public:
    DirectX8Root();
    ~DirectX8Root() override;

    HRESULT GetDSEnum(std::unique_ptr<DirectSoundEnum8>* out) override;
    HRESULT DirectSoundCreate(const std::string& identifier, std::unique_ptr<DirectSound8>* out) override;
    int32_t CreateEvent(DirectXEventReceiver* receiver) override;
    void DestroyEvent(int32_t eventId) override;

private:
    std::mutex mutex_;
    std::unordered_set<int32_t> events_;
};

}  // namespace dsound
