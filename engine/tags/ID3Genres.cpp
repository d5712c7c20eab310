/*
 * Maps ID3 genre numbers to names from one '#'-separated text. The first lookup splits that text
 * into a table of views. GenreName checks an index against that table. ResolveGenreText turns a
 * parenthesised reference into a name, using GenreName for numbers.
 */
#include "engine/tags/ID3Genres.hpp"

#include <string_view>
#include <vector>

namespace engine {

namespace {

// In index order from 0; "Contemporary C" is the whole name of 140.
constexpr std::string_view kGenreText =
    "Blues#Classic Rock#Country#Dance#Disco#Funk#Grunge#Hip-Hop#Jazz#Metal#New Age#Oldies#Other#Pop#R&B#Rap#"
    "Reggae#Rock#Techno#Industrial#Alternative#Ska#Death "
    "Metal#Pranks#Soundtrack#Euro-Techno#Ambient#Trip-Hop#"
    "Vocal#Jazz+Funk#Fusion#Trance#Classical#Instrumental#Acid#House#Game#Sound Clip#Gospel#Noise#Alt. Rock#"
    "Bass#Soul#Punk#Space#Meditative#Instrumental Pop#Instrumental Rock#Ethnic#Gothic#Darkwave#"
    "Techno-Industrial#Electronic#Pop-Folk#Eurodance#Dream#Southern Rock#Comedy#Cult#Gangsta#Top 40#"
    "Christian Rap#Pop/Funk#Jungle#Native American#Cabaret#New Wave#Psychadelic#Rave#Showtunes#Trailer#Lo-Fi#"
    "Tribal#Acid Punk#Acid Jazz#Polka#Retro#Musical#Rock & Roll#Hard Rock#Folk#Folk-Rock#National Folk#Swing#"
    "Fast Fusion#Bebob#Latin#Revival#Celtic#Bluegrass#Avantgarde#Gothic Rock#Progressive Rock#"
    "Psychedelic Rock#Symphonic Rock#Slow Rock#Big Band#Chorus#Easy Listening#Acoustic#Humour#Speech#Chanson#"
    "Opera#Chamber Music#Sonata#Symphony#Booty Bass#Primus#Porn Groove#Satire#Slow Jam#Club#Tango#Samba#"
    "Folklore#Ballad#Power Ballad#Rhythmic Soul#Freestyle#Duet#Punk Rock#Drum Solo#A capella#Euro-House#"
    "Dance Hall#Goa#Drum & Bass#Club-House#Hardcore#Terror#Indie#BritPop#Negerpunk#Polsk Punk#Beat#"
    "Christian Gangsta#Heavy Metal#Black Metal#Crossover#Contemporary C#Christian Rock#Merengue#Salsa#"
    "Thrash Metal#Anime#JPop#SynthPop";

// Split once, on first use; read-only afterwards.
const std::vector<std::string_view>& GenreTable() {
    // A static local runs the splitting lambda once, even under concurrent first calls; the views
    // point into kGenreText, which lives for the whole program.
    static const std::vector<std::string_view> table = [] {
        std::vector<std::string_view> names;
        size_t start = 0;
        for (;;) {
            // The last name has no '#' after it: find returns npos, substr takes the rest of the
            // text, and the loop ends after pushing it, so n separators give n + 1 names.
            size_t hash = kGenreText.find('#', start);
            names.push_back(kGenreText.substr(start, hash - start));
            if (hash == std::string_view::npos) break;
            start = hash + 1;
        }
        return names;
    }();
    return table;
}

}  // namespace

std::string GenreName(int64_t index) {
    const auto& table = GenreTable();
    // Negative or too-large indexes give empty text instead of reading outside the table.
    if (index < 0 || index >= static_cast<int64_t>(table.size())) return {};
    return std::string(table[static_cast<size_t>(index)]);
}

std::string ResolveGenreText(const std::string& text) {
    // Only the first '(' and the first ')' count, and a match replaces the whole text: "(17)Rock"
    // and "x(17)" both give the name of 17.
    size_t open = text.find('(');
    size_t close = text.find(')');
    // A missing bracket, or a ')' before the '(' as in ")(", leaves the text unchanged.
    if (open == std::string::npos || close == std::string::npos || close < open) return text;
    std::string inner = text.substr(open + 1, close - open - 1);
    if (inner == "RX") return "Remix";
    if (inner == "CR") return "Cover";
    // Empty parentheses, signs or spaces fail this test, so "()" and "(-1)" come back as given.
    if (inner.empty() || inner.find_first_not_of("0123456789") != std::string::npos) return text;
    // A number too long for the table names no genre.
    return inner.size() > 9 ? std::string() : GenreName(std::stoll(inner));
}

}  // namespace engine
