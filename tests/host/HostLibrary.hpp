// What a third-party host has: the public headers and the library file.
// Loads the library by path and creates players through its class factory.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mellix/events.h"
#include "mellix/mellix.h"

namespace hosttest {

using namespace mellix;

// In a sanitized build the library stays mapped when the test closes it:
// what it keeps for the process's life would otherwise be reported as lost,
// from code the leak checker can no longer name, and a copy loaded again at
// the same address would look to the race checker like the old one.
#ifdef MELLIX_SANITIZED_BUILD
constexpr int kKeepLoaded = RTLD_NODELETE;
#else
constexpr int kKeepLoaded = 0;
#endif

class Library {
public:
    explicit Library(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL | kKeepLoaded)) {
        if (!handle_) return;
        get_ = reinterpret_cast<PFN_DllGetClassObject>(dlsym(handle_, "DllGetClassObject"));
        can_unload_ = reinterpret_cast<PFN_DllCanUnloadNow>(dlsym(handle_, "DllCanUnloadNow"));
    }
    ~Library() {
        if (handle_) dlclose(handle_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool Loaded() const { return get_ && can_unload_; }
    HRESULT CanUnloadNow() const { return can_unload_(); }

    _cPlayer* CreatePlayer() const {
        IClassFactory* factory = nullptr;
        if (FAILED(get_(CLSID_cPlayer, IClassFactory::iid, reinterpret_cast<void**>(&factory))))
            return nullptr;
        _cPlayer* player = nullptr;
        factory->CreateInstance(nullptr, _cPlayer::iid, reinterpret_cast<void**>(&player));
        factory->Release();
        return player;
    }

private:
    void* handle_;
    PFN_DllGetClassObject get_ = nullptr;
    PFN_DllCanUnloadNow can_unload_ = nullptr;
};

// Everything a player told its host, with the played time at which it came.
struct Journal : PlayerEvents {
    int32_t played_ms = 0;  // how far the host has driven the virtual device
    int32_t done_at = -1;
    int32_t last_position = -1;
    int32_t max_time = -1;
    std::vector<std::string> names;
    std::vector<std::pair<int32_t, std::string>> errors;

    void OnTime(int32_t sec) override {
        max_time = std::max(max_time, sec);
        names.push_back("Time");
    }
    void OnPosition(int32_t ms) override {
        last_position = ms;
        names.push_back("position");
    }
    void OnPlay() override { names.push_back("Play"); }
    void OnPaused() override { names.push_back("Paused"); }
    void OnStoped() override { names.push_back("Stoped"); }
    void OnDone() override {
        names.push_back("Done");
        if (done_at < 0) done_at = played_ms;
    }
    void OnError(int32_t num, const char* text) override { errors.emplace_back(num, text); }
};

// One player on the virtual device, driven by its host.
class Session {
public:
    explicit Session(const Library& library) : player_(library.CreatePlayer()) {
        if (!player_) return;
        player_->QueryInterface(_cPlayerHost::iid, reinterpret_cast<void**>(&host_));
        journal.Advise(player_);
        BSTR device = BstrFromUtf8("virtual");
        host_->SetDevice(device);
        SysFreeString(device);
        int32_t r = -1;
        player_->Init(&r);
        init_result = r;
    }
    ~Session() {
        if (!player_) return;
        int32_t r = 0;
        player_->DeInit(&r);
        journal.Unadvise();
        host_->Release();
        player_->Release();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    _cPlayer* player() const { return player_; }
    _cPlayerHost* host() const { return host_; }

    int32_t Open(const std::string& path) {
        BSTR name = BstrFromUtf8(path.c_str());
        int32_t r = -1;
        player_->OpenFile(name, &r);
        SysFreeString(name);
        return r;
    }
    int32_t Play() {
        int32_t r = -1;
        player_->PlayFile(&r);
        return r;
    }
    void Pump() {
        int32_t n = 0;
        do host_->PumpMessages(&n);
        while (n > 0);
    }
    // Moves the device on by ms, in steps the engine can refill between.
    void Advance(int32_t ms, int32_t step = 20) {
        for (int32_t done = 0; done < ms; done += step) {
            const int32_t now = std::min(step, ms - done);
            host_->VirtualAdvance(now);
            journal.played_ms += now;
            Pump();
        }
    }
    // Plays until Done, at most limit_ms of played time.
    void PlayToDone(int32_t limit_ms, int32_t step = 20) {
        while (journal.done_at < 0 && journal.played_ms < limit_ms) Advance(step, step);
    }
    std::vector<uint8_t> Captured() {
        std::vector<uint8_t> all;
        uint8_t chunk[65536];
        int32_t taken = 0;
        while (SUCCEEDED(host_->TakeCaptured(reinterpret_cast<intptr_t>(chunk), sizeof chunk, &taken)) &&
               taken > 0)
            all.insert(all.end(), chunk, chunk + taken);
        return all;
    }

    Journal journal;
    int32_t init_result = -1;

private:
    _cPlayer* player_ = nullptr;
    _cPlayerHost* host_ = nullptr;
};

}  // namespace hosttest
