// The limits the Windows Media reader enforces on what a file claims, in one
// place. Each is far beyond any real file and ends a hostile one early: the
// reader never allocates, loops or decodes past these on the word of a field.
#pragma once

#include <cstddef>

namespace wmf {

// The largest header read into memory; objects beyond it are not seen. Real
// headers are a few kilobytes, or a few megabytes with embedded cover art.
constexpr size_t kMaxHeaderBytes = 64u << 20;
// Header extensions read inside one another: they do not nest in a real
// file, and a nested chain would otherwise recurse as deep as the bytes allow.
constexpr int kMaxExtensionDepth = 1;

// Attributes kept from one header: the reader counts them in 16 bits, so
// more could not be told apart, and each object's own count is 16 bits too.
// A header of millions of tiny records would otherwise cost far more memory
// than its bytes.
constexpr size_t kMaxAttributes = 0xFFFF;

// The format a stream may claim; more channels or a higher rate is a damaged
// record, refused as unsupported before a decoder is opened for it.
constexpr int kMaxChannels = 8;
constexpr int kMaxRate = 384000;
// Decoder errors in a row after which a damaged file counts as ended.
constexpr int kMaxErrorsInARow = 256;

}  // namespace wmf
