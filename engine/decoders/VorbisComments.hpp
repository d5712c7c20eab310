// The Vorbis comments a player shows: the first of each name in a fixed
// order, as UTF-8 text.
#pragma once

#include <functional>

namespace engine {

class StreamTags;

// Empties `tags` and adds one tag per name for which `query` gives a
// non-empty value (the library's first comment of that name, NUL-ended).
// Comments are UTF-8 by definition; stray bytes read as Latin-1.
void LoadVorbisComments(StreamTags& tags, const std::function<const char*(const char* name)>& query);

}  // namespace engine
