// ID3 tags: the ID3v1/1.1 tag at the end of a file and ID3v2.2/2.3/2.4 tags at
// its start (a chain linked by "SEEK" frames) or, for version 4, at its end.
// All text comes out as UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/decoders/modFileAccess.hpp"
#include "engine/tags/ID3Genres.hpp"
#include "engine/tags/ID3Text.hpp"

namespace engine {

class StreamTags;

struct ID3TagInfo {
    std::string Artist, Album, Title, Year, Genre, Comment, Track;
    std::string EncodedBy, URL, Copyright, Composer, OriginalArtist;
    uint32_t TagOffset = 0;  // header of the last tag the forward chain met
    uint32_t TagSize = 0;    // its size field, plus 10 with a footer; header not counted
};

// Empties the twelve text fields; TagOffset and TagSize stay.
void ClearTagInfo(ID3TagInfo& info);

// True when an "ID3" header was found at the start (following "SEEK" links) or
// a version-4 footer at the end, whether or not its version could be parsed.
bool ReadID3v2Tag(const std::string& path, ID3TagInfo& info);

// True when the file is at least 128 bytes long and its last 128 begin "TAG".
bool ReadID3v1Tag(const std::string& path, ID3TagInfo& info);

// Parses the tag whose header is at `offset`; the file offset of the next tag
// a "SEEK" frame names, or -1.
int64_t ParseID3v2Tag(const FileRecord& file, uint32_t offset, ID3TagInfo& info);

// The text a frame's content stands for (text, comment, user URL and "SEEK"
// frames); empty for other identifiers.
std::string DecodeFrameValue(const uint8_t* content, const std::string& identifier, size_t length);

// A 4-byte size: syncsafe when asked and all four bytes are below 0x80,
// otherwise plain big-endian.
uint32_t DecodeTagSize(const uint8_t* bytes, bool syncsafe);

// Drops the 0x00 after every 0xFF in place; returns how many were dropped.
size_t RemoveUnsynchronisation(uint8_t* bytes, size_t length);

// True when each byte is 0, 'A' to 'Z' or '0' to '9'.
bool IsFrameIdPlausible(const uint8_t* bytes);

// The fields `info` leaves empty, taken from `more`.
void FillMissingFields(ID3TagInfo& info, const ID3TagInfo& more);

// Appends the seven published tags (artist, album, title, genre, comment,
// year, tracknumber), empty ones included.
void PublishTags(const ID3TagInfo& info, StreamTags& tags);

// Empties `tags` and publishes artist, album, title, genre, comment, year and
// tracknumber from the ID3v2 tag, or else from the ID3v1 tag.
void LoadID3Tags(const std::string& path, StreamTags& tags);

// The file offset where the ID3v2 tags that follow one another from the
// start of the file end (0 without one): where the audio begins.
int64_t LeadingID3v2End(const FileRecord& file);

}  // namespace engine
