// The null device: cursors follow the monotonic clock and markers arrive
// through the creating thread's message loop. Bounds are generous: these
// check that time moves the cursor, not how precisely.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/dsound/DirectSound.hpp"
#include "tests/platform/dsound/DsoundTestSupport.hpp"

namespace dsound {
namespace {

using namespace std::chrono_literals;
using test::EventLog;
using test::Pcm;
using test::PumpUntil;
using test::Secondary;

// Each test gets a fresh root object and a buffer device opened by the name "null", so no cursor
// or marker state carries over from one test to the next.
class NullDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dx_ = CreateDirectX8();
        // ASSERT_EQ in SetUp ends the test here if the device cannot be opened, before any test
        // body touches ds_.
        ASSERT_EQ(dx_->DirectSoundCreate("null", &ds_), DS_OK);
    }

    // 8-bit mono at 1000 frames per second: one byte per millisecond.
    std::unique_ptr<DirectSoundBuffer> Ring(uint32_t ms) {
        std::unique_ptr<DirectSoundBuffer> buffer;
        // ASSERT_EQ works only in functions returning void, so a failed creation is recorded here
        // and the caller receives an empty pointer.
        EXPECT_EQ(ds_->CreateSoundBuffer(Secondary(Pcm(1000, 1, 8), ms), &buffer), DS_OK);
        return buffer;
    }

    static uint32_t Cursor(DirectSoundBuffer& buffer) {
        uint32_t play = 0;
        // Only the play cursor is read; passing nullptr for the write cursor is accepted.
        EXPECT_EQ(buffer.GetCurrentPosition(&play, nullptr), DS_OK);
        return play;
    }

    std::unique_ptr<DirectX8> dx_;
    std::unique_ptr<DirectSound8> ds_;
};

TEST_F(NullDeviceTest, TheCursorFollowsTheClockAndStopHoldsIt) {
    // 60000 bytes at one byte per millisecond is a 60 s ring, so the 200 ms run never wraps and
    // the cursor equals elapsed milliseconds.
    auto buffer = Ring(60000);
    EXPECT_EQ(Cursor(*buffer), 0u);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(200ms);
    const uint32_t cursor = Cursor(*buffer);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The lower bound leaves 50 ms for a slow start; the upper bound uses a time taken after the
    // cursor read, measured from before Play.
    EXPECT_GE(cursor, 150u);
    EXPECT_LE(cursor, static_cast<uint32_t>(elapsed.count()));
    ASSERT_EQ(buffer->Stop(), DS_OK);
    const uint32_t stopped = Cursor(*buffer);
    std::this_thread::sleep_for(50ms);
    // While stopped, 50 ms of sleep must leave the cursor where Stop put it.
    EXPECT_EQ(Cursor(*buffer), stopped);
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(50ms);
    // Play resumes from the held position rather than from 0, so the cursor ends past it.
    EXPECT_GT(Cursor(*buffer), stopped);
}

TEST_F(NullDeviceTest, MarkersArriveInOrderOnTheCreatingThread) {
    auto buffer = Ring(200);
    EventLog log;
    const int32_t a = dx_->CreateEvent(&log);
    const int32_t b = dx_->CreateEvent(&log);
    // In a 200 ms ring these fire a at 50 ms and b at 150 ms on each pass.
    const DSBPOSITIONNOTIFY markers[] = {{50, a}, {150, b}};
    ASSERT_EQ(buffer->SetNotificationPositions(2, markers), DS_OK);
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), DS_OK);
    ASSERT_TRUE(PumpUntil([&] { return log.events.size() >= 5; }, 10s));
    buffer->Stop();
    EXPECT_EQ(log.events[0], a);
    // Neighbouring events must differ, so the a, b alternation shows no marker was skipped or
    // repeated on any pass.
    for (size_t i = 1; i < log.events.size(); ++i) EXPECT_NE(log.events[i], log.events[i - 1]) << i;
    for (const std::thread::id id : log.threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(NullDeviceTest, ASinglePassEndsByItselfAtTheStart) {
    auto buffer = Ring(100);
    // Starting 40 bytes in, a pass without DSBPLAY_LOOPING has 60 ms to play before the end of the
    // 100-byte ring.
    ASSERT_EQ(buffer->SetCurrentPosition(40), DS_OK);
    ASSERT_EQ(buffer->Play(0), DS_OK);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Nothing is pumped here, so the single pass must end without the message loop's help.
    while (buffer->IsPlaying() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(buffer->IsPlaying());
    EXPECT_EQ(Cursor(*buffer), 0u);
}

TEST_F(NullDeviceTest, BuffersOutliveTheirDeviceAndManyPlayAtOnce) {
    std::vector<std::unique_ptr<DirectSoundBuffer>> buffers;
    for (int i = 0; i < 8; ++i) {
        buffers.push_back(Ring(1000));
        ASSERT_EQ(buffers.back()->Play(DSBPLAY_LOOPING), DS_OK);
    }
    // The device is released while all eight buffers are still playing.
    ds_.reset();
    std::this_thread::sleep_for(30ms);
    // After 30 ms each buffer's cursor has still moved, so the buffers run without their device.
    for (auto& buffer : buffers) EXPECT_GT(Cursor(*buffer), 0u);
    buffers.clear();
}

}  // namespace
}  // namespace dsound
