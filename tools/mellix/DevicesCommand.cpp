// mellix devices: the sound devices the player can open.
#include <cstdio>
#include <cstdlib>

#include "tools/mellix/Commands.hpp"
#include "tools/mellix/PlayerSession.hpp"

namespace tool {

namespace {

// Takes ownership of the BSTR: it is converted, then freed, so each string from GetDevice is freed
// exactly once.
std::string Text(mellix::BSTR s) {
    char* utf8 = mellix::Utf8FromBstr(s);
    std::string r = utf8 ? utf8 : "";
    std::free(utf8);
    mellix::SysFreeString(s);
    return r;
}

}  // namespace

int RunDevices(const Args& args) {
    if (!args.empty()) return kExitUsage;
    PlayerSession session;
    if (!session.Create("")) return kExitFailure;
    int32_t count = 0;
    if (mellix::FAILED(session.host()->get_DeviceCount(&count))) return kExitFailure;
    for (int32_t i = 0; i < count; ++i) {
        mellix::BSTR id = nullptr, name = nullptr, description = nullptr;
        // A device that cannot be read is skipped, but the others keep their own index i, so the
        // numbers can have gaps.
        if (mellix::FAILED(session.host()->GetDevice(i, &id, &name, &description))) continue;
        std::string id_text = Text(id), name_text = Text(name), description_text = Text(description);
        // An empty id prints as "" so each line still shows four tab-separated fields.
        std::printf("%d\t%s\t%s\t%s\n", i, id_text.empty() ? "\"\"" : id_text.c_str(), name_text.c_str(),
                    description_text.c_str());
    }
    return kExitOk;
}

}  // namespace tool
