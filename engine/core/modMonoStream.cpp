/*
 * Picks the decoder for a file name by lower-casing the name's last three characters and searching
 * for them in each decoder's extension list, joined into one string. Decoders are asked in
 * registration order, so the first one whose list contains the text wins.
 */
#include "engine/core/modMonoStream.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "engine/core/BstrText.hpp"

namespace engine {

using namespace mellix;

namespace {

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
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so a multibyte character counts once;
    // "song.mp3" yields "mp3", and "ab" yields "ab".
    for (int chars = 0; chars < 3 && pos > 0; ++chars) {
        do --pos;
        while (pos > 0 && (static_cast<unsigned char>(name[pos]) & 0xC0) == 0x80);
    }
    return name.substr(pos);
}

}  // namespace

void DecoderRegistry::RegisterStream(_ISoundStream* stream) { streams_.emplace_back(stream); }

com::Ptr<_ISoundStream> DecoderRegistry::FindStreamForFile(const std::string& fileName) const {
    if (fileName.empty()) return {};
    std::string tail = Lower(LastThree(fileName));
    for (const auto& stream : streams_) {
        // This is a substring test: a tail of "mp3" matches a joined list such as "mp3;mp2".
        if (JoinedExtensions(stream.get()).find(tail) != std::string::npos) return stream;
    }
    return {};
}

}  // namespace engine
