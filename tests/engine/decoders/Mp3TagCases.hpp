// Tagged MP3 files made at test time: lame encodes a short sound, then
// mutagen (the Python library and its mid3v2 command) writes the tags, or a
// few lines of Python put hand-made tags where mutagen has no option for them
// (version 2.2, unsynchronisation, extended headers, footers, SEEK chains,
// big-endian marks, compressed frames). Each case lists the seven tags the
// file must show, in their order.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace mp3media {

// One tagging scenario. The test copies a freshly encoded MP3, runs kTagScriptPrelude followed by
// `script` on the copy, opens it with the MP3 stream and compares the stream's seven tags,
// position by position, with `seven`. An empty string there means the tag must still be listed,
// with an empty value.
struct TagCase {
    // Becomes both the test's parameter name and the temporary file's name. It must therefore be
    // unique in the list and hold only letters, digits and underscores, as gtest requires of
    // generated parameter names.
    const char* name;
    // Runs after the prelude in the same Python program, so it may use the prelude's helpers. ss
    // gives a synchsafe size of four seven-bit bytes (ss(200) is 0, 0, 1, 72). f2, f3 and f4 build
    // version 2.2, 2.3 and 2.4 frames, and only f4 uses a synchsafe size. tag builds a header of
    // the given version and flags and, for version 4 with flag 0x10, appends the footer. lat
    // prefixes the Latin-1 encoding byte. `audio` holds the file as it was before the script, so
    // put(tag(...) + audio) rewrites it with the tag in front.
    const char* script;  // Python; `p` is the MP3 to tag
    // artist, album, title, genre, comment, year, tracknumber
    std::vector<std::string> seven;
};
// gtest prints the parameter through this in test names and failure messages, which shows the case
// name instead of a dump of the struct's bytes.
inline void PrintTo(const TagCase& c, std::ostream* os) { *os << c.name; }

// Helpers every script may use.
inline const char* kTagScriptPrelude = R"PY(
import struct, zlib, subprocess
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TCON, COMM, TYER, TDRC, TRCK, delete
def ss(n): return bytes([(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f])
def f2(i, c): return i.encode() + struct.pack('>I', len(c))[1:] + c
def f3(i, c, fl=0): return i.encode() + struct.pack('>I', len(c)) + bytes([0, fl]) + c
def f4(i, c, fl=0): return i.encode() + ss(len(c)) + bytes([0, fl]) + c
def tag(v, fl, body):
    t = b'ID3' + bytes([v, 0, fl]) + ss(len(body)) + body
    if v == 4 and fl & 0x10: t += b'3DI' + bytes([4, 0, fl]) + ss(len(body))
    return t
def lat(s): return b'\x00' + s.encode('latin-1')
def unsync(b): return b.replace(b'\xff', b'\xff\x00')
audio = open(p, 'rb').read()
def put(data): open(p, 'wb').write(data)
)PY";

// Built on first call as a function-local static, so the list exists once and its initialisation
// is thread-safe. INSTANTIATE_TEST_SUITE_P reads it while the tests are being registered.
inline const std::vector<TagCase>& TagCases() {
    // The expected values hold the precedence rules the stream must keep. ID3v2 beats ID3v1, so
    // FooterTagBeforeID3v1 shows no v1 title. Within one tag the first repeated frame wins. Of two
    // tags in a row, the first wins and the second only fills empty fields. An update tag reached
    // through SEEK replaces the title, while the first tag's artist and album stay. A compressed
    // frame is skipped without losing its neighbours. Genres written as (17) and (RX) show as
    // names. A full TDRC date shows only its year.
    static const std::vector<TagCase> cases = {
        {"ID3v1",
         R"PY(
t = ID3()
t.add(TIT2(encoding=0, text='Café Title')); t.add(TPE1(encoding=0, text='Ørsted')); t.add(TALB(encoding=0, text='Album One'))
t.add(TCON(encoding=0, text='Rock')); t.add(TDRC(encoding=0, text='1999'))
t.save(p, v1=2, v2_version=3)
delete(p, delete_v1=False, delete_v2=True)
)PY",
         {"Ørsted", "Album One", "Café Title", "Rock", "", "1999", ""}},
        {"ID3v1_1",
         R"PY(
def fld(s, n): return s.encode('latin-1').ljust(n, b'\x00')
put(audio + b'TAG' + fld('Track Title', 30) + fld('Band', 30) + fld('Album Ü', 30) + b'2003' + fld('v1 note', 28) +
    bytes([0, 7, 79]))
)PY",
         {"Band", "Album Ü", "Track Title", "Hard Rock", "v1 note", "2003", "7"}},
        {"Version2_2",
         R"PY(
body = (f2('TT2', lat('Two Two')) + f2('TP1', lat('Old Writer')) + f2('TAL', lat('Old Album')) +
        f2('TCO', lat('(17)')) + f2('COM', b'\x00eng\x00old comment') + f2('TYE', lat('1998')) + f2('TRK', lat('2/9')))
put(tag(2, 0, body + bytes(64)) + audio)
)PY",
         {"Old Writer", "Old Album", "Two Two", "Rock", "old comment", "1998", "2/9"}},
        {"Version2_3Latin1",
         R"PY(
t = ID3()
t.add(TIT2(encoding=0, text='Ñandú')); t.add(TPE1(encoding=0, text='Björk')); t.add(TALB(encoding=0, text='Homogénic'))
t.add(TCON(encoding=0, text='(RX)')); t.add(COMM(encoding=0, lang='eng', desc='Beschreibung', text='Kommentar'))
t.add(TYER(encoding=0, text='1997')); t.add(TRCK(encoding=0, text='4'))
t.save(p, v2_version=3)
)PY",
         {"Björk", "Homogénic", "Ñandú", "Remix", "Kommentar", "1997", "4"}},
        {"Version2_4Unsynchronised",
         R"PY(
def uf(i, c): u = unsync(c); return i.encode() + ss(len(u)) + bytes([0, 0x02]) + u
body = (uf('TIT2', lat('Naïve ÿ')) + uf('TPE1', b'\x01' + 'Ärger'.encode('utf-16')) +
        uf('COMM', b'\x01eng' + 'd'.encode('utf-16') + b'\x00\x00' + 'Über ÿ'.encode('utf-16')) + uf('TDRC', lat('2010')))
put(tag(4, 0x80, body) + audio)
)PY",
         {"Ärger", "", "Naïve ÿ", "", "Über ÿ", "2010", ""}},
        {"ExtendedHeader",
         R"PY(
ext = struct.pack('>I', 6) + bytes(6)
put(tag(3, 0x40, ext + f3('TIT2', lat('Extended')) + f3('TPE1', lat('Header Artist')) + bytes(32)) + audio)
)PY",
         {"Header Artist", "", "Extended", "", "", "", ""}},
        {"FooterTagAtTheEnd",
         R"PY(
put(audio + tag(4, 0x10, f4('TIT2', lat('Footer Title')) + f4('TPE1', lat('At The End')) + f4('TRCK', lat('12'))))
)PY",
         {"At The End", "", "Footer Title", "", "", "", "12"}},
        {"FooterTagBeforeID3v1",
         R"PY(
v1 = b'TAG' + b'v1 title'.ljust(30, b'\x00') + bytes(30 + 30 + 4 + 30) + bytes([0])
put(audio + tag(4, 0x10, f4('TIT2', lat('Footer Title'))) + v1)
)PY",
         {"", "", "Footer Title", "", "", "", ""}},
        {"UpdateTagInSeekChain",
         R"PY(
tag1 = tag(4, 0, f4('TIT2', lat('Original')) + f4('TPE1', lat('Chain Artist')) + f4('TALB', lat('Chain Album')) +
       f4('SEEK', struct.pack('>I', 16)))
tag2 = tag(4, 0x40, ss(6) + bytes([1, 0x40]) + f4('TIT2', lat('Updated Title')))
put(tag1 + bytes(16) + tag2 + audio)
)PY",
         {"Chain Artist", "Chain Album", "Updated Title", "", "", "", ""}},
        {"Utf16LittleEndianMark",
         R"PY(
t = ID3()
t.add(TIT2(encoding=1, text='Привет, мир')); t.add(TPE1(encoding=1, text='Ελληνικά'))
t.add(COMM(encoding=1, lang='eng', desc='Описание', text='Комментарий'))
t.save(p, v2_version=3)
assert open(p, 'rb').read().find(b'\x01\xff\xfe') > 0
)PY",
         {"Ελληνικά", "", "Привет, мир", "", "Комментарий", "", ""}},
        {"Utf16BigEndianMark",
         R"PY(
def be(s): return b'\x01\xfe\xff' + s.encode('utf-16-be')
put(tag(3, 0, f3('TIT2', be('日本語のタイトル')) + f3('TPE1', be('Ωμέγα')) + f3('TALB', be('Ünïcödé'))) + audio)
)PY",
         {"Ωμέγα", "Ünïcödé", "日本語のタイトル", "", "", "", ""}},
        {"Utf16BE",
         R"PY(
t = ID3()
t.add(TIT2(encoding=2, text='Ελληνικός τίτλος')); t.add(TALB(encoding=2, text='中文专辑'))
t.save(p, v2_version=4)
)PY",
         {"", "中文专辑", "Ελληνικός τίτλος", "", "", "", ""}},
        {"Utf8Scripts",
         R"PY(
t = ID3()
t.add(TIT2(encoding=3, text='Кириллица')); t.add(TPE1(encoding=3, text='Αλφάβητο')); t.add(TALB(encoding=3, text='日本語アルバム'))
t.add(COMM(encoding=3, lang='jpn', desc='説明', text='한국어 코멘트'))
t.add(TDRC(encoding=3, text='2004-05-06'))
t.save(p, v2_version=4)
)PY",
         {"Αλφάβητο", "日本語アルバム", "Кириллица", "", "한국어 코멘트", "2004", ""}},
        {"CompressedFrame",
         R"PY(
packed = struct.pack('>I', 7) + zlib.compress(lat('Packed'))
put(tag(3, 0, f3('TIT2', lat('Plain')) + f3('TALB', packed, 0x80) + f3('TPE1', lat('Still Read'))) + audio)
)PY",
         {"Still Read", "", "Plain", "", "", "", ""}},
        {"FullDate",
         R"PY(
t = ID3()
t.add(TIT2(encoding=3, text='Dated')); t.add(TDRC(encoding=3, text='2004-05-06T12:30:00'))
t.save(p, v2_version=4)
)PY",
         {"", "", "Dated", "", "", "2004", ""}},
        {"Mid3v2",
         R"PY(
subprocess.run(['mid3v2', '--artist=Ärtist', '--album=Albüm', '--song=Sóng', '--genre=(17)', '--year=2011',
                '--track=3/10', '--comment=Notes:mid3v2 comment:eng', p], check=True)
)PY",
         {"Ärtist", "Albüm", "Sóng", "Rock", "mid3v2 comment", "2011", "3/10"}},
        {"LargeCoverArt",
         R"PY(
from mutagen.id3 import APIC
t = ID3()
t.add(TIT2(encoding=3, text='Big Picture')); t.add(APIC(encoding=0, mime='image/png', type=3, desc='', data=bytes(range(256)) * 1200))
t.save(p, v2_version=3)
)PY",
         {"", "", "Big Picture", "", "", "", ""}},
        // The comment shown is the one a person wrote, not iTunes' numbers;
        // of two without a description, the one in the tag's usual language.
        {"CommentAmongITunesData",
         R"PY(
t = ID3()
t.add(COMM(encoding=1, lang='eng', desc='iTunNORM', text=' 0000299C 0000291D 0000DBE0'))
t.add(COMM(encoding=1, lang='eng', desc='iTunSMPB', text=' 00000000 00000210 00000AD4'))
t.add(COMM(encoding=1, lang='eng', desc='iTunPGAP', text='0'))
t.add(COMM(encoding=1, lang='eng', desc='', text='Geschrieben von Hand – ✓'))
t.add(COMM(encoding=1, lang='deu', desc='', text='Zweite Sprache'))
t.save(p, v2_version=3)
)PY",
         {"", "", "", "", "Geschrieben von Hand – ✓", "", ""}},
        {"OnlyITunesComments",
         R"PY(
t = ID3()
t.add(TIT2(encoding=3, text='Gapless')); t.add(COMM(encoding=3, lang='eng', desc='iTunPGAP', text='1'))
t.add(COMM(encoding=3, lang='eng', desc='iTunNORM', text=' 00000001'))
t.save(p, v2_version=4)
)PY",
         {"", "", "Gapless", "", "", "", ""}},
        {"DescribedCommentWithoutAPlainOne",
         R"PY(
t = ID3()
t.add(COMM(encoding=3, lang='eng', desc='iTunSMPB', text=' 00000000'))
t.add(COMM(encoding=3, lang='eng', desc='Catalog Number', text='tempa049'))
t.save(p, v2_version=4)
)PY",
         {"", "", "", "", "tempa049", "", ""}},
        {"Version2_2ITunesComments",
         R"PY(
put(tag(2, 0, f2('COM', lat('eng') + b'iTunNORM\x00 0000299C') + f2('COM', lat('eng') + b'\x00Plain words')) + audio)
)PY",
         {"", "", "", "", "Plain words", "", ""}},
        // Repeated frames and tags: the first wins and the rest fill gaps.
        {"RepeatedTextFrame",
         R"PY(
put(tag(3, 0, f3('TIT2', lat('First')) + f3('TIT2', lat('Second')) + f3('TPE1', lat('Artist'))) + audio)
)PY",
         {"Artist", "", "First", "", "", "", ""}},
        {"TwoTagsInARow",
         R"PY(
new = tag(3, 0, f3('TIT2', lat('New Title')) + f3('COMM', lat('eng') + b'\x00new note'))
old = tag(4, 0, f4('TIT2', lat('Old Title')) + f4('TPE1', lat('Old Artist')) + f4('TRCK', lat('4')))
put(new + old + audio)
)PY",
         {"Old Artist", "", "New Title", "", "new note", "", "4"}},
    };
    // Returned by reference. The char pointers in each TagCase point at string literals, which
    // live for the whole program, so any copy of a case that gtest keeps stays valid.
    return cases;
}

}  // namespace mp3media
