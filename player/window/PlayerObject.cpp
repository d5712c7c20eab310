/*
 * Wraps the engine's cPlayer for the window. Every member call goes through Enter, which first
 * lets the test hook fail the call and then insists that a player exists. Every result code then
 * passes through Check. Create replaces any current player; the other methods forward to the
 * matching _cPlayer member and return its out value.
 */
#include "player/window/PlayerObject.hpp"

#include <QFile>

#include "player/window/ErrorReport.hpp"

namespace lyrabox {

using namespace mellix;

namespace {
// A function-local static, so one hook is shared by every PlayerObject and exists before its first
// use.
PlayerObject::CallHook& Hook() {
    static PlayerObject::CallHook hook;
    return hook;
}
}  // namespace

void PlayerObject::SetCallHook(CallHook hook) { Hook() = std::move(hook); }

_cPlayer* PlayerObject::Enter(const char* member) const {
    // The hook runs before the null test, so a hooked failure is reported even when no player was
    // created.
    if (Hook()) Check(Hook()(member));
    if (!player_) throw RunTimeError(kErrObjectNotSet, QStringLiteral("Object variable not set"));
    return player_.get();
}

void PlayerObject::Create(const QString& device) {
    // The old player is released first, so a Create that fails leaves no player at all rather than
    // the previous one.
    Release();
    if (Hook()) Check(Hook()("Create"));
    ComRef<_cPlayer> player;
    Check(CoCreateInstance(CLSID_cPlayer, nullptr, CLSCTX_INPROC_SERVER, _cPlayer::iid, player.PutVoid()));
    if (!device.isEmpty()) {
        HRESULT hr = S_OK;
        ComRef<_cPlayerHost> host = player.As<_cPlayerHost>(&hr);
        Check(hr);
        Bstr id(device.toUtf8().constData());
        Check(host->SetDevice(id.get()));
    }
    // The player is assigned only after every step has succeeded, so a failure in As or SetDevice
    // discards the new player.
    player_ = std::move(player);
}

void PlayerObject::Release() { player_.Reset(); }

int32_t PlayerObject::Init() {
    int32_t r = 0;
    Check(Enter("Init")->Init(&r));
    return r;
}

int32_t PlayerObject::DeInit() {
    int32_t r = 0;
    Check(Enter("DeInit")->DeInit(&r));
    return r;
}

int32_t PlayerObject::OpenFile(const QString& file_name) {
    _cPlayer* p = Enter("OpenFile");
    // Paths are bytes: the name goes back to the bytes it was read from.
    Bstr name(QFile::encodeName(file_name).constData());
    int32_t r = 0;
    Check(p->OpenFile(name.get(), &r));
    return r;
}

int32_t PlayerObject::PlayFile() {
    int32_t r = 0;
    Check(Enter("PlayFile")->PlayFile(&r));
    return r;
}

int32_t PlayerObject::Pause() {
    int32_t r = 0;
    Check(Enter("Pause")->Pause(&r));
    return r;
}

int32_t PlayerObject::StopPlay() {
    int32_t r = 0;
    Check(Enter("StopPlay")->StopPlay(&r));
    return r;
}

int32_t PlayerObject::ChangePosition(int32_t ms) {
    int32_t r = 0;
    // The engine takes its arguments by pointer, hence the address of the local copy.
    Check(Enter("ChangePosition")->ChangePosition(&ms, &r));
    return r;
}

bool PlayerObject::IsPlaying() {
    VARIANT_BOOL v = VARIANT_FALSE;
    Check(Enter("IsPlaying")->get_IsPlaying(&v));
    // Any value other than VARIANT_FALSE counts as playing, not only VARIANT_TRUE.
    return v != VARIANT_FALSE;
}

int16_t PlayerObject::FileChannels() {
    int16_t v = 0;
    Check(Enter("FileChannels")->get_FileChannels(&v));
    return v;
}

int32_t PlayerObject::FileSamplerate() {
    int32_t v = 0;
    Check(Enter("FileSamplerate")->get_FileSamplerate(&v));
    return v;
}

int32_t PlayerObject::FileBitrate() {
    int32_t v = 0;
    Check(Enter("FileBitrate")->get_FileBitrate(&v));
    return v;
}

int32_t PlayerObject::FileDuration() {
    int32_t v = 0;
    Check(Enter("FileDuration")->get_FileDuration(&v));
    return v;
}

int32_t PlayerObject::Position() {
    int32_t v = 0;
    // The hook sees the lowercase member name "position", not the method's name.
    Check(Enter("position")->get_position(&v));
    return v;
}

void PlayerObject::GetTags() { Check(Enter("GetTags")->GetTags()); }

void PlayerObject::SetPan(int32_t value) { Check(Enter("SetPan")->put_SetPan(&value)); }

void PlayerObject::SetVolume(int32_t value) { Check(Enter("SetVolume")->put_SetVolume(&value)); }

void PlayerObject::SetMovePosition(bool value) {
    VARIANT_BOOL v = value ? VARIANT_TRUE : VARIANT_FALSE;
    Check(Enter("MovePosition")->put_MovePosition(&v));
}

}  // namespace lyrabox
