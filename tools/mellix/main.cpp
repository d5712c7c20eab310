// mellix: the player from the command line.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/mellix/CdImages.hpp"
#include "tools/mellix/Commands.hpp"
#include "tools/mellix/PlayerSession.hpp"

namespace {

// Printed to stderr so it never mixes with a command's output on stdout.
void Usage() {
    std::fputs(
        "usage: mellix info FILE [--json]\n"
        "       mellix play FILE [--device ID] [--volume 0..100] [--pan -10000..10000]\n"
        "                        [--start-ms N] [--stop-after-ms N]\n"
        "       mellix decode FILE -o OUT.wav [--start-ms N]\n"
        "       mellix devices\n"
        "       mellix cd\n"
        "       mellix register | unregister\n"
        "Every command takes --cd-image FILE.cue (repeatable): a CD image as a drive.\n"
        "A CD track is named DRIVE/TrackNN.cda, as /dev/sr0/Track01.cda or album.cue/Track01.cda.\n",
        stderr);
}

}  // namespace

namespace tool {

// Accepts a whole base-10 number within [lo, hi]: "12x", "" and out-of-range values fail, and
// *value is left unchanged on failure.
bool ParseInt(const std::string& text, long lo, long hi, long* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    // errno catches strtol overflow, and checking *end rejects trailing characters.
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    *value = v;
    return true;
}

}  // namespace tool

int main(int argc, char** argv) {
    // --cd-image may stand anywhere, before the command too.
    tool::Args all(argv + 1, argv + argc);
    // Image options are taken out before the command is chosen, so --cd-image may stand first; no
    // command left over is a usage error.
    if (!tool::TakeCdImages(&all) || all.empty()) {
        Usage();
        return tool::kExitUsage;
    }
    std::string command = all.front();
    tool::Args args(all.begin() + 1, all.end());
    // An unknown command keeps this status and so prints the usage.
    int status = tool::kExitUsage;
    if (command == "info") status = tool::RunInfo(args);
    else if (command == "play") status = tool::RunPlay(args);
    else if (command == "decode") status = tool::RunDecode(args);
    else if (command == "devices") status = tool::RunDevices(args);
    else if (command == "cd") status = tool::RunCd(args);
    else if (command == "register") status = tool::RunRegister(args, false);
    else if (command == "unregister") status = tool::RunRegister(args, true);
    // The usage text is also printed when a command itself returns the usage status.
    if (status == tool::kExitUsage) Usage();
    return status;
}
