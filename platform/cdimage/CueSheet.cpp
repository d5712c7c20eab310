/*
 * Turns a CUE sheet into a CueSheet: one BINARY data file and its tracks, with their modes, flags,
 * gaps and INDEX 00 / 01 times in frames. ParseCueFile reads a bounded regular file, finds the
 * folder that relative names are resolved against, and hands the text to ParseCueText.
 * ParseCueText reads line by line, then checks that the index times run in order across tracks.
 * ParseCueTime turns mm:ss:ff into frames at 75 per second and 60 seconds per minute.
 */
#include "platform/cdimage/CueSheet.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/cdimage/CdImageBounds.hpp"

namespace cdimage {

namespace {

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The file name of a FILE line: quoted (blanks allowed) or one word.
bool FileName(std::istringstream& line, std::string* name) {
    // A quoted name runs to the closing quote and may hold blanks; otherwise the name is one word.
    // An empty name is refused.
    line >> std::ws;
    if (line.peek() == '"') {
        line.get();
        std::getline(line, *name, '"');
        return !line.fail() && !name->empty();
    }
    line >> *name;
    return !name->empty();
}

// Formats the error as "line N: why" and returns false, so callers can return it directly.
bool Fail(std::string* error, const std::string& why, int line_no) {
    *error = "line " + std::to_string(line_no) + ": " + why;
    return false;
}

}  // namespace

// Minutes take up to 3 digits, seconds 0-59, frames 0-74. "03:20:15" gives 3*4500 + 20*75 + 15 =
// 15015. Trailing text makes sscanf fill a sixth field, so "03:20:15x" gives -1.
int32_t ParseCueTime(const std::string& text) {
    int m = 0, s = 0, f = 0;
    char c1 = 0, c2 = 0, extra = 0;
    if (std::sscanf(text.c_str(), "%3d%c%2d%c%2d%c", &m, &c1, &s, &c2, &f, &extra) != 5) return -1;
    if (c1 != ':' || c2 != ':' || m < 0 || s < 0 || s > 59 || f < 0 || f > 74) return -1;
    return m * 4500 + s * 75 + f;
}

// The result is built in a local sheet and moved out only on success, so *sheet is untouched when
// parsing fails.
bool ParseCueText(const std::string& text, const std::string& folder, CueSheet* sheet, std::string* error) {
    CueSheet out;
    std::istringstream in(text);
    std::string raw;
    int line_no = 0;
    bool have_file = false;
    while (std::getline(in, raw)) {
        ++line_no;
        // Drops the carriage return of CRLF line ends.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::istringstream line(raw);
        std::string word;
        if (!(line >> word)) continue;
        word = Upper(word);
        if (word == "FILE") {
            if (have_file) return Fail(error, "only one data file is supported", line_no);
            std::string name, type;
            if (!FileName(line, &name)) return Fail(error, "FILE without a name", line_no);
            line >> type;
            if (Upper(type) != "BINARY") return Fail(error, "the data file must be BINARY", line_no);
            // A relative name is joined to the sheet's folder. An absolute name, or a sheet with
            // no folder, keeps the name as written.
            out.bin_path = (!name.empty() && name[0] == '/') || folder.empty() ? name : folder + "/" + name;
            have_file = true;
        } else if (word == "TRACK") {
            if (!have_file) return Fail(error, "TRACK before FILE", line_no);
            int number = 0;
            std::string mode;
            if (!(line >> number >> mode) || number < 1 || number > kMaxTrackNumber)
                return Fail(error, "bad TRACK line", line_no);
            if (!out.tracks.empty() && number <= out.tracks.back().number)
                return Fail(error, "track numbers must ascend", line_no);
            // A track must have its INDEX 01 before the next TRACK line. The last track is checked
            // after the loop.
            if (!out.tracks.empty() && out.tracks.back().index1 < 0)
                return Fail(error, "track without INDEX 01", line_no);
            CueTrack t;
            t.number = number;
            mode = Upper(mode);
            if (mode == "AUDIO") {
                t.audio = true;
            } else if (mode == "MODE1/2352" || mode == "MODE2/2352") {
                t.audio = false;
                // A data track sets control bit 0x04; audio tracks start from CueTrack's default
                // control.
                t.control = 0x04;
            } else {
                return Fail(error, "unsupported track mode " + mode, line_no);
            }
            out.tracks.push_back(t);
        } else if (word == "INDEX" || word == "PREGAP" || word == "POSTGAP" || word == "FLAGS") {
            if (out.tracks.empty()) return Fail(error, word + " outside a track", line_no);
            CueTrack& t = out.tracks.back();
            if (word == "FLAGS") {
                std::string flag;
                // Unknown flags are ignored, and repeated FLAGS lines only add bits.
                while (line >> flag) {
                    flag = Upper(flag);
                    if (flag == "DCP")
                        t.control |= 0x02;
                    else if (flag == "PRE")
                        t.control |= 0x01;
                    else if (flag == "4CH")
                        t.control |= 0x08;
                }
                continue;
            }
            int number = -1;
            // Only INDEX lines read a number. INDEX 02 and higher pass the checks but are not
            // stored.
            if (word == "INDEX" && (!(line >> number) || number < 0 || number > kMaxIndexNumber))
                return Fail(error, "bad INDEX number", line_no);
            std::string time;
            line >> time;
            int32_t sectors = ParseCueTime(time);
            if (sectors < 0) return Fail(error, "bad time " + time, line_no);
            if (word == "PREGAP")
                t.pregap = sectors;
            else if (word == "POSTGAP")
                t.postgap = sectors;
            else if (number == 0)
                t.index0 = sectors;
            else if (number == 1)
                t.index1 = sectors;
        }
        // REM, TITLE, PERFORMER, CATALOG, ISRC and the like carry no layout.
    }
    if (!have_file) return Fail(error, "no FILE line", line_no);
    if (out.tracks.empty()) return Fail(error, "no TRACK line", line_no);
    if (out.tracks.back().index1 < 0) return Fail(error, "track without INDEX 01", line_no);
    // INDEX 01 times may not go backwards from track to track. An INDEX 00 must lie between the
    // previous INDEX 01 and its own track's INDEX 01: with track 1 at 15015, a track 2 INDEX 00 at
    // 15000 fails. These errors report the last line number.
    int32_t last = 0;
    for (const CueTrack& t : out.tracks) {
        if (t.index0 >= 0 && (t.index0 < last || t.index0 > t.index1))
            return Fail(error, "INDEX 00 out of order in track " + std::to_string(t.number), line_no);
        if (t.index1 < last)
            return Fail(error, "INDEX 01 out of order in track " + std::to_string(t.number), line_no);
        last = t.index1;
    }
    *sheet = std::move(out);
    return true;
}

// Reads one byte past the 256 KiB limit, so an oversized file is caught without trusting its size.
// A NUL byte marks binary content. The folder of "/a.cue" is "/", of "dir/a.cue" is "dir", and of
// "a.cue" it is empty.
bool ParseCueFile(const std::string& path, CueSheet* sheet, std::string* error) {
    // Only a regular file: a FIFO or a device would block or never end.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "not a readable file: " + path;
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::string text(static_cast<size_t>(kMaxSheetBytes) + 1, '\0');
    in.read(text.data(), kMaxSheetBytes + 1);
    static_assert(kMaxSheetBytes == 256 * 1024, "the message names the limit");
    if (in.gcount() > kMaxSheetBytes) {
        *error = "not a CUE sheet: larger than 256 KiB";
        return false;
    }
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.find('\0') != std::string::npos) {
        *error = "not a CUE sheet: binary content";
        return false;
    }
    std::string folder;
    if (auto slash = path.rfind('/'); slash != std::string::npos)
        folder = path.substr(0, slash == 0 ? 1 : slash);
    return ParseCueText(text, folder, sheet, error);
}

}  // namespace cdimage
