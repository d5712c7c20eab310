// The virtual device: cursors that move only when driven, markers delivered
// through the creating thread's message loop, and a capture of what played.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <thread>

#include "platform/dsound/DirectSound.hpp"
#include "platform/dsound/EventRouter.hpp"
#include "platform/dsound/VirtualDevice.hpp"
#include "tests/platform/dsound/DsoundTestSupport.hpp"

namespace dsound {
namespace {

using test::EventLog;
using test::Pcm;
using test::PumpAll;
using test::Secondary;

// Sizes the vector to the bytes waiting, then trims it to what TakeCaptured actually handed over,
// draining the capture.
std::vector<uint8_t> Captured() {
    std::vector<uint8_t> bytes(virtualdev::CapturedBytes());
    bytes.resize(virtualdev::TakeCaptured(bytes.data(), bytes.size()));
    return bytes;
}

// The same seed always gives the same bytes, so a failure repeats.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

class VirtualDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dx_ = CreateDirectX8();
        ASSERT_EQ(dx_->DirectSoundCreate("virtual", &ds_), DS_OK);
        // Capture is reached through free functions rather than the fixture, so anything left from
        // an earlier test is cleared first.
        virtualdev::ClearCapture();
    }
    void TearDown() override {
        // Free run is turned off and pending deliveries are dispatched before the capture is
        // cleared, so the next test starts from a still device and an empty capture.
        virtualdev::SetFreeRun(false);
        PumpAll();
        virtualdev::ClearCapture();
    }

    // A two-second ring at 1000 frames per second of 8-bit mono: one byte per
    // millisecond, with the engine's markers: 500 and 1500 signal a, 1995 signals b.
    std::unique_ptr<DirectSoundBuffer> EngineRing() {
        std::unique_ptr<DirectSoundBuffer> buffer;
        EXPECT_EQ(ds_->CreateSoundBuffer(Secondary(Pcm(1000, 1, 8), 2000), &buffer), DS_OK);
        a_ = dx_->CreateEvent(&log_);
        b_ = dx_->CreateEvent(&log_);
        // Listed out of position order; the tests expect deliveries in cursor order, a at 500, a
        // at 1500, then b at 1995.
        const DSBPOSITIONNOTIFY markers[] = {{1995, b_}, {500, a_}, {1500, a_}};
        EXPECT_EQ(buffer->SetNotificationPositions(3, markers), DS_OK);
        return buffer;
    }

    // The write cursor is requested only to exercise that path; only the play cursor is returned.
    uint32_t Cursor(DirectSoundBuffer& buffer) {
        uint32_t play = 0, write = 0;
        EXPECT_EQ(buffer.GetCurrentPosition(&play, &write), DS_OK);
        return play;
    }

    std::unique_ptr<DirectX8> dx_;
    std::unique_ptr<DirectSound8> ds_;
    EventLog log_;
    int32_t a_ = 0, b_ = 0;
};

TEST_F(VirtualDeviceTest, MarkersFireInOrderOnEveryPassAcrossTheWrap) {
    auto buffer = EngineRing();
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);
    // 4500 ms is two whole passes (a, a, b twice) plus 500 ms more, which reaches the 500 marker
    // again: seven events.
    for (int step = 0; step < 45; ++step) {  // 4.5 s in 100 ms steps
        virtualdev::Advance(100);
        PumpAll();
    }
    const std::vector<int32_t> expected = {a_, a_, b_, a_, a_, b_, a_};
    EXPECT_EQ(log_.events, expected);
    // 4500 ms in a 2000 ms ring leaves the cursor at 4500 % 2000 = 500.
    EXPECT_EQ(Cursor(*buffer), 500u);
}

TEST_F(VirtualDeviceTest, OneLongAdvanceFiresEachMarkerOncePerPass) {
    auto buffer = EngineRing();
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);
    // A single call that crosses the wrap twice must give the same events as the stepped run.
    virtualdev::Advance(4500);
    PumpAll();
    const std::vector<int32_t> expected = {a_, a_, b_, a_, a_, b_, a_};
    EXPECT_EQ(log_.events, expected);
}

TEST_F(VirtualDeviceTest, StopKeepsTheCursorAndPlayResumesFromIt) {
    auto buffer = EngineRing();
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);
    virtualdev::Advance(700);
    ASSERT_EQ(buffer->Stop(), DS_OK);
    EXPECT_FALSE(buffer->IsPlaying());
    // Advancing the device while the buffer is stopped must not move its cursor.
    virtualdev::Advance(1000);
    EXPECT_EQ(Cursor(*buffer), 700u);
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);
    virtualdev::Advance(100);
    // 700 + 100 = 800; the 1500 marker has not been reached, so no new event is queued.
    EXPECT_EQ(Cursor(*buffer), 800u);
    PumpAll();
    EXPECT_EQ(log_.events, std::vector<int32_t>{a_});  // only the 500 ms marker, once
}

TEST_F(VirtualDeviceTest, SetCurrentPositionMovesTheCursorAndChecksTheOffset) {
    auto buffer = EngineRing();
    // From 1900, 200 ms crosses the 1995 marker, then wraps to 100 before reaching 500.
    ASSERT_EQ(buffer->SetCurrentPosition(1900), DS_OK);
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);
    virtualdev::Advance(200);
    EXPECT_EQ(Cursor(*buffer), 100u);
    PumpAll();
    EXPECT_EQ(log_.events, std::vector<int32_t>{b_});
    EXPECT_EQ(buffer->SetCurrentPosition(0), DS_OK);
    EXPECT_EQ(Cursor(*buffer), 0u);
    // Valid offsets run from 0 to ring size minus one; 2000 is one past the end.
    EXPECT_EQ(buffer->SetCurrentPosition(2000), DSERR_INVALIDPARAM);
}

TEST_F(VirtualDeviceTest, CaptureAtZeroDecibelsIsWhatWasWrittenBitForBit) {
    const WAVEFORMATEX format = Pcm(44100, 2, 16);
    // 44100 frames of 4 bytes give 176400 bytes per second, so the ring holds 352800 bytes, two
    // seconds.
    const uint32_t ring = 2 * format.nAvgBytesPerSec;
    std::unique_ptr<DirectSoundBuffer> buffer;
    ASSERT_EQ(ds_->CreateSoundBuffer(Secondary(format, ring), &buffer), DS_OK);
    const std::vector<uint8_t> data = RandomBytes(ring, 7);
    // Written in two pieces, the second wrapping round the end of the ring.
    ASSERT_EQ(buffer->WriteBuffer(ring - 400, data.data(), 1000), DS_OK);
    ASSERT_EQ(buffer->WriteBuffer(600, data.data() + 1000, ring - 1000), DS_OK);
    ASSERT_EQ(buffer->SetCurrentPosition(ring - 400), DS_OK);
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);
    // 2000 ms at 176400 bytes per second is exactly 352800 bytes, one whole ring.
    virtualdev::Advance(2000);  // one whole pass, starting 400 bytes before the end

    WAVEFORMATEX captured_format{};
    ASSERT_TRUE(virtualdev::CaptureFormat(&captured_format));
    EXPECT_EQ(captured_format.nSamplesPerSec, 44100u);
    EXPECT_EQ(captured_format.nChannels, 2);
    EXPECT_EQ(captured_format.wBitsPerSample, 16);
    EXPECT_EQ(Captured(), data);
}

TEST_F(VirtualDeviceTest, CaptureDrainsInPiecesWithoutLosingBytes) {
    const WAVEFORMATEX format = Pcm(8000, 1, 16);
    std::unique_ptr<DirectSoundBuffer> buffer;
    // 8000 frames of 2 bytes make 16000 bytes per second, so this ring is one second.
    ASSERT_EQ(ds_->CreateSoundBuffer(Secondary(format, 16000), &buffer), DS_OK);
    const std::vector<uint8_t> data = RandomBytes(16000, 3);
    ASSERT_EQ(buffer->WriteBuffer(0, data.data(), 16000), DS_OK);
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);
    std::vector<uint8_t> all;
    for (int i = 0; i < 30; ++i) {
        // Taking at most 300 of each 528 bytes leaves a growing backlog, and 30 × 528 = 15840
        // stays short of the 16000-byte ring, so no wrap occurs.
        virtualdev::Advance(33);  // 264 frames, 528 bytes: takes and appends interleave
        std::vector<uint8_t> piece(300);
        piece.resize(virtualdev::TakeCaptured(piece.data(), piece.size()));
        all.insert(all.end(), piece.begin(), piece.end());
    }
    const std::vector<uint8_t> rest = Captured();
    all.insert(all.end(), rest.begin(), rest.end());
    ASSERT_EQ(all.size(), 30u * 528u);
    // The pieces, joined with the drained rest, must match the start of the written data byte for
    // byte.
    EXPECT_TRUE(std::equal(all.begin(), all.end(), data.begin()));
}

TEST_F(VirtualDeviceTest, ACaptureHoldsOneFormatAndANewFormatStartsItAgain) {
    std::unique_ptr<DirectSoundBuffer> first, second;
    // The first buffer captures 1 byte per millisecond; the second, 16-bit stereo, captures 4
    // bytes per millisecond.
    ASSERT_EQ(ds_->CreateSoundBuffer(Secondary(Pcm(1000, 1, 8), 1000), &first), DS_OK);
    ASSERT_EQ(ds_->CreateSoundBuffer(Secondary(Pcm(1000, 2, 16), 4000), &second), DS_OK);
    ASSERT_EQ(first->Play(DSBPLAY_LOOPING), DS_OK);
    virtualdev::Advance(100);
    ASSERT_EQ(first->Stop(), DS_OK);
    ASSERT_EQ(second->Play(DSBPLAY_LOOPING), DS_OK);
    // 10 ms of the second format is 10 × 4 = 40 bytes.
    virtualdev::Advance(10);
    WAVEFORMATEX format{};
    ASSERT_TRUE(virtualdev::CaptureFormat(&format));
    EXPECT_EQ(format.nChannels, 2);
    // The captured format reports cbSize 0, although Pcm sets 24.
    EXPECT_EQ(format.cbSize, 0);
    // The 100 bytes of 8-bit audio left untaken were discarded when the format changed.
    EXPECT_EQ(virtualdev::CapturedBytes(), 40u);  // the 8-bit bytes not taken were dropped
    virtualdev::ClearCapture();
    EXPECT_FALSE(virtualdev::CaptureFormat(&format));
}

TEST_F(VirtualDeviceTest, MillisecondsThatAreNotWholeFramesAddUp) {
    std::unique_ptr<DirectSoundBuffer> buffer;
    // At 44100 Hz one millisecond is 44.1 frames; the fractions must carry over, so 1000 steps
    // reach 44100 frames (176400 bytes), where truncating each step to 44 frames would give
    // 176000.
    ASSERT_EQ(ds_->CreateSoundBuffer(Secondary(Pcm(44100, 2, 16), 176400 * 2), &buffer), DS_OK);
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);
    for (int i = 0; i < 1000; ++i) virtualdev::Advance(1);  // 44.1 frames each
    EXPECT_EQ(Cursor(*buffer), 44100u * 4);
    EXPECT_EQ(virtualdev::CapturedBytes(), 44100u * 4);
}

TEST_F(VirtualDeviceTest, ASinglePassStopsAtTheEndOfTheRing) {
    auto buffer = EngineRing();
    std::vector<uint8_t> data = RandomBytes(2000, 5);
    ASSERT_EQ(buffer->WriteBuffer(0, data.data(), 2000), DS_OK);
    // A single pass from 1000 has 1000 ms left, so 3000 ms runs well past the end.
    ASSERT_EQ(buffer->SetCurrentPosition(1000), DS_OK);
    ASSERT_EQ(buffer->Play(0), DS_OK);
    virtualdev::Advance(3000);
    EXPECT_FALSE(buffer->IsPlaying());
    EXPECT_EQ(Cursor(*buffer), 0u);
    // Only bytes 1000 to 1999 are captured, and the cursor rests at 0.
    EXPECT_EQ(Captured(), std::vector<uint8_t>(data.begin() + 1000, data.end()));
    PumpAll();
    // Only the 1500 and 1995 markers lie between the start and the end; 500 does not fire.
    EXPECT_EQ(log_.events, (std::vector<int32_t>{a_, b_}));
}

// Volume and pan as DirectSound applies them, measured on a constant signal.
struct GainCase {
    // volume is in hundredths of a decibel from -10000 to 0, and pan runs from -10000 to 10000.
    int32_t volume, pan;
    double left, right;  // expected gain of each channel
};

// Runs every GainCase with the VirtualDeviceTest fixture.
class VirtualGainTest : public VirtualDeviceTest, public ::testing::WithParamInterface<GainCase> {};

TEST_P(VirtualGainTest, ScalesEachChannel) {
    const GainCase c = GetParam();
    // The same gains are checked on signed 16-bit and unsigned 8-bit samples.
    for (const uint16_t bits : {uint16_t{16}, uint16_t{8}}) {
        SCOPED_TRACE(bits);
        virtualdev::ClearCapture();
        const WAVEFORMATEX format = Pcm(1000, 2, bits);
        std::unique_ptr<DirectSoundBuffer> buffer;
        // 100 frames at 1000 Hz make a 100 ms ring.
        ASSERT_EQ(ds_->CreateSoundBuffer(Secondary(format, 100 * format.nBlockAlign), &buffer), DS_OK);
        // The 8-bit signal swings 100 either side of 128, staying within 28 to 228.
        const int full = bits == 16 ? 20000 : 100;  // around the silent level
        std::vector<uint8_t> data(100 * format.nBlockAlign);
        for (size_t frame = 0; frame < 100; ++frame) {
            // Alternating signs check that the gain scales both polarities the same way.
            const int sign = frame % 2 ? -1 : 1;
            if (bits == 16) {
                const int16_t s = static_cast<int16_t>(sign * full);
                std::memcpy(&data[frame * 4], &s, 2);
                std::memcpy(&data[frame * 4 + 2], &s, 2);
            } else {
                data[frame * 2] = data[frame * 2 + 1] = static_cast<uint8_t>(128 + sign * full);
            }
        }
        ASSERT_EQ(buffer->WriteBuffer(0, data.data(), static_cast<uint32_t>(data.size())), DS_OK);
        ASSERT_EQ(buffer->SetVolume(c.volume), DS_OK);
        ASSERT_EQ(buffer->SetPan(c.pan), DS_OK);
        ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);
        // 100 ms is one whole pass of the 100-frame ring, so the capture is exactly as long as the
        // data.
        virtualdev::Advance(100);
        const std::vector<uint8_t> out = Captured();
        ASSERT_EQ(out.size(), data.size());
        for (size_t frame = 0; frame < 100; ++frame) {
            const int sign = frame % 2 ? -1 : 1;
            for (int ch = 0; ch < 2; ++ch) {
                int value;
                if (bits == 16) {
                    int16_t s;
                    std::memcpy(&s, &out[frame * 4 + ch * 2], 2);
                    value = s;
                } else {
                    // 8-bit samples are unsigned with silence at 128, so they are recentred before
                    // comparing.
                    value = out[frame * 2 + ch] - 128;
                }
                const double expected = sign * full * (ch == 0 ? c.left : c.right);
                // A tolerance of one sample level absorbs rounding; with 8 bits, 0.501187 × 100 is
                // 50.1.
                ASSERT_NEAR(value, expected, 1.0) << "frame " << frame << " channel " << ch;
            }
        }
    }
}

// Gain is 10^(cB/2000): -600 gives 0.501187 and -2000 gives 0.1; a positive pan lowers the left
// channel, so -600 with pan 600 leaves the left at -1200, or 0.251189.
INSTANTIATE_TEST_SUITE_P(Table, VirtualGainTest,
                         ::testing::Values(GainCase{0, 0, 1.0, 1.0},                   // passes through
                                           GainCase{-600, 0, 0.501187, 0.501187},      // -6 dB: about half
                                           GainCase{-2000, 0, 0.1, 0.1},               // -20 dB: a tenth
                                           GainCase{-10000, 0, 0.0, 0.0},              // silence
                                           GainCase{0, 10000, 0.0, 1.0},               // right only
                                           GainCase{0, -10000, 1.0, 0.0},              // left only
                                           GainCase{0, -600, 1.0, 0.501187},           // right down 6 dB
                                           GainCase{-600, 600, 0.251189, 0.501187}));  // both together

TEST_F(VirtualDeviceTest, VolumeAndPanCheckTheirRangeAndTheirControls) {
    auto buffer = EngineRing();
    // Volume above 0 or below -10000 is refused, as is pan above 10000.
    EXPECT_EQ(buffer->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->SetVolume(-10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->SetPan(10001), DSERR_INVALIDPARAM);
    // Values inside the range are stored as given and read back unchanged.
    EXPECT_EQ(buffer->SetVolume(-1505), DS_OK);
    EXPECT_EQ(buffer->SetPan(-3000), DS_OK);
    int32_t volume = 0, pan = 0;
    EXPECT_EQ(buffer->GetVolume(&volume), DS_OK);
    EXPECT_EQ(buffer->GetPan(&pan), DS_OK);
    EXPECT_EQ(volume, -1505);
    EXPECT_EQ(pan, -3000);

    std::unique_ptr<DirectSoundBuffer> plain;
    // A buffer created with no flags refuses volume, pan and markers with DSERR_CONTROLUNAVAIL.
    ASSERT_EQ(ds_->CreateSoundBuffer(Secondary(Pcm(1000, 1, 8), 100, 0), &plain), DS_OK);
    EXPECT_EQ(plain->SetVolume(-100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetPan(100), DSERR_CONTROLUNAVAIL);
    const DSBPOSITIONNOTIFY marker{10, a_};
    EXPECT_EQ(plain->SetNotificationPositions(1, &marker), DSERR_CONTROLUNAVAIL);
}

TEST_F(VirtualDeviceTest, MarkersAndWritesOutsideTheRingAreRefused) {
    auto buffer = EngineRing();
    // A marker at 2000 lies one past the last byte of the 2000-byte ring.
    const DSBPOSITIONNOTIFY outside{2000, a_};
    EXPECT_EQ(buffer->SetNotificationPositions(1, &outside), DSERR_INVALIDPARAM);
    const uint8_t byte = 0;
    EXPECT_EQ(buffer->WriteBuffer(2000, &byte, 1), DSERR_INVALIDPARAM);
    std::vector<uint8_t> too_long(2001);
    EXPECT_EQ(buffer->WriteBuffer(0, too_long.data(), 2001), DSERR_INVALIDPARAM);
    // A null source is refused even for a one-byte write that would fit.
    EXPECT_EQ(buffer->WriteBuffer(0, nullptr, 1), DSERR_INVALIDPARAM);
}

TEST_F(VirtualDeviceTest, FreeRunMovesToTheNextMarkerWheneverTheQueueIsIdle) {
    auto buffer = EngineRing();
    // Like the output: each marker a rewrites the half that is not playing.
    std::vector<uint32_t> cursors;
    // Reading the cursor inside each callback shows where the device stood when that event was
    // handled.
    log_.on_event = [&](int32_t) { cursors.push_back(Cursor(*buffer)); };
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);
    virtualdev::SetFreeRun(true);
    // At most 20 pumps bound the loop if fewer than six events ever arrive.
    for (int i = 0; i < 20 && log_.events.size() < 6; ++i) msgloop::PumpMessages();
    virtualdev::SetFreeRun(false);
    const std::vector<int32_t> expected = {a_, a_, b_, a_, a_, b_};
    EXPECT_EQ(log_.events, expected);
    // Each event is handled before the cursor moves on.
    EXPECT_EQ(cursors, (std::vector<uint32_t>{500, 1500, 1995, 500, 1500, 1995}));
    // 0 to 1995 is 1995 bytes, then one full lap back to 1995 adds 2000, giving 3995.
    EXPECT_EQ(virtualdev::CapturedBytes(), 3995u);
    for (int i = 0; i < 5; ++i) msgloop::PumpMessages();
    // With free run off, pumping no longer moves the cursor.
    EXPECT_EQ(Cursor(*buffer), 1995u);  // off again: nothing moves
}

TEST_F(VirtualDeviceTest, FreeRunWithoutMarkersGoesRoundTheRing) {
    std::unique_ptr<DirectSoundBuffer> buffer;
    // With no markers, each free-run move covers the whole 300-byte ring, so the capture grows in
    // multiples of 300.
    ASSERT_EQ(ds_->CreateSoundBuffer(Secondary(Pcm(1000, 1, 8), 300), &buffer), DS_OK);
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);
    virtualdev::SetFreeRun(true);
    for (int i = 0; i < 4; ++i) msgloop::PumpMessages();
    virtualdev::SetFreeRun(false);
    EXPECT_GE(virtualdev::CapturedBytes(), 600u);
    EXPECT_EQ(virtualdev::CapturedBytes() % 300, 0u);
}

TEST_F(VirtualDeviceTest, DestroyEventDropsADeliveryStillQueued) {
    auto buffer = EngineRing();
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);
    // 600 ms passes the 500 marker, but nothing has been pumped, so its delivery is still queued.
    virtualdev::Advance(600);  // marker a is queued, not yet delivered
    dx_->DestroyEvent(a_);
    PumpAll();
    EXPECT_TRUE(log_.events.empty());
    virtualdev::Advance(1400);
    PumpAll();
    // Advancing to 2000 passes 1500 (a, now destroyed) and 1995, so only b arrives.
    EXPECT_EQ(log_.events, std::vector<int32_t>{b_});
}

TEST_F(VirtualDeviceTest, EventsRunOnTheThreadThatCreatedThem) {
    auto buffer = EngineRing();
    EventLog worker_log;
    int32_t worker_event = 0;
    std::atomic<bool> created{false}, quit{false}, delivered{false};
    worker_log.on_event = [&](int32_t) { delivered = true; };
    std::thread worker([&] {
        // The event is created on the worker, so its deliveries are queued to the worker's message
        // loop.
        worker_event = dx_->CreateEvent(&worker_log);
        created = true;
        while (!quit) {
            msgloop::WaitMessage(10);
            msgloop::PumpMessages();
        }
        // Drains anything queued between the last pump and quit.
        PumpAll();
    });
    while (!created) std::this_thread::yield();
    const DSBPOSITIONNOTIFY markers[] = {{500, a_}, {600, worker_event}};
    ASSERT_EQ(buffer->SetNotificationPositions(2, markers), DS_OK);
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);
    // 700 ms passes both 500 and 600 on the main thread's device.
    virtualdev::Advance(700);  // on this thread
    PumpAll();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The worker's delivery may lag behind the main thread, so wait for it for up to 5 s.
    while (!delivered && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    quit = true;
    // The id is read before join, because a joined thread reports a default id.
    const std::thread::id worker_id = worker.get_id();
    worker.join();
    ASSERT_EQ(log_.threads.size(), 1u);
    EXPECT_EQ(log_.threads[0], std::this_thread::get_id());
    ASSERT_EQ(worker_log.threads.size(), 1u);
    EXPECT_EQ(worker_log.threads[0], worker_id);
}

TEST_F(VirtualDeviceTest, ThousandsOfEventsComeAndGoWithoutLeaking) {
    EventRouter& router = EventRouter::Instance();
    const size_t before = router.Count();
    for (int i = 0; i < 5000; ++i) {
        const int32_t first = dx_->CreateEvent(&log_);
        const int32_t second = dx_->CreateEvent(&log_);
        // Ids are never 0 and two live events never share one.
        ASSERT_NE(first, 0);
        ASSERT_NE(first, second);
        dx_->DestroyEvent(first);
        dx_->DestroyEvent(second);
    }
    // Destroying every created event returns the router to its starting count.
    EXPECT_EQ(router.Count(), before);
    // Events still alive go with the root object that made them.
    dx_->CreateEvent(&log_);
    // Resetting the root object removes the event still alive, so the count falls back again.
    dx_.reset();
    EXPECT_EQ(router.Count(), before);
}

TEST_F(VirtualDeviceTest, ADestroyedBufferLeavesTheOthersPlaying) {
    auto first = EngineRing();
    std::unique_ptr<DirectSoundBuffer> second;
    ASSERT_EQ(ds_->CreateSoundBuffer(Secondary(Pcm(1000, 1, 8), 1000), &second), DS_OK);
    ASSERT_EQ(first->Play(DSBPLAY_LOOPING), DS_OK);
    ASSERT_EQ(second->Play(DSBPLAY_LOOPING), DS_OK);
    // The first buffer is destroyed while playing; 250 ms later the second's cursor has moved by
    // exactly 250.
    first.reset();
    virtualdev::Advance(250);
    EXPECT_EQ(Cursor(*second), 250u);
}

}  // namespace
}  // namespace dsound
