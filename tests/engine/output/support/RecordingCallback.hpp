// An owner that writes down what the output reports: state changes, the end
// of the stream and the blocks of samples.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "mellix/mellix.h"
#include "platform/com/ComObject.hpp"

namespace outtest {

using namespace mellix;

class RecordingCallback final : public com::Object<RecordingCallback, _IDSOutCallback> {
public:
    // "playing", "paused", "stopped", "end"
    std::vector<std::string> events;
    int sample_blocks = 0;
    int64_t sample_bytes = 0;
    std::function<void(DS_PlayState)> on_status;

    HRESULT OnEndOfStream(_SoundOut**) override {
        events.push_back("end");
        return S_OK;
    }
    HRESULT OnStatusChanged(_SoundOut**, DS_PlayState state) override {
        events.push_back(state == STAT_PLAYING ? "playing" : state == STAT_PAUSING ? "paused" : "stopped");
        if (on_status) on_status(state);
        return S_OK;
    }
    HRESULT Samples(_SoundOut**, SAFEARRAY** samples, int32_t datalength, int16_t) override {
        if (samples && *samples) {
            ++sample_blocks;
            sample_bytes += datalength;
        }
        return S_OK;
    }
};

}  // namespace outtest
