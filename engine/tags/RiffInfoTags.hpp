// Tags of a RIFF WAVE file: the "LIST" chunk of type "INFO" that most tools
// write, and an "id3 " (or "ID3 ") chunk holding an ID3v2 tag. All text comes
// out as UTF-8.
#pragma once

#include <string>

#include "engine/tags/modID3Tags.hpp"

namespace engine {

class StreamTags;

// Fills `info` from the first LIST/INFO chunk: INAM title, IART artist,
// IPRD album, ICRD year, IGNR genre, ICMT comment, ITRK (or else IPRT) track.
// Text is UTF-8 when it is valid UTF-8, else ISO-8859-1. True when the file
// has such a chunk.
bool ReadRiffInfoTag(const std::string& path, ID3TagInfo& info);

// Fills `info` from the ID3v2 tag in an "id3 " or "ID3 " chunk; true when the
// file has one.
bool ReadRiffID3Tag(const std::string& path, ID3TagInfo& info);

// Empties `tags` and publishes the seven tags the MP3 stream publishes, field
// by field from the ID3 chunk where it has a value, else from LIST/INFO;
// nothing when the file has neither, or a LIST/INFO chunk without any of them.
void LoadRiffTags(const std::string& path, StreamTags& tags);

}  // namespace engine
