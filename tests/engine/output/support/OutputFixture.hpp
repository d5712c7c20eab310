// An output on the virtual device, with a recording owner, and a clock the
// test moves by hand: events reach the output when the queue is pumped.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/output/SoundOut.hpp"
#include "engine/output/ZazovavLoader.hpp"
#include "platform/dsound/VirtualDevice.hpp"
#include "platform/msgloop/MessageLoop.hpp"
#include "support/MemoryStream.hpp"
#include "support/RecordingCallback.hpp"

namespace outtest {

class OutputFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The virtual device's clock is held still here, so it moves only when Run calls Advance
        // and the test decides how much audio has been played.
        dsound::virtualdev::SetFreeRun(false);
        loader_ = std::make_unique<engine::ZazovavLoader>();
        // 44100 Hz, two channels, 16 bits, on the virtual device. ASSERT_TRUE returns from SetUp
        // on failure, so no output is made from a loader that failed.
        ASSERT_TRUE(loader_->Initialize(44100, 2, 16, "virtual"));
        out_ = loader_->CreateSoundOut();
        ASSERT_TRUE(out_);
        // Forced to 16 bits so the captured bytes are 16-bit stereo frames that FrameNumbers can
        // read back.
        out_->put_Force16Bit(VARIANT_TRUE);
        owner_ = com::Make<RecordingCallback>();
        // Messages queued while the output and owner were set up are delivered first, and the
        // capture is emptied after them, so a test sees only the bytes of its own playback.
        Pump();
        dsound::virtualdev::ClearCapture();
    }

    void TearDown() override {
        // The output is released before the loader that made it, and the queue is pumped last so
        // messages posted while they shut down are handled inside the test.
        out_.reset();
        loader_.reset();
        Pump();
        dsound::virtualdev::ClearCapture();
    }

    static void Pump() {
        // Runs until PumpMessages reports nothing handled, at most 1000 rounds, so a queue that
        // keeps refilling cannot hang the test.
        for (int i = 0; i < 1000 && msgloop::PumpMessages() > 0; ++i) {
        }
    }

    bool Open(com::Ptr<MemoryStream> stream) {
        // The stream is kept in the fixture so it lives as long as the output that reads it.
        stream_ = stream;
        _IDSOutCallback* callback = owner_.get();
        VARIANT_BOOL ok = VARIANT_FALSE;
        // A failing HRESULT is recorded without ending the test. ok then stays VARIANT_FALSE
        // unless the call set it.
        EXPECT_EQ(out_->Initialize(stream.get(), &callback, &ok), S_OK);
        return ok != VARIANT_FALSE;
    }

    bool Play() {
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(out_->Play(&ok), S_OK);
        return ok != VARIANT_FALSE;
    }

    bool SeekTo(int16_t value, SEEK_MODE mode) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(out_->SeekTo(value, &mode, &ok), S_OK);
        return ok != VARIANT_FALSE;
    }

    // Plays ms milliseconds in steps, delivering the events after each step.
    void Run(int ms, int step = 5) {
        for (int done = 0; done < ms; done += step) {
            // The last step is cut to what remains: ms = 12 with step 5 advances 5, 5, then 2.
            dsound::virtualdev::Advance(static_cast<uint32_t>(std::min(step, ms - done)));
            Pump();
        }
    }

    int32_t Position() {
        // -1 is returned if get_position does not write a value.
        int32_t ms = -1;
        EXPECT_EQ(out_->get_position(&ms), S_OK);
        return ms;
    }

    DS_PlayState Status() {
        DS_PlayState state = STAT_STOPPED;
        out_->get_Status(&state);
        return state;
    }

    static std::vector<uint8_t> Captured() {
        // Sized to what the device holds, then shrunk to the count TakeCaptured reports having
        // copied.
        std::vector<uint8_t> bytes(dsound::virtualdev::CapturedBytes());
        bytes.resize(dsound::virtualdev::TakeCaptured(bytes.data(), bytes.size()));
        return bytes;
    }

    std::unique_ptr<engine::ZazovavLoader> loader_;
    com::Ptr<engine::SoundOut> out_;
    com::Ptr<RecordingCallback> owner_;
    com::Ptr<MemoryStream> stream_;
};

}  // namespace outtest
