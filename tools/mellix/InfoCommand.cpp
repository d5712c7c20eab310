// mellix info FILE [--json]: the file's facts and tags; needs no sound card.
#include <cstdio>

#include "tools/mellix/Commands.hpp"
#include "tools/mellix/JsonText.hpp"
#include "tools/mellix/PlayerSession.hpp"

namespace tool {

namespace {

// Tags print in the order their events arrived, and a repeated name prints once for each value.
void PrintText(const std::string& file, const PlayerFacts& f, const PlayerSession& s) {
    std::printf("file: %s\nchannels: %d\nsamplerate: %d\nbitrate: %d\nduration_ms: %d\n", file.c_str(), f.channels,
                f.samplerate, f.bitrate, f.duration_ms);
    for (const auto& [name, value] : s.tags) std::printf("tag %s: %s\n", name.c_str(), value.c_str());
}

void PrintJson(const PlayerFacts& f, const PlayerSession& s) {
    std::printf("{\"channels\":%d,\"samplerate\":%d,\"bitrate\":%d,\"duration_ms\":%d,\"tags\":[", f.channels,
                f.samplerate, f.bitrate, f.duration_ms);
    bool first = true;
    for (const auto& [name, value] : s.tags) {
        // Each tag is a two-element array rather than an object key, so repeated names survive in
        // the JSON.
        std::printf("%s[%s,%s]", first ? "" : ",", JsonQuote(name).c_str(), JsonQuote(value).c_str());
        first = false;
    }
    std::printf("]}\n");
}

}  // namespace

int RunInfo(const Args& args) {
    std::string file;
    bool json = false;
    for (const auto& a : args) {
        if (a == "--json") json = true;
        else if (file.empty() && (a.empty() || a[0] != '-')) file = a;
        else return kExitUsage;
    }
    if (file.empty()) return kExitUsage;

    PlayerSession session;
    // The "null" device lets the file be opened and read without a sound card.
    if (!session.Create("null")) return kExitFailure;
    int32_t result = 0;
    session.player()->Init(&result);
    // Starts at -1, so an open that never sets a result still counts as not opened.
    int32_t opened = -1;
    int status = OpenForFacts(session, file, &opened);
    if (status >= 0) return status;
    // Facts of a file the player cannot play would mislead: the error it
    // raised (already shown) is the answer.
    if (opened != 0 || session.errors > 0) return kExitCannotOpen;
    PlayerFacts facts = session.Facts();
    // GetTags delivers tags through OnTags; if it fails, any tags already collected are dropped
    // instead of printed as a partial list.
    if (mellix::FAILED(session.player()->GetTags())) session.tags.clear();
    json ? PrintJson(facts, session) : PrintText(file, facts, session);
    session.player()->DeInit(&result);
    return kExitOk;
}

}  // namespace tool
