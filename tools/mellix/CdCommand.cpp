// mellix cd: the CD drives the player can reach (device nodes, then the
// images named with --cd-image) and the tracks of each drive's disc, read
// through the CD stream's late-bound members.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/mellix/Commands.hpp"
#include "tools/mellix/PlayerSession.hpp"

namespace tool {

namespace {

using namespace mellix;

// The class of the CD stream; hosts create it to list drives and discs.
constexpr CLSID kClsidStreamCDA{0x5d0f8b61, 0x3c2e, 0x4f7a, {0x9b, 0x14, 0x6e, 0x2d, 0x83, 0x51, 0xa7, 0xc9}};

// Holds one reference to a CD stream object and calls its members by name at run time; the
// destructor releases that reference, so copying is deleted to stop two wrappers releasing it
// twice.
class LateBound {
public:
    explicit LateBound(IDispatch* object) : object_(object) {}
    ~LateBound() {
        if (object_) object_->Release();
    }
    LateBound(const LateBound&) = delete;
    LateBound& operator=(const LateBound&) = delete;

    // Calls a member by name with integer arguments; false when it fails.
    bool Call(const char* name, uint16_t kind, std::vector<int32_t> args, VARIANT* result) {
        // Widens each byte to one UTF-16 unit, which gives the right name only for ASCII member
        // names like the ones used in this file.
        std::u16string wide(name, name + std::char_traits<char>::length(name));
        char16_t* names[] = {wide.data()};
        DISPID id = 0;
        if (FAILED(object_->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) return false;
        // IDispatch takes its arguments last-first, so args[0] goes into the last slot: for {2,
        // 3}, argv holds 3 then 2.
        std::vector<VARIANT> argv(args.size());
        for (size_t i = 0; i < args.size(); ++i) {
            VariantInit(&argv[args.size() - 1 - i]);
            argv[args.size() - 1 - i].vt = VT_I4;
            argv[args.size() - 1 - i].lVal = args[i];
        }
        DISPPARAMS params{argv.data(), nullptr, uint32_t(argv.size()), 0};
        VariantInit(result);
        return SUCCEEDED(object_->Invoke(id, IID_NULL, 0, kind, &params, result, nullptr, nullptr));
    }
    // Reads an integer property and returns 0 on any failure or other variant type; a VT_BOOL true
    // comes back as VARIANT_TRUE's value, not 1.
    int32_t Long(const char* name, std::vector<int32_t> args = {}) {
        VARIANT v;
        if (!Call(name, DISPATCH_PROPERTYGET, std::move(args), &v)) return 0;
        int32_t r = v.vt == VT_I4 ? v.lVal : v.vt == VT_I2 ? v.iVal : v.vt == VT_BOOL ? v.boolVal : 0;
        VariantClear(&v);
        return r;
    }
    bool Bool(const char* name, uint16_t kind, std::vector<int32_t> args = {}) {
        VARIANT v;
        if (!Call(name, kind, std::move(args), &v)) return false;
        bool r = v.vt == VT_BOOL && v.boolVal != VARIANT_FALSE;
        VariantClear(&v);
        return r;
    }
    // Returns the BSTR property as UTF-8, or an empty string when the call fails, the value is not
    // a string or it cannot be converted.
    std::string Text(const char* name, std::vector<int32_t> args = {}) {
        VARIANT v;
        if (!Call(name, DISPATCH_PROPERTYGET, std::move(args), &v)) return {};
        std::string r;
        if (v.vt == VT_BSTR && v.bstrVal) {
            char* utf8 = Utf8FromBstr(v.bstrVal);
            r = utf8 ? utf8 : "";
            std::free(utf8);
        }
        VariantClear(&v);
        return r;
    }
    // On success the dispatch reference is not cleared here, so the caller must release it,
    // usually by wrapping it in a LateBound.
    IDispatch* Object(const char* name, std::vector<int32_t> args = {}) {
        VARIANT v;
        if (!Call(name, DISPATCH_PROPERTYGET, std::move(args), &v)) return nullptr;
        if (v.vt != VT_DISPATCH) {
            VariantClear(&v);
            return nullptr;
        }
        return v.pdispVal;  // the caller owns the reference
    }

private:
    IDispatch* object_;
};

// Formats a sector count as minutes:seconds:frames at 75 frames a second, so 4500 sectors make a
// minute: 4650 gives 01:02:00, and negative counts print as 00:00:00.
std::string Msf(int32_t sectors) {
    char text[16];
    if (sectors < 0) sectors = 0;
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", sectors / 4500, sectors / 75 % 60, sectors % 75);
    return text;
}

// Prints one line per track of the selected drive's disc; each track's length is the next entry's
// StartLBA minus its own, so the last TOC entry only marks where the track before it ends.
void ListTracks(LateBound& cd) {
    IDispatch* raw_toc = cd.Object("toc");
    if (!raw_toc) {
        std::printf("  no disc\n");
        return;
    }
    LateBound toc(raw_toc);
    int32_t entries = toc.Long("TrackCount");
    for (int32_t j = 1; j < entries; ++j) {
        IDispatch* raw_track = toc.Object("track", {j});
        IDispatch* raw_next = toc.Object("track", {j + 1});
        if (!raw_track || !raw_next) {
            if (raw_track) raw_track->Release();
            if (raw_next) raw_next->Release();
            // A missing entry skips just that track; any reference that was returned is released
            // first because no wrapper owns it yet.
            continue;
        }
        LateBound track(raw_track), next(raw_next);
        if (track.Long("TrackNumber") != j) continue;  // below the disc's first track
        int32_t start = track.Long("StartLBA"), length = next.Long("StartLBA") - start;
        bool audio = track.Bool("IsAudio", DISPATCH_PROPERTYGET);
        // The start is shown 150 sectors past its LBA, so LBA 0 prints as 00:02:00, while the
        // length is shown as is.
        std::printf("  %02d  start %s (%d)  length %s (%d)  %s\n", j, Msf(start + 150).c_str(), start,
                    Msf(length).c_str(), length, audio ? "audio" : "data");
    }
}

}  // namespace

// Takes no arguments; creating the session first adds the --cd-image drives before the CD stream
// is asked how many devices there are.
int RunCd(const Args& args) {
    if (!args.empty()) return kExitUsage;
    PlayerSession session;  // adds the images
    if (!session.Create("")) return kExitFailure;
    IDispatch* raw = nullptr;
    HRESULT hr = CoCreateInstance(kClsidStreamCDA, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid,
                                  reinterpret_cast<void**>(&raw));
    if (FAILED(hr) || !raw) {
        std::fprintf(stderr, "mellix: cannot create the CD stream (0x%08x)\n", unsigned(hr));
        return kExitFailure;
    }
    LateBound cd(raw);
    // A failed DeviceCount read gives 0 here, which is reported the same as no drives.
    int32_t count = cd.Long("DeviceCount");
    if (count == 0) std::printf("no CD drives\n");
    for (int32_t i = 0; i < count; ++i) {
        // Selecting the device makes the later DiscPresent and toc calls refer to drive i; a
        // device that cannot be selected is left out of the listing.
        if (!cd.Bool("SelectDevice", DISPATCH_METHOD, {i})) continue;
        bool present = cd.Bool("DiscPresent", DISPATCH_PROPERTYGET);
        std::printf("%s:\t%s\t%s\t%s\n", cd.Text("DeviceChar", {i}).c_str(),
                    cd.Text("DevicePath", {i}).c_str(), cd.Text("DeviceName", {i}).c_str(),
                    present ? "disc" : "no disc");
        if (present) ListTracks(cd);
    }
    return kExitOk;
}

}  // namespace tool
