// APE tags (versions 1 and 2): the items before an "APETAGEX" footer that
// ends the file, or that an ID3v1 tag follows. Text comes out as UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class StreamTags;

struct APETagItem {
    std::string key, value;  // UTF-8; the value cut at its first NUL
};

// The items of the tag `bytes` (the items, without header or footer) hold,
// in file order. Version 1 (below 2000) text is ISO-8859-1, version 2 text
// UTF-8 (a value that is no valid UTF-8 reads as ISO-8859-1). Parsing stops
// at the first item that runs past the end; the items before it stay.
std::vector<APETagItem> ParseAPETagItems(const uint8_t* bytes, size_t size, uint32_t count, uint32_t version);

// Empties `tags` and appends one tag per item of the file's APE tag, under
// the item's own key; with no tag the list stays empty.
void ReadAPETag(StreamTags& tags, const std::string& path);

}  // namespace engine
