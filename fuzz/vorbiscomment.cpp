// The Vorbis comment header as a decoder meets it: libvorbis unpacks the
// packet (after a valid identification header, as in a file) and the
// decoder takes the comments it shows through the library's query. Every
// tag must come out as UTF-8. The input is the packet's body after
// "\x03vorbis"; Ogg pages are left out, so no checksum stands in the way.
#include <vorbis/codec.h>

#include <cstring>
#include <vector>

#include "engine/core/StreamTags.hpp"
#include "engine/decoders/VorbisComments.hpp"
#include "fuzz/support/Checks.hpp"

namespace {

// 44.1 kHz stereo, block sizes 256 and 2048, framing bit set.
std::vector<uint8_t> IdentificationHeader() {
    std::vector<uint8_t> p = {1, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 2, 0x44, 0xAC, 0, 0};
    p.resize(p.size() + 12, 0);  // the three bit rates
    p.push_back(0xB8);
    p.push_back(1);
    return p;
}

bool HeaderIn(vorbis_info& info, vorbis_comment& comment, std::vector<uint8_t>& bytes, bool first) {
    ogg_packet packet{};
    packet.packet = bytes.data();
    packet.bytes = static_cast<long>(bytes.size());
    packet.b_o_s = first ? 1 : 0;
    packet.packetno = first ? 0 : 1;
    return vorbis_synthesis_headerin(&info, &comment, &packet) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vorbis_info info;
    vorbis_comment comment;
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    std::vector<uint8_t> id = IdentificationHeader();
    std::vector<uint8_t> packet = {3, 'v', 'o', 'r', 'b', 'i', 's'};
    packet.insert(packet.end(), data, data + size);
    if (!HeaderIn(info, comment, id, true)) std::abort();  // the fixed header must always be taken
    if (HeaderIn(info, comment, packet, false)) {
        auto tags = com::Make<engine::StreamTags>();
        engine::LoadVorbisComments(*tags,
                                   [&](const char* name) { return vorbis_comment_query(&comment, name, 0); });
        for (size_t i = 0; i < tags->Count(); ++i) fuzz::RequireUtf8(tags->At(i).Value(), "comment");
    }
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return 0;
}
