/*
 * Holds what every decoder shares for the stream contract: the extension list returned as a
 * SAFEARRAY of BSTRs, and one late-bound dispatch table for the stream and info members.
 */
#include "engine/core/StreamContract.hpp"

#include "engine/core/BstrText.hpp"

namespace engine {

using namespace mellix;

HRESULT ReturnExtensions(std::initializer_list<const char*> extensions, SAFEARRAY** out) {
    if (!out) return E_POINTER;
    *out = SafeArrayCreateVector(VT_BSTR, 0, static_cast<uint32_t>(extensions.size()));
    if (!*out) return E_OUTOFMEMORY;
    auto* items = static_cast<BSTR*>((*out)->pvData);
    // Each BSTR is stored straight into the array data, which then owns it.
    for (const char* ext : extensions) *items++ = ToBstr(ext);
    return S_OK;
}

}  // namespace engine

#include "platform/com/Dispatch.hpp"

namespace engine {

const com::DispatchTable& StreamContractDispatch() {
    // Built once on first call. Info members take ids from 101 so they never collide with the
    // stream's 1..9.
    static const com::DispatchTable table{{
        com::Get<&_ISoundStream::get_Info>("Info", 1),
        com::Get<&_ISoundStream::get_Extensions, VARTYPE(VT_ARRAY | VT_BSTR)>("Extensions", 2),
        com::Get<&_ISoundStream::get_EndOfStream, VT_BOOL>("EndOfStream", 3),
        com::Get<&_ISoundStream::get_Seekable, VT_BOOL>("Seekable", 4),
        com::Get<&_ISoundStream::get_WFXPointer>("WFXPointer", 5),
        com::Method<&_ISoundStream::OpenSource>("OpenSource", 6),
        com::Method<&_ISoundStream::CloseSource>("CloseSource", 7),
        com::Method<&_ISoundStream::Read>("Read", 8),
        com::Method<&_ISoundStream::SeekTo>("SeekTo", 9),
        com::Get<&_ISoundInfo::get_Tags>("Tags", 101),
        com::Get<&_ISoundInfo::get_Force16Bit, VT_BOOL>("Force16Bit", 102),
        com::Get<&_ISoundInfo::get_samplerate>("samplerate", 103),
        com::Get<&_ISoundInfo::get_channels>("channels", 104),
        com::Get<&_ISoundInfo::get_bitspersample>("bitspersample", 105),
        com::Get<&_ISoundInfo::get_Bitrate>("Bitrate", 106),
        com::Get<&_ISoundInfo::get_position>("position", 107),
        com::Get<&_ISoundInfo::get_Duration>("Duration", 108),
    }, "Mellix.ISoundStream"};
    return table;
}

}  // namespace engine
