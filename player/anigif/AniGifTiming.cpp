// Animation: one one-shot timer at a time (the frame timer, or the short
// build-up timer of a staged build), frame delays with a floor, loop counting,
// and the properties that start, stop and reshape the animation.
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "player/anigif/AniGif.hpp"

namespace anigif {

namespace {
constexpr uint32_t kBuildUpMs = 20;
}

// Never less than min_frame_delay_ (10..32700): a frame stored with 0 ms waits the minimum.
uint32_t AniGif::FrameDelay() const {
    const GIFFrame& f = frames_[static_cast<size_t>(current_frame_ - 1)];
    return static_cast<uint32_t>(std::max(f.DelayMs, min_frame_delay_));
}

// Mode 0 kills the timer and marks the animation stopped, 1 schedules the next frame, 2 a build-up
// step. Returns true only when a timer was set; a running animation (action_ 1) is left as it is.
bool AniGif::ManageTimers(int mode) {
    if (mode == 0) {
        if (host_.timers) host_.timers->Kill(TimerId());
        action_ = 0;
        return false;
    }
    if (action_ == 1) return false;
    action_ = 0;
    // Nothing is scheduled with nothing loaded, in design mode, without a timer service, or for a
    // single frame unless a build step was asked for.
    if (current_frame_ == 0 || !host_.user_mode || (frames_.size() < 2 && mode != 2) || !host_.timers) {
        return false;
    }
    // A staged build that was interrupted resumes before anything animates.
    if (building_) mode = 2;
    bool ok = mode == 2 ? host_.timers->Set(TimerId(), kBuildUpMs, [this] { TimerProcBuildUp(); })
                        : host_.timers->Set(TimerId(), FrameDelay(), [this] { TimerProc(); });
    if (!ok) return false;
    action_ = 1;
    return true;
}

// Each tick moves to the next frame, counts finished passes and reschedules itself with the new
// frame's delay; at the end it stops on frame 1 and reports through loops_ended.
void AniGif::TimerProc() {
    if (host_.timers) host_.timers->Kill(TimerId());
    if (current_frame_ == 0) return;
    const int n = static_cast<int>(frames_.size());
    bool pass_complete = false;
    if (++current_frame_ > n) {
        current_frame_ = 1;
        pass_complete = true;
    }
    bool ended = false;
    if (n == 1) {
        loops_done_ = 1;
        ended = true;
    } else if (pass_complete && loops_ != 0) {
        // Counting stops at the loop count, so no count of passes can wrap.
        if (++loops_done_ >= loops_) {
            loops_done_ = 0;
            ended = true;
        }
    }
    if (ended) action_ = 0;
    Repaint();
    if (!ended) {
        // When rescheduling fails the animation counts as stopped.
        if (!host_.timers || !host_.timers->Set(TimerId(), FrameDelay(), [this] { TimerProc(); }))
            action_ = 0;
    } else if (host_.loops_ended) {
        host_.loops_ended();
    }
}

// Draws the frames left after a staged build's first frame; FinishBuild then starts the animation.
void AniGif::TimerProcBuildUp() {
    ManageTimers(0);
    bool later = false;
    BuildDIBstrip(later);
}

// 0 stops and rewinds, 1 plays, 2 pauses a running animation, 3 steps one frame and pauses, 4
// restarts from frame 1. Every value but play first completes a pending staged build; play resumes
// one through ManageTimers.
void AniGif::SetAction(int32_t value) {
    if (current_frame_ == 0 || !host_.user_mode) return;
    if (value != 1) CompleteBuild();
    const int n = static_cast<int>(frames_.size());
    switch (value) {
        case 0:
            ManageTimers(0);
            loops_done_ = 0;
            current_frame_ = 1;
            Repaint();
            break;
        case 1:
            ManageTimers(1);
            break;
        case 2:
            if (action_ != 0) {
                ManageTimers(0);
                action_ = 2;
            }
            break;
        case 3:
            ManageTimers(0);
            // Steps wrap: with 3 frames, frame 3 goes to 3 % 3 + 1 = 1.
            current_frame_ = current_frame_ % n + 1;
            action_ = 2;
            Repaint();
            break;
        case 4:
            ManageTimers(0);
            loops_done_ = 0;
            current_frame_ = 1;
            Repaint();
            ManageTimers(1);
            break;
        default:
            break;
    }
}

// The animation is paused across the resize and resumed only when it was running.
bool AniGif::SetStretch(int32_t value) {
    if (value < 0 || value > 4) {
        Fail("Stretch");
        return false;
    }
    if (value == stretch_) return true;
    stretch_ = value;
    const int32_t was = action_;
    SetAction(2);
    Resize(client_w_, client_h_);
    if (was == 1) {
        SetAction(1);
    } else {
        Repaint();
    }
    return true;
}

void AniGif::SetMinFrameDelay(int32_t ms) { min_frame_delay_ = std::clamp(ms, 10, 32700); }

void AniGif::SetLoops(int32_t count) {
    if (count == loops_) return;
    // std::abs of the smallest int32 overflows, so it maps to the largest; other negative counts
    // become positive.
    loops_ =
        count == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : std::abs(count);
}

int32_t AniGif::LoopsRemaining() const {
    if (current_frame_ == 0) return -1;
    if (loops_ == 0) return 0;
    return loops_ - loops_done_;
}

bool AniGif::SetMirrored(int32_t style) {
    if (style < 0 || style > 3) {
        Fail("Mirrored");
        return false;
    }
    // Before anything is loaded the style is only recorded; the strip build applies it.
    if (current_frame_ == 0) {
        mirrored_ = style;
        return true;
    }
    if (style == mirrored_) return true;
    CompleteBuild();
    const int32_t was = action_;
    SetAction(2);
    // In design mode only frame 1 is mirrored and the back buffer is left alone.
    MirrorGIF(style, !host_.user_mode, host_.user_mode);
    mirrored_ = style;
    if (was == 1) {
        SetAction(1);
    } else {
        Repaint();
    }
    return true;
}

bool AniGif::SetDelayAnimation(int32_t mode) {
    if (mode < 0 || mode > 3) {
        Fail("DelayAnimation");
        return false;
    }
    delay_animation_ = mode;
    return true;
}

void AniGif::Show() { ManageTimers(1); }

void AniGif::Hide() { SetAction(2); }

}  // namespace anigif
