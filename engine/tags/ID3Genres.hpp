// The ID3 genre table: numbers 0 to 147 and the names they stand for.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

// The name of genre `index`; empty text outside 0 to 147.
std::string GenreName(int64_t index);

// A genre text as ID3v2 writers store it: "(17)" gives "Rock" (the whole text
// is replaced, words after the parenthesis included), "(RX)" "Remix", "(CR)"
// "Cover"; anything else comes back unchanged.
std::string ResolveGenreText(const std::string& text);

}  // namespace engine
