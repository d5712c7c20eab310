/*
 * Opens a CD audio track either from a 44-byte track file or from a path whose last part is a
 * track name under a drive, and serves the manager's PCM through the stream contract. Both routes
 * end in the same start and length, because a named track is turned into an in-memory track file
 * and parsed like a real one. Open then walks every drive and every track, and plays the first
 * track with that start and length that SelectTrack accepts, so the drive named in the path is not
 * necessarily the one used. Among the drive getters, only DeviceCount refreshes the drive list
 * first.
 */
#include "engine/cd/StreamCDA.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>

#include "engine/cd/modDevIoCtl.hpp"
#include "engine/core/StreamContract.hpp"
#include "engine/decoders/modFileAccess.hpp"
#include "platform/cdimage/CdDevice.hpp"

namespace engine {

namespace {

constexpr int32_t kTrackFileBytes = 44;

std::string RealPath(const std::string& path) {
    std::string out = path;
    // realpath with a null buffer allocates its result, which is freed here; when it fails, for
    // example for a missing path, the path is kept as given.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        out = real;
        ::free(real);
    }
    return out;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "TrackNN.cda" (any case, one or two digits) as its number; 0 otherwise.
int32_t TrackNumberOf(const std::string& name) {
    // Five letters of "track", one or two digits and four of ".cda": "Track03.cda" has 11
    // characters and gives 3, while "Track0.cda" fails the range check below.
    if (name.size() < 10 || name.size() > 11) return 0;
    std::string lower;
    for (char c : name) lower += char(std::tolower(static_cast<unsigned char>(c)));
    if (lower.compare(0, 5, "track") != 0 || lower.compare(lower.size() - 4, 4, ".cda") != 0) return 0;
    int32_t number = 0;
    for (size_t i = 5; i < lower.size() - 4; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(lower[i]))) return 0;
        number = number * 10 + (lower[i] - '0');
    }
    return number >= 1 && number <= 99 ? number : 0;
}

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

void PutMsf(uint8_t* p, int32_t frames) {
    // Example: 16650 frames become frame 0, second 42 and minute 3, since 16650 / 75 is 222
    // seconds.
    p[0] = uint8_t(frames % 75), p[1] = uint8_t(frames / 75 % 60), p[2] = uint8_t(frames / 4500), p[3] = 0;
}

}  // namespace

bool ParseTrackFile(const uint8_t bytes[44], TrackFileFacts* facts) {
    if (std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "CDDA", 4) != 0 ||
        std::memcmp(bytes + 12, "fmt ", 4) != 0)
        return false;
    // Start and length come from the minute-second-frame fields, not from the 32-bit fields at
    // offsets 28 and 32.
    facts->start_lba = MSFToLBA(bytes[38], bytes[37], bytes[36]);
    facts->frames = bytes[42] * 4500 + bytes[41] * 75 + bytes[40];
    return true;
}

void MakeTrackFile(int32_t track_number, int32_t start_lba, int32_t frames, uint8_t out[44]) {
    std::memset(out, 0, kTrackFileBytes);
    std::memcpy(out, "RIFF", 4);
    PutLe32(out + 4, kTrackFileBytes - 8);
    std::memcpy(out + 8, "CDDA", 4);
    std::memcpy(out + 12, "fmt ", 4);
    PutLe32(out + 16, 24);
    out[20] = 1;
    out[22] = uint8_t(track_number);
    PutLe32(out + 28, uint32_t(start_lba));
    PutLe32(out + 32, uint32_t(frames));
    // Stored 150 frames later because MSFToLBA subtracts 150 again: start 0 is written as 0:02:00
    // and read back as 0. A start whose stored minute reaches 90 reads back 450000 lower.
    PutMsf(out + 36, start_lba + 150);
    PutMsf(out + 40, frames);
}

StreamCDA::StreamCDA() { manager_ready_ = manager_.InitManager(false); }

StreamCDA::~StreamCDA() { manager_.CloseSource(); }

bool StreamCDA::Ready() {
    // RefreshDrives chooses the backend again when image drives were added, so a drive registered
    // a moment ago is seen.
    manager_ready_ = manager_.RefreshDrives();
    return manager_ready_;
}

StreamCDA::Named StreamCDA::DescribeNamedTrack(const std::string& path, TrackFileFacts* facts) {
    // A file that exists is read as a track file by Open, even when it carries a track name.
    if (IsRegularFile(path)) return Named::kNotNamed;  // a real track file
    size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) return Named::kNotNamed;
    int32_t number = TrackNumberOf(path.substr(cut + 1));
    if (number == 0) return Named::kNotNamed;
    std::string drive = path.substr(0, cut);

    // An image named in a track name is a drive from then on.
    if (cdimage::IsImagePath(drive) && AddImageDrive(drive) != STREAM_OK) return Named::kMissing;
    if (!Ready()) return Named::kMissing;
    // A letter path such as "d:" is matched by its upper-case letter; any other path is matched by
    // the resolved path on both sides.
    bool by_letter =
        drive.size() == 2 && drive[1] == ':' && std::isalpha(static_cast<unsigned char>(drive[0]));
    std::string wanted = by_letter ? std::string(1, char(std::toupper(static_cast<unsigned char>(drive[0]))))
                                   : RealPath(drive);
    for (int32_t i = 0; i < manager_.DeviceCount(); ++i) {
        bool same = by_letter ? manager_.DeviceChar(i) == wanted : RealPath(manager_.DevicePath(i)) == wanted;
        // The first drive that matches and can be selected settles the result; later drives are
        // not tried.
        if (!same || !manager_.SelectDevice(i)) continue;
        com::Ptr<CDTOC> toc = manager_.GetTOC();
        // The last slot is the lead-out, so track numbers run up to TrackCount - 1; a failed TOC
        // read also ends here.
        if (!toc || number > toc->TrackCount() - 1) return Named::kMissing;
        CDTOCTrack* track = toc->Track(number);
        CDTOCTrack* next = toc->Track(number + 1);
        if (track->Empty() || next->Empty()) return Named::kMissing;
        uint8_t description[kTrackFileBytes];
        // The length is the next track's start, or the lead-out's, minus this start.
        MakeTrackFile(number, track->StartLBA(), next->StartLBA() - track->StartLBA(), description);
        return ParseTrackFile(description, facts) ? Named::kFound : Named::kMissing;
    }
    return Named::kMissing;
}

STREAM_ERR StreamCDA::Open(const std::string& path) {
    TrackFileFacts facts;
    Named named = DescribeNamedTrack(path, &facts);
    // Checked after DescribeNamedTrack, so a drive it registered is counted.
    if (!Ready()) return STREAM_NOT_SUPPORTED;
    if (named == Named::kMissing) return STREAM_INVALID_SOURCE;
    if (named == Named::kNotNamed) {
        FileRecord file =
            FileOpen(path, kernel::GENERIC_READ, kernel::FILE_SHARE_READ, kernel::OPEN_EXISTING);
        // Only the first 44 bytes are read; a shorter file or a wrong header is refused.
        if (file.handle == kernel::INVALID_HANDLE_VALUE) return STREAM_INVALID_SOURCE;
        uint8_t bytes[kTrackFileBytes] = {};
        int32_t got = FileRead(file, bytes, kTrackFileBytes);
        FileClose(file);
        if (got != kTrackFileBytes || !ParseTrackFile(bytes, &facts)) return STREAM_INVALID_SOURCE;
    }

    STREAM_ERR result = STREAM_NOT_SUPPORTED;
    for (int32_t i = 0; i < manager_.DeviceCount(); ++i) {
        if (!manager_.SelectDevice(i)) continue;
        com::Ptr<CDTOC> toc = manager_.GetTOC();
        if (!toc) continue;
        // j stops one before the lead-out slot, so Track(j + 1) always exists.
        for (int32_t j = 1; j < toc->TrackCount(); ++j) {
            CDTOCTrack* track = toc->Track(j);
            CDTOCTrack* next = toc->Track(j + 1);
            if (track->Empty() || next->Empty()) continue;
            // Two discs holding a track of the same start and length are not told apart; the
            // earlier drive wins.
            if (track->StartLBA() != facts.start_lba || next->StartLBA() - track->StartLBA() != facts.frames)
                continue;
            if (manager_.SelectTrack(j) == STREAM_OK) return STREAM_OK;
        }
    }
    // Reached when no drive holds a matching track or SelectTrack refused every match.
    return result;
}

// ---- _ISoundStream ----------------------------------------------------------
HRESULT StreamCDA::get_Extensions(SAFEARRAY** out) { return ReturnExtensions({"cda"}, out); }
HRESULT StreamCDA::get_EndOfStream(VARIANT_BOOL* out) { return ReturnBool(manager_.EndOfStream(), out); }
HRESULT StreamCDA::get_Seekable(VARIANT_BOOL* out) { return ReturnBool(true, out); }
HRESULT StreamCDA::get_WFXPointer(intptr_t* out) {
    // The address points into the manager, so it stays valid only while this stream lives.
    return ReturnValue(reinterpret_cast<intptr_t>(manager_.WaveFormat()), out);
}

// ---- _ISoundInfo --------------------------------------------------------------
HRESULT StreamCDA::get_Force16Bit(VARIANT_BOOL* out) { return ReturnBool(true, out); }
HRESULT StreamCDA::get_samplerate(int32_t* out) { return ReturnValue<int32_t>(44100, out); }
HRESULT StreamCDA::get_channels(int16_t* out) { return ReturnValue<int16_t>(2, out); }
HRESULT StreamCDA::get_bitspersample(int16_t* out) { return ReturnValue<int16_t>(16, out); }
// 44100 samples times 2 channels times 16 bits.
HRESULT StreamCDA::get_Bitrate(int32_t* out) { return ReturnValue<int32_t>(1411200, out); }
HRESULT StreamCDA::get_position(int32_t* out) { return ReturnValue(manager_.Position(), out); }
HRESULT StreamCDA::get_Duration(int32_t* out) { return ReturnValue(manager_.Duration(), out); }

// ---- drives -------------------------------------------------------------------
HRESULT StreamCDA::get_DeviceCount(int32_t* out) {
    // Refreshes first, so image drives added since then are counted.
    Ready();
    return ReturnValue(manager_.DeviceCount(), out);
}
HRESULT StreamCDA::get_DeviceName(int32_t index, BSTR* out) {
    return ReturnBstr(manager_.DeviceName(index), out);
}
HRESULT StreamCDA::get_DeviceChar(int32_t index, BSTR* out) {
    return ReturnBstr(manager_.DeviceChar(index), out);
}
HRESULT StreamCDA::get_DevicePath(int32_t index, BSTR* out) {
    return ReturnBstr(manager_.DevicePath(index), out);
}
HRESULT StreamCDA::SelectDevice(int32_t index, VARIANT_BOOL* result) {
    return ReturnBool(manager_.SelectDevice(index), result);
}
HRESULT StreamCDA::get_toc(IDispatch** out) {
    if (!out) return E_POINTER;
    com::Ptr<CDTOC> toc = manager_.GetTOC();
    *out = toc ? com::Ptr<IDispatch>(toc.get()).detach() : nullptr;
    return S_OK;
}
HRESULT StreamCDA::get_DiscPresent(VARIANT_BOOL* out) { return ReturnBool(manager_.IsDiscPresent(), out); }
HRESULT StreamCDA::OpenCD(VARIANT_BOOL* result) { return ReturnBool(manager_.OpenCD(), result); }
HRESULT StreamCDA::CloseCD(VARIANT_BOOL* result) { return ReturnBool(manager_.CloseCD(), result); }

const com::DispatchTable& StreamCDA::Dispatch() {
    // Built once: the stream contract members first, then the drive members with ids from 201.
    static const com::DispatchTable table = [] {
        com::DispatchTable t = StreamContractDispatch();
        t.members.insert(t.members.end(),
                         {
                             com::Get<&StreamCDA::get_DeviceCount>("DeviceCount", 201),
                             com::Get<&StreamCDA::get_DeviceName>("DeviceName", 202),
                             com::Get<&StreamCDA::get_DeviceChar>("DeviceChar", 203),
                             com::Method<&StreamCDA::SelectDevice, VT_BOOL>("SelectDevice", 204),
                             com::Get<&StreamCDA::get_toc>("toc", 205),
                             com::Get<&StreamCDA::get_DiscPresent, VT_BOOL>("DiscPresent", 206),
                             com::Method<&StreamCDA::OpenCD, VT_BOOL>("OpenCD", 207),
                             com::Method<&StreamCDA::CloseCD, VT_BOOL>("CloseCD", 208),
                             com::Get<&StreamCDA::get_DevicePath>("DevicePath", 209),
                         });
        t.source = "Mellix.StreamCDA";
        return t;
    }();
    return table;
}

HRESULT CreateStreamCDA(const IID& riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    try {
        auto stream = com::Make<StreamCDA>();
        return stream->QueryInterface(riid, ppv);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace engine
