// The ALSA feeder's recovery paths, driven by a test PCM that reports an
// underrun or a suspend on demand (FaultPcm.cpp): playback goes on after each,
// through a new prepare or a resume, and the buffer is never taken for lost.
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "platform/dsound/DirectSound.hpp"
#include "tests/platform/dsound/DsoundTestSupport.hpp"
#include "tests/support/TestMedia.hpp"

namespace dsound {
namespace {

using namespace std::chrono_literals;
using test::EventLog;
using test::Pcm;
using test::PumpUntil;
using test::Secondary;

struct Counts {
    int underruns = 0, suspends = 0, resumes = 0, prepares = 0;
};

class AlsaRecovery : public ::testing::Test {
protected:
    void SetUp() override {
        // Loaded here first, so ALSA's own load finds the same copy and its counters.
        plugin_ = dlopen(MELLIX_FAULT_PCM, RTLD_NOW);
        ASSERT_NE(plugin_, nullptr) << dlerror();
        inject_ = reinterpret_cast<void (*)(int)>(dlsym(plugin_, "mxfault_inject"));
        counts_ = reinterpret_cast<void (*)(int*, int*, int*, int*)>(dlsym(plugin_, "mxfault_counts"));
        ASSERT_TRUE(inject_ && counts_);
        const std::string conf = dir_.File("asound.conf");
        std::ofstream(conf) << "pcm_type.mxfault { lib \"" MELLIX_FAULT_PCM "\" }\n"
                            << "pcm.mxfault { type mxfault }\n";
        setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + conf).c_str(), 1);
        snd_config_update_free_global();
        dx_ = CreateDirectX8();
        ASSERT_EQ(dx_->DirectSoundCreate("mxfault", &ds_), DS_OK);
    }
    void TearDown() override {
        buffer_.reset();
        ds_.reset();
        dx_.reset();
        unsetenv("ALSA_CONFIG_PATH");
        snd_config_update_free_global();
        if (plugin_) dlclose(plugin_);
    }

    Counts Now() const {
        Counts c;
        counts_(&c.underruns, &c.suspends, &c.resumes, &c.prepares);
        return c;
    }

    // A one-second ring playing in a loop, its start marked; true once it moves.
    bool StartLooping() {
        if (ds_->CreateSoundBuffer(Secondary(Pcm(44100, 2, 16), 176400), &buffer_) != DS_OK) return false;
        const DSBPOSITIONNOTIFY marker{0, dx_->CreateEvent(&log_)};
        if (buffer_->SetNotificationPositions(1, &marker) != DS_OK || buffer_->Play(DSBPLAY_LOOPING) != DS_OK)
            return false;
        uint32_t cursor = 0;
        return PumpUntil([&] { return buffer_->GetCurrentPosition(&cursor, nullptr) == DS_OK && cursor > 0; },
                         5s);
    }

    // After the fault the ring goes round twice more, still playing.
    void ExpectPlaysOn() {
        const size_t passes = log_.events.size();
        EXPECT_TRUE(PumpUntil([&] { return log_.events.size() >= passes + 2; }, 10s)) << "playback stopped";
        uint32_t cursor = 0;
        EXPECT_EQ(buffer_->GetCurrentPosition(&cursor, nullptr), DS_OK);
        EXPECT_TRUE(buffer_->IsPlaying());
    }

    testmedia::TempDir dir_;
    void* plugin_ = nullptr;
    void (*inject_)(int) = nullptr;
    void (*counts_)(int*, int*, int*, int*) = nullptr;
    std::unique_ptr<DirectX8> dx_;
    std::unique_ptr<DirectSound8> ds_;
    std::unique_ptr<DirectSoundBuffer> buffer_;
    EventLog log_;
};

TEST_F(AlsaRecovery, AnUnderrunIsPreparedAgainAndPlaybackGoesOn) {
    ASSERT_TRUE(StartLooping());
    const Counts before = Now();
    inject_(1);
    ASSERT_TRUE(PumpUntil([&] { return Now().underruns > before.underruns; }, 5s)) << "the fault never came";
    ExpectPlaysOn();
    EXPECT_GT(Now().prepares, before.prepares) << "recovered without a prepare";
}

TEST_F(AlsaRecovery, ASuspendIsResumedAndPlaybackGoesOn) {
    ASSERT_TRUE(StartLooping());
    const Counts before = Now();
    inject_(2);
    ASSERT_TRUE(PumpUntil([&] { return Now().suspends > before.suspends; }, 5s)) << "the fault never came";
    ExpectPlaysOn();
    EXPECT_GT(Now().resumes, before.resumes) << "recovered without a resume";
}

}  // namespace
}  // namespace dsound
