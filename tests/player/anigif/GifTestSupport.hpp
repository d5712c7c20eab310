// Helpers shared by the control's tests: reading files, composing frames onto
// a 32-bit target, and a timer host driven by the test's own clock.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.hpp"
#include "player/anigif/AniGif.hpp"

namespace anigif::test {

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 32-bit top-down target, as a widget's image is.
struct Target {
    std::unique_ptr<gdi::Bitmap> bitmap;
    gdi::DC dc;
    Target(int w, int h) {
        gdi::BITMAPINFOHEADER hd;
        hd.biWidth = w;
        hd.biHeight = -h;
        hd.biBitCount = 32;
        bitmap = gdi::CreateDIBSection(hd, nullptr);
        dc.SelectObject(bitmap.get());
    }
    void Fill(gdi::COLORREF c) { gdi::FillSolid(dc, 0, 0, bitmap->Width(), bitmap->Height(), c); }
    gdi::COLORREF At(int x, int y) const { return bitmap->PixelColor(x, y); }
};

// Timers that fire only when the test advances the clock.
class DrivenTimers final : public TimerHost {
public:
    bool Set(uintptr_t id, uint32_t ms, std::function<void()> tick) override {
        timers_[id] = {now_ + ms, ms, std::move(tick)};
        return true;
    }
    void Kill(uintptr_t id) override { timers_.erase(id); }

    uint64_t Now() const { return now_; }
    bool Armed() const { return !timers_.empty(); }
    // The period the armed timer was set with, 0 when none.
    uint32_t Period() const { return timers_.empty() ? 0 : timers_.begin()->second.period; }
    // Moves the clock to the next due timer and runs it; false when none is armed.
    bool FireNext() {
        if (timers_.empty()) return false;
        auto it = timers_.begin();
        for (auto j = timers_.begin(); j != timers_.end(); ++j) {
            if (j->second.due < it->second.due) it = j;
        }
        now_ = it->second.due;
        auto tick = it->second.tick;
        tick();
        return true;
    }
    void Advance(uint64_t ms) {
        uint64_t end = now_ + ms;
        while (!timers_.empty()) {
            uint64_t due = UINT64_MAX;
            for (auto& [id, t] : timers_) due = std::min(due, t.due);
            if (due > end) break;
            FireNext();
        }
        now_ = end;
    }

private:
    struct Timer {
        uint64_t due;
        uint32_t period;
        std::function<void()> tick;
    };
    uint64_t now_ = 0;
    std::map<uintptr_t, Timer> timers_;
};

}  // namespace anigif::test
