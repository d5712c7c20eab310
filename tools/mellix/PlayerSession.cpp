/*
 * Owns one player and its host interface for a command. Create must run before anything else, and
 * it works in order: it creates the player, gets the host, subscribes to events, adds the CD
 * images and selects the device. The event overrides record what they get into public fields and
 * hooks, which the commands read while Pump dispatches the engine's messages.
 */
#include "tools/mellix/PlayerSession.hpp"

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "tools/mellix/CdImages.hpp"

namespace tool {

using namespace mellix;

PlayerSession::~PlayerSession() { Close(); }

bool PlayerSession::Create(const std::string& device) {
    HRESULT hr = CoCreateInstance(CLSID_cPlayer, nullptr, CLSCTX_INPROC_SERVER, _cPlayer::iid,
                                  reinterpret_cast<void**>(&player_));
    if (FAILED(hr) || !player_) {
        std::fprintf(stderr, "mellix: %s (0x%08x)\n",
                     hr == REGDB_E_CLASSNOTREG ? kClassNotRegisteredText : "cannot create the player",
                     static_cast<unsigned>(hr));
        return false;
    }
    // On these early returns player_ stays set, and Close in the destructor releases it.
    if (FAILED(player_->QueryInterface(_cPlayerHost::iid, reinterpret_cast<void**>(&host_)))) return false;
    if (FAILED(Advise(player_))) return false;
    for (const std::string& image : CdImages()) {
        BSTR path = BstrFromUtf8(image.c_str());
        int32_t added = -1;
        hr = host_->AddImageDrive(path, &added);
        SysFreeString(path);
        // An image counts as added only when the call succeeds and added is 0; any image that
        // fails makes Create fail.
        if (FAILED(hr) || added != 0) {
            std::fprintf(stderr, "mellix: %s is not a CD image (a CUE sheet with one BIN)\n", image.c_str());
            return false;
        }
    }
    BSTR id = BstrFromUtf8(device.c_str());
    hr = host_->SetDevice(id);
    SysFreeString(id);
    return SUCCEEDED(hr);
}

// Nulls each pointer after releasing it, so calling Close again, including from the destructor,
// does nothing more.
void PlayerSession::Close() {
    Unadvise();
    if (host_) host_->Release();
    host_ = nullptr;
    if (player_) player_->Release();
    player_ = nullptr;
}

// Any fact whose getter fails stays 0.
PlayerFacts PlayerSession::Facts() {
    PlayerFacts f;
    int16_t channels = 0;
    int32_t v = 0;
    if (SUCCEEDED(player_->get_FileChannels(&channels))) f.channels = channels;
    if (SUCCEEDED(player_->get_FileSamplerate(&v))) f.samplerate = v;
    if (SUCCEEDED(player_->get_FileBitrate(&v))) f.bitrate = v;
    if (SUCCEEDED(player_->get_FileDuration(&v))) f.duration_ms = v;
    return f;
}

// A timeout still pumps messages; only a poll broken by a signal returns false without
// dispatching.
bool PlayerSession::Pump(int timeout_ms) {
    int32_t fd = -1;
    host_->get_MessageFd(&fd);
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, timeout_ms);
    if (n < 0 && errno == EINTR) return false;
    int32_t dispatched = 0;
    host_->PumpMessages(&dispatched);
    return true;
}

void PlayerSession::OnTime(int32_t sec) {
    last_time = sec;
    if (on_time) on_time(sec);
}

// The position of a tick follows its Time at once.
void PlayerSession::OnPosition(int32_t ms) {
    last_position = ms;
    // A position before any Time event is recorded but not reported.
    if (on_tick && last_time >= 0) on_tick(last_time, ms);
}

void PlayerSession::OnError(int32_t number, const char* text) {
    ++errors;
    std::fprintf(stderr, "error %d: %s\n", number, text);
}

int OpenForFacts(PlayerSession& session, const std::string& file, int* open_result) {
    BSTR name = BstrFromUtf8(file.c_str());
    int32_t result = -1;
    HRESULT hr = session.player()->OpenFile(name, &result);
    SysFreeString(name);
    if (open_result) *open_result = result;
    if (FAILED(hr)) return kExitFailure;
    // Results 4 and 5 mean the file cannot be opened, 0 and 6 return -1 so the caller goes on, and
    // any other result is a plain failure.
    if (result == 4 || result == 5) return kExitCannotOpen;
    if (result == 0 || result == 6) return -1;
    return kExitFailure;
}

}  // namespace tool
