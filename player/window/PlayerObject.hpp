// The window's hold on the engine's player: one cPlayer created through the
// component registry, called with the window's value types. A failed call
// throws the RunTimeError of its result code, and a call on a player that was
// never created throws error 91, so the routines' guards report them.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "mellix/mellix.h"
#include "player/window/ComRef.hpp"

namespace lyrabox {

class PlayerObject {
public:
    // Creates the player; with a device identifier other than "" it is set
    // through the player's host services (before Init opens it).
    void Create(const QString& device);
    void Release();
    bool IsCreated() const { return static_cast<bool>(player_); }
    mellix::IUnknown* Unknown() const { return player_.get(); }

    int32_t Init();
    int32_t DeInit();
    int32_t OpenFile(const QString& file_name);
    int32_t PlayFile();
    int32_t Pause();
    int32_t StopPlay();
    int32_t ChangePosition(int32_t ms);
    bool IsPlaying();
    int16_t FileChannels();
    int32_t FileSamplerate();
    int32_t FileBitrate();
    int32_t FileDuration();
    // The output's position in milliseconds (0 with no file open).
    int32_t Position();
    // Raises one Tags event per tag of the open file.
    void GetTags();
    void SetPan(int32_t value);
    void SetVolume(int32_t value);
    void SetMovePosition(bool value);

    // Tests: sees every call by member name before it is made; a failure
    // result replaces the call, as if the engine had returned it.
    using CallHook = std::function<mellix::HRESULT(const char* member)>;
    static void SetCallHook(CallHook hook);

private:
    mellix::_cPlayer* Enter(const char* member) const;

    ComRef<mellix::_cPlayer> player_;
};

}  // namespace lyrabox
