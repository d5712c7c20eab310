// Playback on the virtual device: when the output refills, stops and reports,
// what the listener hears, and where the position says playback is.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/Formats.hpp"
#include "support/OutputFixture.hpp"
#include "support/Patterns.hpp"

namespace {

using namespace mellix;
using outtest::MemoryStream;
using Strings = std::vector<std::string>;

constexpr size_t kRate = 44100;

// Builds a 44.1 kHz, 16-bit stereo PCM stream of `frames` frames filled by CountingStereo16. The
// tests read the captured output back with FrameNumbers and check with FirstBreak that the numbers
// run on without a gap.
com::Ptr<MemoryStream> Counting(size_t frames) {
    return MemoryStream::Pcm(kRate, 2, 16, outtest::CountingStereo16(frames));
}

// Adds nothing to OutputFixture. Open, Play, Run, Position, Captured, Pump, SeekTo, Status, out_,
// owner_ and stream_ all come from there.
class SoundOutPlayback : public outtest::OutputFixture {};

TEST_F(SoundOutPlayback, AStreamShorterThanAHalfStopsWhereItsDataEnds) {
    // 0.3 s at kRate is 44100 * 3 / 10 = 13230 frames.
    ASSERT_TRUE(Open(Counting(kRate * 3 / 10)));
    ASSERT_TRUE(Play());
    EXPECT_EQ(owner_->events, Strings{"playing"});
    // At 295 ms the 300 ms of data is not used up, so the status must still be playing. The next 5
    // ms reaches the end.
    Run(295);
    EXPECT_EQ(Status(), STAT_PLAYING);
    Run(5);
    EXPECT_EQ(Status(), STAT_STOPPED);
    EXPECT_EQ(owner_->events, (Strings{"playing", "stopped", "end"}));

    // Exactly the 0.3 s of audio: no silence is played after the data.
    const auto frames = outtest::FrameNumbers(Captured());
    // The captured frame count must equal the data exactly, with nothing padded after it.
    ASSERT_EQ(frames.size(), kRate * 3 / 10);
    // FirstBreak is expected to return its end argument when no number is skipped or repeated. The
    // last argument is the number the first frame should carry: 1 from the start, 10 * kRate + 1
    // after a seek to 10 s.
    EXPECT_EQ(outtest::FirstBreak(frames, 0, kRate * 3 / 10, 1), kRate * 3 / 10);
}

TEST_F(SoundOutPlayback, ATwoSecondStreamStopsTwoSecondsAfterTheStart) {
    ASSERT_TRUE(Open(Counting(kRate * 2)));
    ASSERT_TRUE(Play());
    Run(1995);
    EXPECT_EQ(Status(), STAT_PLAYING);
    EXPECT_EQ(owner_->events, Strings{"playing"});
    // Even 5 ms before the data ends, the reported position must not run ahead of the stream's
    // 2000 ms.
    EXPECT_LE(Position(), 2000);
    Run(5);
    EXPECT_EQ(owner_->events, (Strings{"playing", "stopped", "end"}));

    const auto frames = outtest::FrameNumbers(Captured());
    ASSERT_EQ(frames.size(), kRate * 2);
    EXPECT_EQ(outtest::FirstBreak(frames, 0, kRate * 2, 1), kRate * 2);
    // After the end the output holds still until told otherwise.
    Run(3000);
    EXPECT_EQ(owner_->events.size(), 3u);
}

TEST_F(SoundOutPlayback, TheEndIsHeardOnTimeWhereverItFallsInTheRing) {
    // Lengths that end in either half, on a half's border and across passes.
    for (int ms : {1, 300, 999, 1000, 1001, 1500, 2999, 3000, 7770}) {
        SCOPED_TRACE(ms);
        ASSERT_TRUE(Open(Counting(kRate * ms / 1000)));
        // Events from the previous length are cleared so that each check sees only this run.
        owner_->events.clear();
        ASSERT_TRUE(Play());
        int32_t last_position = 0;
        int waited = 0;
        // Steps in 5 ms slices while playing. The ms + 3000 bound ends the loop even if the output
        // never stops.
        while (Status() == STAT_PLAYING && waited < ms + 3000) {
            // Read before each step, so this holds the last position seen while still playing.
            last_position = Position();
            Run(5);
            waited += 5;
        }
        EXPECT_EQ(owner_->events, (Strings{"playing", "stopped", "end"}));
        // The stop must come within one 5 ms slice of the data's end. For example, a 1 ms stream
        // stops after the first slice: waited = 5, which is at most 6.
        EXPECT_LE(waited, ms + 5);
        EXPECT_LE(last_position, ms + 1);
        // All of the data, then at most the one step the cursor took past
        // the end before the stop was delivered.
        const auto frames = outtest::FrameNumbers(Captured());
        // For 7770 ms this is 44100 * 7770 / 1000 = 342657 frames. size_t keeps the product from
        // overflowing int.
        const size_t data = size_t(kRate) * ms / 1000;
        ASSERT_GE(frames.size(), data);
        // One 5 ms step past the end is kRate * 5 / 1000 = 220 frames (integer division of 220.5).
        EXPECT_LE(frames.size(), data + kRate * 5 / 1000);
        EXPECT_EQ(outtest::FirstBreak(frames, 0, data, 1), data);
    }
}

TEST_F(SoundOutPlayback, PauseAndResumeKeepThePosition) {
    ASSERT_TRUE(Open(Counting(kRate * 10)));
    ASSERT_TRUE(Play());
    Run(1990);
    // Position checks allow 2 ms either way.
    EXPECT_NEAR(Position(), 1990, 2);
    ASSERT_EQ(out_->Pause(), S_OK);
    EXPECT_EQ(Status(), STAT_PAUSING);
    Run(3000);
    // Three seconds of pause must not move the position.
    EXPECT_NEAR(Position(), 1990, 2);
    // LoopMilliseconds is still 0 here, because playback has not passed the 2000 ms mark.
    EXPECT_EQ(out_->LoopMilliseconds(), 0);

    ASSERT_EQ(out_->Pause(), S_OK);  // resumes
    EXPECT_EQ(Status(), STAT_PLAYING);
    Run(110);
    // The 110 ms after resuming take playback from 1990 to 2100 ms. At that point LoopMilliseconds
    // is expected to read 2000.
    EXPECT_NEAR(Position(), 2100, 2);
    EXPECT_EQ(out_->LoopMilliseconds(), 2000);
    EXPECT_EQ(owner_->events, (Strings{"playing", "paused", "playing"}));

    // Nothing lost or repeated across the pause.
    const auto frames = outtest::FrameNumbers(Captured());
    // 2.1 s is 92610 frames, which shows nothing was played twice or dropped while paused.
    EXPECT_NEAR(static_cast<double>(frames.size()), 2.1 * kRate, 2);
    EXPECT_EQ(outtest::FirstBreak(frames, 0, frames.size(), 1), frames.size());
}

TEST_F(SoundOutPlayback, PlayWhilePausedResumesAndPlayWhilePlayingDoesNothing) {
    ASSERT_TRUE(Open(Counting(kRate * 10)));
    ASSERT_TRUE(Play());
    // A second Play while playing must add no event.
    ASSERT_TRUE(Play());
    ASSERT_EQ(out_->Pause(), S_OK);
    // Play while paused resumes and reports "playing" again, like Pause does.
    ASSERT_TRUE(Play());
    EXPECT_EQ(owner_->events, (Strings{"playing", "paused", "playing"}));
}

TEST_F(SoundOutPlayback, SeekWhilePausedWritesNothingAndResumesAtTheTarget) {
    ASSERT_TRUE(Open(Counting(kRate * 40)));
    ASSERT_TRUE(Play());
    Run(1200);
    ASSERT_EQ(out_->Pause(), S_OK);
    // Called only to empty the capture, so that later checks see only audio written after this
    // point.
    Captured();
    const int reads = stream_->reads;

    ASSERT_TRUE(SeekTo(10, SEEK_SECONDS));
    // A seek while paused must not read from the stream.
    EXPECT_EQ(stream_->reads, reads);
    EXPECT_EQ(Status(), STAT_PAUSING);
    EXPECT_EQ(owner_->events, (Strings{"playing", "paused"}));
    // The position jumps to the target at once, before anything is played.
    EXPECT_EQ(Position(), 10000);
    Run(500);
    // Still paused, so nothing reaches the device.
    EXPECT_TRUE(Captured().empty());

    ASSERT_EQ(out_->Pause(), S_OK);
    Run(1600);
    EXPECT_NEAR(Position(), 11600, 2);
    const auto frames = outtest::FrameNumbers(Captured());
    ASSERT_FALSE(frames.empty());
    // The first frame heard is 10 * 44100 + 1 = 441001, the frame just after the 10 s target.
    EXPECT_EQ(outtest::FirstBreak(frames, 0, frames.size(), 10 * kRate + 1), frames.size());
}

TEST_F(SoundOutPlayback, SeekWhilePlayingRefillsAtOnce) {
    ASSERT_TRUE(Open(Counting(kRate * 40)));
    ASSERT_TRUE(Play());
    Run(700);
    Captured();
    const int reads = stream_->reads;
    ASSERT_TRUE(SeekTo(20, SEEK_SECONDS));
    // A seek while playing must read new data from the stream at once.
    EXPECT_GT(stream_->reads, reads);
    EXPECT_EQ(owner_->events, Strings{"playing"});
    Run(2600);
    EXPECT_NEAR(Position(), 22600, 2);
    const auto frames = outtest::FrameNumbers(Captured());
    EXPECT_EQ(outtest::FirstBreak(frames, 0, frames.size(), 20 * kRate + 1), frames.size());
}

TEST_F(SoundOutPlayback, AMarkerPassedBeforeASeekDoesNotOverwriteWhatPlays) {
    ASSERT_TRUE(Open(Counting(kRate * 40)));
    ASSERT_TRUE(Play());
    Run(490);
    // Moves the virtual device 20 ms without pumping messages, so the marker event stays queued
    // until Pump.
    dsound::virtualdev::Advance(20);  // the 500 ms marker fires but is not delivered yet
    ASSERT_TRUE(SeekTo(10, SEEK_SECONDS));
    Captured();
    // Delivers the stale marker after the seek. The frames below must still start at 441001 and
    // fill exactly 3 s.
    Pump();
    Run(3000);
    const auto frames = outtest::FrameNumbers(Captured());
    ASSERT_EQ(frames.size(), 3 * kRate);
    EXPECT_EQ(outtest::FirstBreak(frames, 0, frames.size(), 10 * kRate + 1), frames.size());
}

TEST_F(SoundOutPlayback, AnEndMarkerPassedBeforeASeekDoesNotCountAPass) {
    ASSERT_TRUE(Open(Counting(kRate * 40)));
    ASSERT_TRUE(Play());
    Run(1990);
    dsound::virtualdev::Advance(10);  // the 1995 ms marker fires but is not delivered yet
    ASSERT_TRUE(SeekTo(10, SEEK_SECONDS));
    Pump();
    // LoopMilliseconds equals the seek target exactly, so the late end marker added no pass.
    EXPECT_EQ(out_->LoopMilliseconds(), 10000);
    Run(2600);
    EXPECT_NEAR(Position(), 12600, 2);
}

TEST_F(SoundOutPlayback, PlayingAgainAfterTheEndStartsAtTheBufferStart) {
    ASSERT_TRUE(Open(Counting(kRate * 2)));
    ASSERT_TRUE(Play());
    Run(2500);
    ASSERT_EQ(Status(), STAT_STOPPED);
    // Rewinding by percent makes a second Play start from frame 1 again.
    ASSERT_TRUE(SeekTo(0, SEEK_PERCENT));
    Captured();
    ASSERT_TRUE(Play());
    Run(2500);
    const auto frames = outtest::FrameNumbers(Captured());
    ASSERT_EQ(frames.size(), kRate * 2);
    // The whole 2 s plays again, counted from frame 1.
    EXPECT_EQ(outtest::FirstBreak(frames, 0, frames.size(), 1), 2 * kRate);
    EXPECT_EQ(owner_->events, (Strings{"playing", "stopped", "end", "playing", "stopped", "end"}));
}

TEST_F(SoundOutPlayback, SeekToTheStartWhileStoppedRewinds) {
    ASSERT_TRUE(Open(Counting(kRate * 10)));
    ASSERT_TRUE(Play());
    Run(2600);
    // StopPlay zeroes the position, the pass count and the write cursor.
    ASSERT_EQ(out_->StopPlay(), S_OK);
    EXPECT_EQ(Position(), 0);
    EXPECT_EQ(out_->LoopMilliseconds(), 0);
    EXPECT_EQ(out_->WriteCursor(), 0);

    ASSERT_TRUE(SeekTo(0, SEEK_PERCENT));
    EXPECT_EQ(Status(), STAT_STOPPED);
    // The seek while stopped neither starts playback nor reports anything.
    EXPECT_EQ(owner_->events, (Strings{"playing", "stopped"}));
    EXPECT_EQ(out_->LoopMilliseconds(), 0);
    // Seeking to 0 % puts the stream back at byte 0.
    EXPECT_EQ(stream_->offset, 0u);
    EXPECT_EQ(Position(), 0);

    Captured();
    ASSERT_TRUE(Play());
    Run(1000);
    const auto frames = outtest::FrameNumbers(Captured());
    EXPECT_EQ(outtest::FirstBreak(frames, 0, frames.size(), 1), frames.size());
}

TEST_F(SoundOutPlayback, ARefusedSeekChangesNothing) {
    ASSERT_TRUE(Open(Counting(kRate * 5)));
    ASSERT_TRUE(Play());
    Run(700);
    // 60 s lies past this 5 s stream and 101 % lies past 100. MemoryStream::SeekTo answers both
    // with STREAM_OUT_OF_RANGE.
    EXPECT_FALSE(SeekTo(60, SEEK_SECONDS));
    EXPECT_FALSE(SeekTo(101, SEEK_PERCENT));
    // The refused seeks leave playback where it was and let it keep running.
    EXPECT_NEAR(Position(), 700, 2);
    Run(300);
    EXPECT_NEAR(Position(), 1000, 2);
}

TEST_F(SoundOutPlayback, PositionRunsOnAcrossTheWrap) {
    ASSERT_TRUE(Open(Counting(kRate * 20)));
    ASSERT_TRUE(Play());
    int32_t last = 0;
    // Reads the position every 5 ms for 6 s, across three 2000 ms passes. Each reading must be
    // within 2 ms of the time played and never lower than the one before.
    for (int t = 5; t <= 6000; t += 5) {
        Run(5);
        const int32_t ms = Position();
        ASSERT_NEAR(ms, t, 2) << "at " << t;
        ASSERT_GE(ms, last) << "at " << t;
        last = ms;
    }
}

TEST_F(SoundOutPlayback, PositionIsRightWhenTheEndMarkerArrivesAfterTheWrap) {
    ASSERT_TRUE(Open(Counting(kRate * 20)));
    ASSERT_TRUE(Play());
    Run(1990);
    // The cursor wraps before the marker's event is delivered.
    dsound::virtualdev::Advance(20);
    // The position is read twice before Pump and once after. All three readings must agree, so
    // neither reading nor the late marker counts the pass a second time.
    EXPECT_NEAR(Position(), 2010, 2);
    EXPECT_NEAR(Position(), 2010, 2);
    Pump();
    EXPECT_NEAR(Position(), 2010, 2);
    Run(100);
    EXPECT_NEAR(Position(), 2110, 2);
}

TEST_F(SoundOutPlayback, PositionIsRightWhenTheEndMarkerArrivesBeforeTheWrap) {
    ASSERT_TRUE(Open(Counting(kRate * 20)));
    ASSERT_TRUE(Play());
    Run(1990);
    Run(7, 7);  // past the 1995 ms marker, not yet wrapped
    // LoopMilliseconds already reads 2000 once the marker is delivered, even though the position
    // is still at 1997.
    EXPECT_EQ(out_->LoopMilliseconds(), 2000);
    EXPECT_NEAR(Position(), 1997, 2);
    Run(6, 6);
    EXPECT_NEAR(Position(), 2003, 2);
    Run(1000);
    EXPECT_NEAR(Position(), 3003, 2);
}

// name appears in the failure trace, and record is the wave format record that the stream is
// opened with.
struct FormatCase {
    const char* name;
    std::vector<uint8_t> record;
};

// The position after a seek counts from the seek target, whatever the format
// and however far the decoder has read ahead, in every play state.
TEST_F(SoundOutPlayback, PositionAfterASeekIsTheTargetPlusWhatPlayed) {
    const std::vector<FormatCase> formats = {
        {"16-bit stereo", outtest::PcmRecord(44100, 2, 16)},
        {"8-bit mono", outtest::PcmRecord(8000, 1, 8)},
        {"24-bit stereo", outtest::PcmRecord(48000, 2, 24)},
        {"IMA ADPCM", outtest::ImaAdpcmRecord(22050, 2)},
        {"MS ADPCM", outtest::MsAdpcmRecord(11025, 1)},
        {"mu-law", outtest::G711Record(mmio::WAVE_FORMAT_MULAW, 8000, 1)},
    };
    // The play state in which the seek is made.
    enum class When { Playing, Paused, Stopped };
    for (const auto& format : formats) {
        for (When when : {When::Playing, When::Paused, When::Stopped}) {
            SCOPED_TRACE(std::string(format.name) + " " + std::to_string(static_cast<int>(when)));
            const size_t align = outtest::BlockAlign(format.record);
            // About 40 s of data, rounded down to whole blocks. For IMA ADPCM: 22125 * 40 =
            // 885000, and 885000 / 2048 * 2048 = 884736.
            const size_t bytes = outtest::AvgBytes(format.record) * 40 / align * align;
            // The data is all zero bytes, because only the position is checked.
            ASSERT_TRUE(Open(com::Make<MemoryStream>(format.record, std::vector<uint8_t>(bytes, 0))));
            ASSERT_TRUE(Play());
            Run(700);
            if (when == When::Paused) out_->Pause();
            if (when == When::Stopped) out_->StopPlay();
            ASSERT_TRUE(SeekTo(30, SEEK_SECONDS));
            // Only the paused and stopped cases need Play to start again after the seek.
            if (when != When::Playing) {
                ASSERT_TRUE(Play());
            }
            int played = 0;
            // The check points straddle the 2000 ms pass boundary at 1990 and 2010.
            for (int at : {0, 300, 1000, 1990, 2010, 3500}) {
                // Runs only the time since the previous check point.
                Run(at - played);
                played = at;
                // The position must be within 250 ms of 30000 plus the time played since the seek.
                EXPECT_LE(std::abs(Position() - (30000 + played)), 250) << "after " << played << " ms";
            }
            // Each case ends stopped before the next Open.
            out_->StopPlay();
        }
    }
}

TEST_F(SoundOutPlayback, StopPlayResetsAndIgnoresLateEvents) {
    ASSERT_TRUE(Open(Counting(kRate * 10)));
    ASSERT_TRUE(Play());
    Run(2600);
    // From 2600 to 3600 ms, which is past 2000 + 1500 ms.
    dsound::virtualdev::Advance(1000);  // the 1500 ms marker of the second pass, not yet delivered
    ASSERT_EQ(out_->StopPlay(), S_OK);
    const int reads = stream_->reads;
    Pump();
    // The late marker delivered after StopPlay must not cause another read.
    EXPECT_EQ(stream_->reads, reads);
    EXPECT_EQ(Status(), STAT_STOPPED);
    EXPECT_EQ(Position(), 0);
    EXPECT_EQ(owner_->events, (Strings{"playing", "stopped"}));
    // A second StopPlay reports nothing new.
    ASSERT_EQ(out_->StopPlay(), S_OK);  // already stopped: nothing
    EXPECT_EQ(owner_->events.size(), 2u);
}

TEST_F(SoundOutPlayback, TheOwnerHearsEverySixteenBitBlock) {
    ASSERT_TRUE(Open(Counting(kRate * 2)));
    ASSERT_TRUE(Play());
    Run(2500);
    // 2 s of 16-bit stereo is 44100 * 2 * 4 = 352800 bytes.
    EXPECT_EQ(owner_->sample_bytes, int64_t{kRate} * 2 * 4);
}

TEST_F(SoundOutPlayback, TheOwnerMayPlayAgainWhenItHearsTheStop) {
    ASSERT_TRUE(Open(Counting(kRate / 2)));
    int replays = 0;
    owner_->on_status = [&](DS_PlayState state) {
        // replays++ > 0 lets only the first stop trigger a replay. The second stop then runs its
        // course.
        if (state != STAT_STOPPED || replays++ > 0) return;
        EXPECT_TRUE(SeekTo(0, SEEK_PERCENT));
        EXPECT_TRUE(Play());
    };
    ASSERT_TRUE(Play());
    Run(500);
    // The owner's seek and Play inside the stop callback come before "end" is recorded.
    EXPECT_EQ(owner_->events, (Strings{"playing", "stopped", "playing", "end"}));
    Captured();
    Run(300);
    const auto frames = outtest::FrameNumbers(Captured());
    // Frames captured after the replay must run on without a gap.
    EXPECT_EQ(outtest::FirstBreak(frames, 0, frames.size(), 1), frames.size());
    Run(1000);
    EXPECT_EQ(owner_->events.back(), "end");
    EXPECT_EQ(Status(), STAT_STOPPED);
}

TEST_F(SoundOutPlayback, TheOwnerMayReleaseTheOutputWhenItStops) {
    ASSERT_TRUE(Open(Counting(kRate / 2)));
    owner_->on_status = [this](DS_PlayState state) {
        // Drops the output from inside its own status callback.
        if (state == STAT_STOPPED) out_.reset();
    };
    ASSERT_TRUE(Play());
    Run(2000);
    // The output is gone, and the events up to "end" were still recorded.
    EXPECT_FALSE(out_);
    EXPECT_EQ(owner_->events, (Strings{"playing", "stopped", "end"}));
}

}  // namespace
