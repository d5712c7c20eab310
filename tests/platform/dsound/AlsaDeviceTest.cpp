// The ALSA device, played through a private PulseAudio server whose null
// sink is recorded: what the buffer plays must come out of the sound server.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

#include "platform/dsound/DirectSound.hpp"
#include "tests/platform/dsound/DsoundTestSupport.hpp"
#include "tests/support/PulseServer.hpp"

namespace dsound {
namespace {

using namespace std::chrono_literals;
using test::EventLog;
using test::Pcm;
using test::PumpUntil;
using test::Secondary;

TEST(AlsaDeviceTest, AbsentDevicesFailWithResults) {
    auto dx = CreateDirectX8();
    std::unique_ptr<DirectSound8> ds;
    EXPECT_EQ(dx->DirectSoundCreate("hw:99", &ds), DSERR_NODRIVER);
    EXPECT_EQ(dx->DirectSoundCreate("plughw:99,0", &ds), DSERR_NODRIVER);
    EXPECT_EQ(dx->DirectSoundCreate("surely-not-a-pcm", &ds), DSERR_NODRIVER);
    EXPECT_EQ(ds, nullptr);
}

TEST(AlsaDeviceTest, APcmWithoutAClockPlaysAtAboutRealTime) {
    // ALSA's null PCM takes whatever it is given at once; without pacing the
    // cursor would race round the ring and flood the queue with markers.
    auto dx = CreateDirectX8();
    std::unique_ptr<DirectSound8> ds;
    ASSERT_EQ(dx->DirectSoundCreate("plug:null", &ds), DS_OK);
    std::unique_ptr<DirectSoundBuffer> buffer;
    ASSERT_EQ(ds->CreateSoundBuffer(Secondary(Pcm(44100, 2, 16), 176400), &buffer), DS_OK);
    EventLog log;
    const DSBPOSITIONNOTIFY marker{0, dx->CreateEvent(&log)};
    ASSERT_EQ(buffer->SetNotificationPositions(1, &marker), DS_OK);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);
    PumpUntil([] { return false; }, 1500ms);
    ASSERT_EQ(buffer->Stop(), DS_OK);
    const std::chrono::duration<double> played = std::chrono::steady_clock::now() - started;
    PumpUntil([] { return false; }, 50ms);
    // One pass of the ring is a second; the stream may run half a second and
    // five per cent ahead of the clock, and one pass more is allowed for slack.
    const double most_passes = played.count() * 1.05 + 0.5 + 1;
    EXPECT_GE(log.events.size(), 1u);  // it plays...
    EXPECT_LE(static_cast<double>(log.events.size()), most_passes) << "in " << played.count() << " s";
}

// A sine at 1 kHz, half of full scale, handed out one block at a time.
class Tone {
public:
    explicit Tone(uint32_t frames) : left_(frames) {}
    // Fills frames stereo frames; returns how many carried tone (the rest is silence).
    uint32_t Fill(int16_t* out, uint32_t frames) {
        const uint32_t tone = std::min(frames, left_);
        for (uint32_t i = 0; i < frames; ++i) {
            const double value =
                i < tone ? 16383.0 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(at_ + i) / 44100.0) : 0;
            out[2 * i] = out[2 * i + 1] = static_cast<int16_t>(std::lrint(value));
        }
        at_ += tone;
        left_ -= tone;
        return tone;
    }

private:
    uint64_t at_ = 0;
    uint32_t left_;
};

struct ToneSpan {
    double first_ms = 0, length_ms = 0, frequency = 0;
    double gap_at_ms = -1;  // first 10 ms inside the tone without it; -1 for none
};

// Where the tone is in a mono recording at 44100 Hz, how long, at what
// frequency, and whether every 10 ms inside it carries it.
ToneSpan FindTone(const std::vector<int16_t>& samples) {
    ToneSpan span;
    constexpr int kLoud = 4000;
    size_t first = samples.size(), last = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) <= kLoud) continue;
        first = std::min(first, i);
        last = i;
    }
    if (first >= last) return span;
    span.first_ms = first / 44.1;
    span.length_ms = (last - first) / 44.1;
    size_t rises = 0;
    for (size_t i = first + 1; i <= last; ++i) rises += samples[i - 1] < 0 && samples[i] >= 0;
    span.frequency = rises / (span.length_ms / 1000.0);
    for (size_t block = first; block + 441 <= last; block += 441) {
        double energy = 0;
        for (size_t i = block; i < block + 441; ++i) energy += double(samples[i]) * samples[i];
        if (std::sqrt(energy / 441) < 8000) {  // a full tone is about 11585
            span.gap_at_ms = (block - first) / 44.1;
            break;
        }
    }
    return span;
}

class AlsaPulseTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.Start()) GTEST_SKIP() << "no private PulseAudio server: " << server_.Why();
        dx_ = CreateDirectX8();
        ASSERT_EQ(dx_->DirectSoundCreate("default", &ds_), DS_OK);
    }

    std::unique_ptr<DirectSoundBuffer> Ring(uint32_t ms) {
        std::unique_ptr<DirectSoundBuffer> buffer;
        EXPECT_EQ(ds_->CreateSoundBuffer(Secondary(Pcm(44100, 2, 16), ms * 176400 / 1000), &buffer), DS_OK);
        return buffer;
    }

    ::test::PulseServer server_;
    std::unique_ptr<DirectX8> dx_;
    std::unique_ptr<DirectSound8> ds_;
};

TEST_F(AlsaPulseTest, ALoopingBufferRefilledOnItsMarkersPlaysTheWholeTone) {
    // "" picks ALSA's default now that it reaches the server.
    ASSERT_EQ(dx_->DirectSoundCreate("", &ds_), DS_OK);
    ::test::Recorder recorder(server_);
    ASSERT_TRUE(recorder.Started()) << "parec did not start";

    // The output's scheme: two halves of one second, the one not playing
    // rewritten at 500 and 1500 ms, silence after the data, stop one marker later.
    constexpr uint32_t kHalf = 44100;
    auto buffer = Ring(2000);
    EventLog log;
    const int32_t refill = dx_->CreateEvent(&log);
    const int32_t wrap = dx_->CreateEvent(&log);
    const DSBPOSITIONNOTIFY markers[] = {{88200, refill}, {264600, refill}, {351960, wrap}};
    ASSERT_EQ(buffer->SetNotificationPositions(3, markers), DS_OK);
    Tone tone(3 * 44100);
    std::vector<int16_t> half(2 * kHalf);
    uint32_t write_at = 0;
    bool pending_end = false, stopped = false;
    const auto refill_half = [&] {
        const uint32_t got = tone.Fill(half.data(), kHalf);
        ASSERT_EQ(buffer->WriteBuffer(write_at, half.data(), kHalf * 4), DS_OK);
        write_at = (write_at + kHalf * 4) % (2 * kHalf * 4);
        pending_end = got == 0;
    };
    log.on_event = [&](int32_t id) {
        if (id != refill || stopped) return;
        if (pending_end) {
            buffer->Stop();
            stopped = true;
        } else {
            refill_half();
        }
    };
    refill_half();
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);
    ASSERT_TRUE(PumpUntil([&] { return stopped; }, 15s)) << "the markers stopped coming";
    std::this_thread::sleep_for(300ms);
    const std::vector<int16_t> recorded = recorder.Stop();

    const ToneSpan span = FindTone(recorded);
    EXPECT_NEAR(span.length_ms, 3000.0, 50.0);
    EXPECT_NEAR(span.frequency, 1000.0, 5.0);
    EXPECT_EQ(span.gap_at_ms, -1) << "the tone has a gap (an underrun)";
    // Each pass announced its end once: 3.5 s of playing is one full pass and a half.
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), wrap), 1);
}

TEST_F(AlsaPulseTest, StopHoldsTheCursorAndPlayGoesOnFromIt) {
    auto buffer = Ring(2000);
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);
    uint32_t cursor = 0;
    ASSERT_TRUE(
        PumpUntil([&] { return buffer->GetCurrentPosition(&cursor, nullptr) == DS_OK && cursor > 0; }, 5s));
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(buffer->Stop(), DS_OK);
    EXPECT_FALSE(buffer->IsPlaying());
    uint32_t paused = 0, later = 0, write = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&paused, &write), DS_OK);
    EXPECT_GT(paused, 0u);
    EXPECT_EQ(write, paused);  // nothing is queued ahead while paused
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(buffer->GetCurrentPosition(&later, nullptr), DS_OK);
    EXPECT_EQ(later, paused);
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);
    ASSERT_TRUE(PumpUntil(
        [&] { return buffer->GetCurrentPosition(&later, nullptr) == DS_OK && later > paused; }, 5s));
    ASSERT_EQ(buffer->SetCurrentPosition(0), DS_OK);
    ASSERT_EQ(buffer->Stop(), DS_OK);
    ASSERT_EQ(buffer->GetCurrentPosition(&later, nullptr), DS_OK);
    EXPECT_LT(later, paused + 176400u / 2);  // restarted near the start, not where it was
}

TEST_F(AlsaPulseTest, ASinglePassEndsByItself) {
    auto buffer = Ring(300);
    ASSERT_EQ(buffer->Play(0), DS_OK);
    ASSERT_TRUE(PumpUntil([&] { return !buffer->IsPlaying(); }, 5s));
    uint32_t cursor = 1;
    ASSERT_EQ(buffer->GetCurrentPosition(&cursor, nullptr), DS_OK);
    EXPECT_EQ(cursor, 0u);
    ASSERT_EQ(buffer->Play(0), DS_OK);  // and plays again
    ASSERT_TRUE(PumpUntil([&] { return !buffer->IsPlaying(); }, 5s));
}

TEST_F(AlsaPulseTest, PlaybackGoesOnAfterTheServerStalls) {
    auto buffer = Ring(1000);
    EventLog log;
    const DSBPOSITIONNOTIFY marker{0, dx_->CreateEvent(&log)};
    ASSERT_EQ(buffer->SetNotificationPositions(1, &marker), DS_OK);
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);
    uint32_t cursor = 0;
    ASSERT_TRUE(
        PumpUntil([&] { return buffer->GetCurrentPosition(&cursor, nullptr) == DS_OK && cursor > 0; }, 5s));
    server_.Stall(700ms);  // far longer than the device's buffer: the stream runs dry
    // It recovers and keeps going round the ring.
    ASSERT_TRUE(PumpUntil([&] { return log.events.size() >= 2; }, 10s)) << "playback did not go on";
    EXPECT_EQ(buffer->GetCurrentPosition(&cursor, nullptr), DS_OK);
    EXPECT_TRUE(buffer->IsPlaying());
}

TEST_F(AlsaPulseTest, PlaybackRecoversWhenThePlayerItselfStalls) {
    // The player runs in a child process (this program, running the test
    // below) that is stopped for longer than the device buffers: the server
    // runs dry and reports an underrun, which the feeder must recover from.
    ::test::ChildProcess child;
    ASSERT_TRUE(child.Start({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                             "--gtest_filter=AlsaStallChild.DISABLED_PlaysOnAfterAStall"},
                            {}, server_.Dir() + "/child.out", server_.Dir() + "/child.err"));
    std::this_thread::sleep_for(1000ms);
    child.Freeze(true);
    std::this_thread::sleep_for(700ms);
    child.Freeze(false);
    EXPECT_EQ(child.Wait(20s), 0) << "the child's report is in " << server_.Dir() << "/child.out";
}

// Run only by the test above, in a child process.
TEST(AlsaStallChild, DISABLED_PlaysOnAfterAStall) {
    auto dx = CreateDirectX8();
    std::unique_ptr<DirectSound8> ds;
    ASSERT_EQ(dx->DirectSoundCreate("default", &ds), DS_OK);
    std::unique_ptr<DirectSoundBuffer> buffer;
    ASSERT_EQ(ds->CreateSoundBuffer(Secondary(Pcm(44100, 2, 16), 352800), &buffer), DS_OK);
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(2500ms);  // stopped for a while in here
    uint32_t before = 0, after = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&before, nullptr), DS_OK) << "lost after the underrun";
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(buffer->GetCurrentPosition(&after, nullptr), DS_OK) << "lost after the underrun";
    EXPECT_TRUE(buffer->IsPlaying());
    EXPECT_NE(after, before) << "stuck after the underrun";
}

// Runs call on a thread of its own; false when it has not returned within a
// generous while (the thread is then left behind: the test has failed anyway).
bool Returns(std::function<void()> call) {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread([call = std::move(call), finished] {
        call();
        *finished = true;
    }).detach();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!*finished && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    return *finished;
}

TEST_F(AlsaPulseTest, AServerThatStopsAnsweringHoldsNoCallUp) {
    auto buffer = Ring(2000);
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);
    uint32_t cursor = 0;
    ASSERT_TRUE(
        PumpUntil([&] { return buffer->GetCurrentPosition(&cursor, nullptr) == DS_OK && cursor > 0; }, 5s));
    server_.Freeze(true);
    HRESULT result = DS_OK;
    EXPECT_TRUE(Returns([&] { result = buffer->Stop(); })) << "Stop hung";
    EXPECT_EQ(result, DS_OK);
    EXPECT_TRUE(Returns([&] { result = buffer->Play(DSBPLAY_LOOPING); })) << "Play hung";
    EXPECT_TRUE(Returns([&] { buffer.reset(); })) << "destroying the buffer hung";
    std::unique_ptr<DirectSound8> ds;
    EXPECT_TRUE(Returns([&] { result = dx_->DirectSoundCreate("default", &ds); })) << "opening hung";
    EXPECT_EQ(result, DSERR_NODRIVER);
    server_.Freeze(false);
}

TEST_F(AlsaPulseTest, LosingTheServerIsReportedAndNeverHangs) {
    auto buffer = Ring(2000);
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);
    uint32_t cursor = 0;
    ASSERT_TRUE(
        PumpUntil([&] { return buffer->GetCurrentPosition(&cursor, nullptr) == DS_OK && cursor > 0; }, 5s));
    server_.Kill();
    ASSERT_TRUE(
        PumpUntil([&] { return buffer->GetCurrentPosition(&cursor, nullptr) == DSERR_BUFFERLOST; }, 10s))
        << "the lost server was not noticed";
    EXPECT_FALSE(buffer->IsPlaying());
    EXPECT_EQ(buffer->Stop(), DS_OK);
    EXPECT_EQ(buffer->SetVolume(-100), DS_OK);
    EXPECT_EQ(buffer->Play(DSBPLAY_LOOPING), DSERR_BUFFERLOST);  // nothing to reopen
    buffer.reset();
    std::unique_ptr<DirectSound8> ds;
    EXPECT_EQ(dx_->DirectSoundCreate("default", &ds), DSERR_NODRIVER);
}

}  // namespace
}  // namespace dsound
