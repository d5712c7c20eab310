#include "engine/core/modMonoStream.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "engine/core/BstrText.hpp"

namespace engine {

using namespace mellix;

namespace {

std::vector<com::Ptr<_ISoundStream>>& Registry() {
    static auto* streams = new std::vector<com::Ptr<_ISoundStream>>();  // lives as long as the library
    return *streams;
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The decoder's extensions joined with ";" between them, lower case.
std::string JoinedExtensions(_ISoundStream* stream) {
    SAFEARRAY* list = nullptr;
    if (FAILED(stream->get_Extensions(&list)) || !list) return {};
    std::string joined;
    auto* items = static_cast<BSTR*>(list->pvData);
    for (uint32_t i = 0; i < list->rgsabound[0].cElements; ++i) {
        if (i) joined += ';';
        joined += FromBstr(items[i]);
    }
    SafeArrayDestroy(list);
    return Lower(joined);
}

// The last three characters (code points) of the name, or the whole name.
std::string LastThree(const std::string& name) {
    size_t pos = name.size();
    for (int chars = 0; chars < 3 && pos > 0; ++chars) {
        do --pos;
        while (pos > 0 && (static_cast<unsigned char>(name[pos]) & 0xC0) == 0x80);
    }
    return name.substr(pos);
}

}  // namespace

void RegisterStream(_ISoundStream* stream) { Registry().emplace_back(stream); }

int32_t RegisteredStreamCount() { return static_cast<int32_t>(Registry().size()); }

com::Ptr<_ISoundStream> FindStreamForFile(const std::string& fileName) {
    if (fileName.empty()) return {};
    std::string tail = Lower(LastThree(fileName));
    for (auto& stream : Registry()) {
        if (JoinedExtensions(stream.get()).find(tail) != std::string::npos) return stream;
    }
    return {};
}

com::Ptr<_ISoundStream>& CurrentStream() {
    static auto* current = new com::Ptr<_ISoundStream>();
    return *current;
}

}  // namespace engine
