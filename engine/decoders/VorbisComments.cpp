/*
 * Reads the Vorbis comments named in a fixed list through a lookup callback and stores each
 * non-empty one as a UTF-8 tag, after first clearing any tags that were there before.
 */
#include "engine/decoders/VorbisComments.hpp"

#include <cstring>
#include <string>

#include "engine/core/StreamTags.hpp"
#include "engine/tags/ID3Text.hpp"

namespace engine {

namespace {

// The comments taken, in this order; other names are not shown.
constexpr const char* kCommentNames[] = {"artist", "album", "title", "genre", "tracknumber", "description"};

}  // namespace

void LoadVorbisComments(StreamTags& tags, const std::function<const char*(const char* name)>& query) {
    // Cleared first, so that a file with none of these comments keeps no tags from the previous
    // one.
    tags.ClearTags();
    for (const char* name : kCommentNames) {
        const char* value = query(name);
        if (!value || !*value) continue;
        std::string text =
            BytesToText(reinterpret_cast<const uint8_t*>(value), std::strlen(value), ID3_UTF8, true);
        // A value whose conversion comes out empty adds no tag.
        if (!text.empty()) tags.AddTag(name, std::move(text));
    }
}

}  // namespace engine
