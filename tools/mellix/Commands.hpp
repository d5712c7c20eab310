// The mellix subcommands; each returns the program's exit status.
#pragma once

#include <string>
#include <vector>

namespace tool {

using Args = std::vector<std::string>;

int RunInfo(const Args& args);
int RunPlay(const Args& args);
int RunDecode(const Args& args);
int RunDevices(const Args& args);
int RunCd(const Args& args);
int RunRegister(const Args& args, bool unregister);

// Parses a decimal integer option value within [lo, hi].
bool ParseInt(const std::string& text, long lo, long hi, long* value);

}  // namespace tool
