// mellix decode: plays a file on the virtual device as fast as the engine
// keeps up and writes what the device played as a WAV file.
#include <chrono>
#include <cstdio>
#include <vector>

#include "tools/mellix/Commands.hpp"
#include "tools/mellix/PlayerSession.hpp"
#include "tools/mellix/WavWriter.hpp"

namespace tool {

namespace {

// Moves what the device captured into the file; opens it at the first bytes.
bool Drain(PlayerSession& s, WavWriter& out, const std::string& path, bool* opened, std::vector<char>& chunk) {
    // Empties the capture buffer in 64 KiB chunks until a call returns no bytes, so one call can
    // write several chunks.
    for (;;) {
        int32_t taken = 0;
        s.host()->TakeCaptured(reinterpret_cast<intptr_t>(chunk.data()), int32_t(chunk.size()), &taken);
        if (taken <= 0) return true;
        // The capture format is read at the first bytes, so the WAV header uses the format the
        // device actually played.
        if (!*opened) {
            int16_t channels = 0, bits = 0;
            int32_t rate = 0;
            if (s.host()->GetCaptureFormat(&channels, &rate, &bits) != mellix::S_OK) return false;
            if (!out.Open(path, channels, rate, bits)) {
                std::fprintf(stderr, "mellix: cannot write %s\n", path.c_str());
                return false;
            }
            *opened = true;
        }
        if (!out.Write(chunk.data(), size_t(taken))) return false;
    }
}

}  // namespace

// Needs a file and -o; --start-ms is optional, and an option given without its value falls through
// to the usage error.
int RunDecode(const Args& args) {
    std::string file, output;
    long start_ms = -1;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) output = args[++i];
        else if (args[i] == "--start-ms" && i + 1 < args.size()) {
            if (!ParseInt(args[++i], 0, INT32_MAX, &start_ms)) return kExitUsage;
        } else if (file.empty() && !args[i].empty() && args[i][0] != '-') file = args[i];
        else return kExitUsage;
    }
    if (file.empty() || output.empty()) return kExitUsage;

    PlayerSession session;
    // The virtual device plays into a buffer that Drain reads back through the host.
    if (!session.Create("virtual")) return kExitFailure;
    int32_t result = 0;
    session.player()->Init(&result);
    int status = OpenForFacts(session, file, &result);
    if (status >= 0) return status;
    // OpenForFacts also lets result 6 through, but decoding needs a result of 0 here.
    if (result != 0) return kExitFailure;

    session.player()->PlayFile(&result);
    if (start_ms >= 0) {
        int32_t ms = int32_t(start_ms);
        session.player()->ChangePosition(&ms, &result);
        if (result != 0) {
            // The player has reported why; no output is written.
            session.player()->StopPlay(&result);
            session.player()->DeInit(&result);
            return kExitFailure;
        }
    }
    mellix::VARIANT_BOOL playing = mellix::VARIANT_FALSE;
    session.player()->get_IsPlaying(&playing);
    if (!playing) return kExitFailure;
    // Free-run lets the virtual device play faster than real time, which is why the loop below
    // waits for messages instead of the clock.
    session.host()->put_VirtualFreeRun(mellix::VARIANT_TRUE);

    WavWriter out;
    bool opened = false;
    std::vector<char> chunk(1 << 16);
    auto last_progress = std::chrono::steady_clock::now();
    // Fails when no message has been dispatched for 10 seconds; it waits 5 ms only after a pass
    // that dispatched nothing, so busy playback runs without pauses.
    while (!session.done) {
        int32_t dispatched = 0;
        session.host()->PumpMessages(&dispatched);
        if (!Drain(session, out, output, &opened, chunk)) return kExitFailure;
        auto now = std::chrono::steady_clock::now();
        if (dispatched > 0) last_progress = now;
        else if (now - last_progress > std::chrono::seconds(10)) {
            std::fprintf(stderr, "mellix: playback stalled\n");
            return kExitFailure;
        } else {
            session.Pump(5);
        }
    }
    // Free-run is turned off before the last drain, which collects anything captured after the
    // done event.
    session.host()->put_VirtualFreeRun(mellix::VARIANT_FALSE);
    if (!Drain(session, out, output, &opened, chunk)) return kExitFailure;
    session.player()->DeInit(&result);
    // When nothing was captured, a valid empty WAV is still written as 2 channels, 44100 Hz, 16
    // bits.
    if (!opened && !out.Open(output, 2, 44100, 16)) return kExitFailure;
    return out.Close() ? kExitOk : kExitFailure;
}

}  // namespace tool
