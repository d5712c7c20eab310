// The limits the engine's parsers enforce on what a file claims, in one place.
// Each is far beyond any real file and ends a hostile one early: a reader
// never allocates, loops or reads past these on the word of a size field.
#pragma once

#include <cstdint>

namespace engine::bounds {

// RIFF WAVE: a format chunk never needs more than the record and its 16-bit extra size.
constexpr int32_t kMaxFormatBytes = 18 + 0xFFFF;

// MPEG audio: how far past the leading tags the first frame is looked for,
// and the longest frame any header describes (layer II, 160 kbit/s at
// 8000 Hz, padded), so the header after the last candidate is in reach.
constexpr int64_t kFrameSearchSpan = 64 * 1024;
constexpr int64_t kLargestMpegFrame = 2881;

// ID3v2: tags linked one after another (by position or "SEEK" frames). A tag's
// body is read only as far as the file holds it.
constexpr int kMaxChainTags = 1024;

// APE tags: a tag claiming more is not read. Real tags are a few hundred
// bytes, or a few megabytes with cover art; the body is read whole.
constexpr uint32_t kMaxApeTagBytes = 64u << 20;

// RIFF INFO: a text longer than this is cut, and chunks past the count are
// ignored; real titles and comments are a few hundred bytes in a few chunks.
constexpr uint32_t kMaxInfoTextBytes = 64 * 1024;
constexpr int kMaxInfoChunks = 4096;

// Ogg Vorbis: a damaged stretch gives one hole per lost page; past this many
// in one read the call returns what it has and the next one goes on.
constexpr int kMaxHolesPerRead = 64;

// CD table of contents: 99 tracks and the lead-out, the most a disc can hold;
// a drive's answer is cut there, and a caller asking for more is refused.
constexpr int32_t kMaxTocEntries = 100;

// PCM preparation: half a second of 768 kHz, eight channels, 16 bits fits the
// destination block; a format record that claims more is refused.
constexpr int32_t kMaxDestinationBlock = 8 << 20;
constexpr int32_t kMaxSourceBlock = 64 << 20;
// Empty reads in a row after which a decoder counts as ended, and end
// conversions after which a codec that never says it is empty is left.
constexpr int kMaxEmptyBlocks = 16;
constexpr int kMaxDrainBlocks = 4096;

}  // namespace engine::bounds
