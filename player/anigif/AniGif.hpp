// The animated GIF control's inner machine, without any widget: it parses a
// GIF, builds every frame's colour indices into one 8-bit strip through the
// picture loader, composes frames with their palettes, transparency and
// disposal in a back buffer, mirrors and scales them, and animates them with
// one-shot timers. A host (the widget, a test, a benchmark) gives it the run
// mode, a timer host, a repaint callback and the client size, and paints by
// calling Paint with a device context.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.hpp"
#include "player/anigif/GifParser.hpp"
#include "player/anigif/TimerHost.hpp"

namespace anigif {

// The error every failing operation reports: one number and description,
// and the operation's name in the source.
struct ControlError {
    static constexpr int32_t kNumber = static_cast<int32_t>(0x80040064);
    int32_t number = 0;  // 0 = none
    std::string source;
    std::string description;
};

class AniGif {
public:
    struct Host {
        bool user_mode = true;              // false: design mode
        TimerHost* timers = nullptr;        // none: nothing animates
        std::function<void()> repaint;      // synchronous repaint of the control
        std::function<void()> loops_ended;  // the last pass has been shown
    };

    AniGif();
    ~AniGif();
    AniGif(const AniGif&) = delete;
    AniGif& operator=(const AniGif&) = delete;

    void SetHost(Host host) { host_ = std::move(host); }
    const Host& GetHost() const { return host_; }

    // Loading. The bytes are kept until the build has finished (in design
    // mode for good, so that they can be stored).
    int LoadFromBytes(std::vector<uint8_t> bytes);
    int LoadGIF();
    void UnloadGIF();
    const std::vector<uint8_t>& FileBytes() const { return file_bytes_; }

    // Drawing. Paint draws the current frame; RenderFrame any frame in order.
    bool Paint(gdi::DC& dc);
    bool RenderFrame(int frame, gdi::DC& dc);
    // Applies the stretch mode to a client size; returns the size to give the control.
    void ScaleToDestination(int* cx, int* cy);
    void Resize(int client_w, int client_h);

    // The frame as drawn (mirrored as shown) encoded as a one-frame GIF89a;
    // empty when nothing is loaded.
    std::vector<uint8_t> EncodeFrame(int frame) const;

    // Properties.
    int FrameCount() const { return current_frame_ ? static_cast<int>(frames_.size()) : 0; }
    int32_t ScreenWidth() const { return screen_w_; }
    int32_t ScreenHeight() const { return screen_h_; }
    int CurrentFrame() const { return current_frame_; }
    const GIFFrame& Frame(int i) const { return frames_.at(static_cast<size_t>(i - 1)); }
    const ColorTable& Colors(int table) const { return color_tables_.at(static_cast<size_t>(table)); }
    int32_t Stretch() const { return stretch_; }
    bool SetStretch(int32_t value);
    int32_t MinFrameDelay() const { return min_frame_delay_; }
    void SetMinFrameDelay(int32_t ms);
    int32_t Loops() const { return loops_; }
    void SetLoops(int32_t count);
    int32_t LoopsRemaining() const;
    int32_t LoopsDone() const { return loops_done_; }
    int32_t Mirrored() const { return mirrored_; }
    bool SetMirrored(int32_t style);
    int32_t Action() const { return action_; }
    void SetAction(int32_t value);
    int32_t DelayAnimation() const { return delay_animation_; }
    bool SetDelayAnimation(int32_t mode);
    float ScaleFactorX() const { return scale_x_; }
    float ScaleFactorY() const { return scale_y_; }
    bool HasBackBuffer() const { return back_bitmap_ != nullptr; }
    bool HasMask() const { return mask_bitmap_ != nullptr; }
    // The strip's bitmap (colour indices of every frame side by side).
    const gdi::Bitmap* Strip() const { return strip_bitmap_.get(); }

    // Container events.
    void Show();
    void Hide();

    const ControlError& LastError() const { return error_; }
    void ClearError() { error_ = ControlError{}; }

    // Timer callbacks (bound to this instance by the timer host).
    void TimerProc();
    void TimerProcBuildUp();
    bool ManageTimers(int mode);

private:
    bool BuildDIBstrip(bool& first_call);
    void BuildFrames(int first, int last);
    void FinishBuild();
    void MirrorGIF(int32_t style, bool first_frame_only, bool with_back_buffer);
    bool BuildBackBuffer(bool need_mask);
    void UpdateMask(int frame, bool after_display);
    void CompleteBuild();
    void TransferFrame(int index, gdi::DC& dc, bool stretch, int x, int y, int cx, int cy);
    void LoadPalette(const ColorTable& table, int trans_black);
    void LoadMaskPalette(const GIFFrame& f);
    void Fail(const char* operation);
    void Repaint();
    uint32_t FrameDelay() const;
    uintptr_t TimerId() const { return reinterpret_cast<uintptr_t>(this); }

    Host host_;
    ControlError error_;

    std::vector<uint8_t> file_bytes_;
    std::vector<GIFFrame> frames_;
    std::vector<FrameRange> ranges_;
    std::vector<ColorTable> color_tables_;
    int32_t table_count_ = 0;  // the colour table loaded in the strip, −1 none
    int32_t screen_w_ = 0;
    int32_t screen_h_ = 0;

    gdi::DC strip_dc_;
    std::unique_ptr<gdi::Bitmap> strip_bitmap_;
    std::vector<uint8_t> work_;  // one frame rewrapped as a GIF
    std::vector<gdi::COLORREF> mask_colors_;

    gdi::DC back_dc_;
    std::unique_ptr<gdi::Bitmap> back_bitmap_;
    std::unique_ptr<gdi::Bitmap> mask_bitmap_;
    std::vector<uint8_t> saved_pixels_;
    std::vector<uint8_t> saved_mask_;

    int current_frame_ = 0;
    bool frame_one_mirrored_ = false;
    int32_t mirrored_ = 0;
    int32_t delay_animation_ = 1;
    int32_t stretch_ = 1;
    float scale_x_ = 0;
    float scale_y_ = 0;
    int client_w_ = 0;
    int client_h_ = 0;

    int32_t action_ = 0;
    int32_t min_frame_delay_ = 50;
    int32_t loops_ = 0;
    int32_t loops_done_ = 0;
    bool building_ = false;  // frames 2..n still to be built
};

}  // namespace anigif
