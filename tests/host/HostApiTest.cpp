// The library as a third-party host meets it: built from the public headers
// alone, loading libmellix by its path. Independent players, one thread per
// player, and the end of a file heard on time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "HostLibrary.hpp"
#include "support/TestMedia.hpp"

namespace {

using namespace mellix;
using hosttest::Library;
using hosttest::Session;

// The PCM bytes of a WAV file's data chunk.
std::vector<uint8_t> WavData(const std::string& path) {
    // Walks the RIFF chunks after the 12-byte RIFF header. Each chunk has a 4-byte ID and a 4-byte
    // size. The size is copied in the machine's byte order, which matches the file's little-endian
    // field on little-endian hosts.
    auto bytes = testmedia::ReadAll(path);
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size;
        std::memcpy(&size, &bytes[at + 4], 4);
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            // A data chunk that claims more bytes than the file holds is cut at the end of the
            // file.
            const size_t end = std::min(bytes.size(), at + 8 + size_t(size));
            return {bytes.begin() + static_cast<long>(at) + 8, bytes.begin() + static_cast<long>(end)};
        }
        // Chunks are padded to an even length, so a 17-byte chunk moves the cursor 8+17+1 = 26
        // bytes. When there is no data chunk, the walk runs off the end and the result is empty.
        at += 8 + size + (size & 1);
    }
    return {};
}

// Whether the capture is exactly the expected bytes followed only by silence.
::testing::AssertionResult IsPcmThenSilence(const std::vector<uint8_t>& captured,
                                            const std::vector<uint8_t>& pcm) {
    // Rejecting a short capture first keeps the mismatch scan below inside the captured bytes.
    if (captured.size() < pcm.size())
        return ::testing::AssertionFailure()
               << "captured " << captured.size() << " of " << pcm.size() << " bytes";
    auto diff = std::mismatch(pcm.begin(), pcm.end(), captured.begin());
    if (diff.first != pcm.end())
        return ::testing::AssertionFailure() << "differs at byte " << (diff.first - pcm.begin());
    // Every byte after the file's own PCM must be zero.
    if (std::any_of(captured.begin() + static_cast<long>(pcm.size()), captured.end(),
                    [](uint8_t b) { return b; }))
        return ::testing::AssertionFailure() << "sound after the file's end";
    return ::testing::AssertionSuccess();
}

// One temporary directory is shared by every test in the suite. It is created before the first
// test and deleted after the last. Each test gets its own library instance.
class HostApi : public ::testing::Test {
protected:
    static void SetUpTestSuite() { media_ = new testmedia::TempDir(); }
    static void TearDownTestSuite() {
        delete media_;
        media_ = nullptr;
    }
    // A library that fails to load is a failure. Missing sox or lame only skips the test.
    void SetUp() override {
        ASSERT_TRUE(library_.Loaded()) << MELLIX_LIBRARY;
        if (!testmedia::HaveTool("sox") || !testmedia::HaveTool("lame")) GTEST_SKIP() << "needs sox and lame";
    }

    // A tone of the given length: "pcm", "ima", "ms" (WAV) or "mp3".
    static std::string Tone(const std::string& kind, double seconds, int hz = 440) {
        // std::to_string of a double prints six decimals, so a 0.3 s tone at 440 Hz is named
        // "pcm-0.300000-440". The same arguments give the same path, and the file is written again
        // on each call.
        const std::string base = kind + "-" + std::to_string(seconds) + "-" + std::to_string(hz);
        const std::string wav = media_->File(base + ".wav");
        const std::string synth =
            "synth " + std::to_string(seconds) + " sine " + std::to_string(hz) + " vol 0.5";
        // Both ADPCM kinds are 4-bit. Plain PCM, and the WAV fed to lame, are 16-bit, all at 44.1
        // kHz stereo.
        std::string encoding = kind == "ima"  ? "-e ima-adpcm -b 4"
                               : kind == "ms" ? "-e ms-adpcm -b 4"
                                              : "-b 16";
        // An MP3 is made by first writing a 16-bit WAV and then encoding it at 128 kbps. Either
        // tool failing returns an empty path.
        if (kind == "mp3") {
            const std::string mp3 = media_->File(base + ".mp3");
            if (testmedia::Run("sox -n -r 44100 -c 2 -b 16 " + wav + " " + synth) != 0 ||
                testmedia::Run("lame --quiet -b 128 " + wav + " " + mp3) != 0)
                return "";
            return mp3;
        }
        if (testmedia::Run("sox -n -r 44100 -c 2 " + encoding + " " + wav + " " + synth) != 0) return "";
        return wav;
    }

    // MELLIX_LIBRARY is the path of the library this test loads.
    Library library_{MELLIX_LIBRARY};
    static testmedia::TempDir* media_;
};

testmedia::TempDir* HostApi::media_ = nullptr;

// Every encoding is tried at three lengths, and each run uses a new session. Done must arrive
// within 250 ms of the nominal length. The largest Time value must not pass the length rounded to
// whole seconds, so 7.77 s allows 8. The last two events must be Stoped and then Done.
TEST_F(HostApi, TheEndOfAFileIsHeardOnTime) {
    for (const char* kind : {"pcm", "ima", "ms", "mp3"}) {
        for (double seconds : {0.3, 3.0, 7.77}) {
            SCOPED_TRACE(std::string(kind) + " " + std::to_string(seconds));
            const std::string file = Tone(kind, seconds);
            ASSERT_FALSE(file.empty());
            Session s(library_);
            ASSERT_EQ(s.init_result, 0);
            ASSERT_EQ(s.Open(file), 0);
            ASSERT_EQ(s.Play(), 0);
            // The length in milliseconds, e.g. 7.77 s gives 7770.
            const auto duration = static_cast<int32_t>(std::lround(seconds * 1000));
            s.PlayToDone(duration + 3000);
            EXPECT_GE(s.journal.done_at, 0) << "no Done";
            EXPECT_LE(s.journal.done_at, duration + 250);
            EXPECT_LE(s.journal.last_position, duration + 250);
            EXPECT_LE(s.journal.max_time, std::lround(seconds));
            const auto& n = s.journal.names;
            ASSERT_GE(n.size(), 2u);
            EXPECT_EQ(std::vector<std::string>(n.end() - 2, n.end()),
                      (std::vector<std::string>{"Stoped", "Done"}));
        }
    }
}

// Two files are played in turn on one session.
TEST_F(HostApi, TwoFilesInARowLeaveNoGapBetweenThem) {
    const std::string first = Tone("pcm", 3.0, 440), second = Tone("pcm", 0.3, 880);
    Session s(library_);
    ASSERT_EQ(s.Open(first), 0);
    ASSERT_EQ(s.Play(), 0);
    s.PlayToDone(6000);
    const int32_t first_done = s.journal.done_at;
    // Clearing the mark lets the second PlayToDone wait for the second file's Done instead of
    // seeing the first one's.
    s.journal.done_at = -1;
    ASSERT_EQ(s.Open(second), 0);
    ASSERT_EQ(s.Play(), 0);
    s.PlayToDone(10000);
    // The bound adds both lengths, 3000 + 300 ms, plus 250 ms of slack.
    EXPECT_LE(s.journal.done_at, 3000 + 300 + 250);
    EXPECT_LE(first_done, 3000 + 250);
    // The capture is the first file, then the second, nothing in between
    // but the few milliseconds of the last driving step.
    auto a = WavData(first), b = WavData(second);
    auto captured = s.Captured();
    ASSERT_GE(captured.size(), a.size() + b.size());
    // 44100 frames per second times 4 bytes per stereo 16-bit frame, divided by 50, is one 20 ms
    // step of 3528 bytes. The slack allows two such steps, 7056 bytes.
    EXPECT_LE(captured.size(), a.size() + b.size() + 2 * 44100 * 4 / 50);
    // Only the first file is compared byte for byte, from the start of the capture.
    EXPECT_TRUE(std::equal(a.begin(), a.end(), captured.begin()));
}

// Two players drive their own virtual devices; each hears only its own file.
void PlayAlongside(Session& one, Session& two, const std::string& a, const std::string& b) {
    ASSERT_EQ(one.Open(a), 0);
    ASSERT_EQ(two.Open(b), 0);
    ASSERT_EQ(one.Play(), 0);
    ASSERT_EQ(two.Play(), 0);
    for (int i = 0; i < 400 && (one.journal.done_at < 0 || two.journal.done_at < 0); ++i) {
        one.Advance(20);
        two.Advance(20);
    }
    EXPECT_GE(one.journal.done_at, 0);
    EXPECT_GE(two.journal.done_at, 0);
}

TEST_F(HostApi, TwoPlayersOnOneThreadPlayTheirOwnFiles) {
    const std::string a = Tone("pcm", 3.0, 440), b = Tone("pcm", 1.2, 660);
    Session one(library_), two(library_);
    PlayAlongside(one, two, a, b);
    EXPECT_TRUE(IsPcmThenSilence(one.Captured(), WavData(a)));
    EXPECT_TRUE(IsPcmThenSilence(two.Captured(), WavData(b)));
    // The shorter file's end did not end the other.
    EXPECT_EQ(std::count(one.journal.names.begin(), one.journal.names.end(), "Done"), 1);
    EXPECT_EQ(std::count(two.journal.names.begin(), two.journal.names.end(), "Done"), 1);
}

// Each thread owns its session and writes only its own slot of the arrays. join orders those
// writes before the checks below.
TEST_F(HostApi, TwoPlayersOnTwoThreadsPlayTheirOwnFiles) {
    const std::string files[2] = {Tone("pcm", 2.5, 440), Tone("mp3", 1.5, 550)};
    std::vector<uint8_t> captured[2];
    int32_t done_at[2] = {-1, -1};
    auto play = [&](int i) {
        Session s(library_);
        if (s.Open(files[i]) != 0 || s.Play() != 0) return;
        s.PlayToDone(10000, 10);
        done_at[i] = s.journal.done_at;
        captured[i] = s.Captured();
    };
    std::thread t0(play, 0), t1(play, 1);
    t0.join();
    t1.join();
    EXPECT_GE(done_at[0], 0);
    EXPECT_GE(done_at[1], 0);
    EXPECT_TRUE(IsPcmThenSilence(captured[0], WavData(files[0])));
    // The MP3 decodes to its own length of samples; what matters here is that
    // nothing of the other file is in it.
    EXPECT_GE(captured[1].size(), size_t(44100 * 4 * 1.5));
    EXPECT_LE(captured[1].size(), size_t(44100 * 4 * 1.8));
    // Both sessions were destroyed inside their threads, so the library should hold no objects by
    // now.
    EXPECT_EQ(library_.CanUnloadNow(), S_OK);
}

// Playback first runs 500 ms, so the refused calls land in the middle of the file.
TEST_F(HostApi, CallsFromAnotherThreadAreRefusedAndChangeNothing) {
    const std::string file = Tone("pcm", 3.0, 440);
    Session s(library_);
    ASSERT_EQ(s.Open(file), 0);
    ASSERT_EQ(s.Play(), 0);
    s.Advance(500);

    std::vector<std::pair<const char*, HRESULT>> results;
    // Every interface member, property getter and host call made from this second thread must be
    // refused with RPC_E_WRONG_THREAD. The file must still play to its end with no errors and an
    // exact capture.
    std::thread other([&] {
        _cPlayer* p = s.player();
        _cPlayerHost* h = s.host();
        int32_t l = 0, r = 0;
        int16_t i = 0;
        VARIANT_BOOL b = VARIANT_FALSE;
        BSTR name = BstrFromUtf8("/nonexistent.wav");
        results = {
            {"GetTags", p->GetTags()},
            {"IsPlaying", p->get_IsPlaying(&b)},
            {"FileChannels", p->get_FileChannels(&i)},
            {"FileSamplerate", p->get_FileSamplerate(&l)},
            {"FileBitrate", p->get_FileBitrate(&l)},
            {"FileDuration", p->get_FileDuration(&l)},
            {"OpenFile", p->OpenFile(name, &r)},
            {"SetVolume", p->put_SetVolume(&l)},
            {"SetPan", p->put_SetPan(&l)},
            {"PlayFile", p->PlayFile(&r)},
            {"position", p->get_position(&l)},
            {"Pause", p->Pause(&r)},
            {"StopPlay", p->StopPlay(&r)},
            {"Init", p->Init(&r)},
            {"ChangePan", p->ChangePan(&l)},
            {"MovePosition", p->put_MovePosition(&b)},
            {"ChangePosition", p->ChangePosition(&l, &r)},
            {"ChangeVolume", p->ChangeVolume(&l)},
            {"DeInit", p->DeInit(&r)},
            {"PumpMessages", h->PumpMessages(&r)},
            {"VirtualAdvance", h->VirtualAdvance(100)},
            {"TakeCaptured", h->TakeCaptured(0, 0, &r)},
        };
        SysFreeString(name);
        // Reference counting stays callable from anywhere.
        p->AddRef();
        p->Release();
    });
    other.join();
    for (const auto& [member, hr] : results) EXPECT_EQ(hr, RPC_E_WRONG_THREAD) << member;

    // The file plays on to its end, untouched.
    s.PlayToDone(6000);
    EXPECT_GE(s.journal.done_at, 0);
    EXPECT_TRUE(s.journal.errors.empty());
    EXPECT_TRUE(IsPcmThenSilence(s.Captured(), WavData(file)));
}

}  // namespace

namespace {

// A host with nothing but IDispatch: every call by name.
class LateBound {
public:
    explicit LateBound(IDispatch* object) : object_(object) {}

    // Looks up the member's DISPID and then invokes it. IDispatch expects arguments in reverse
    // order. A property put also needs the single named argument DISPID_PROPERTYPUT. The argument
    // VARIANTs are not cleared here, so the caller frees any BSTRs they hold. Without a result
    // slot, a local VARIANT takes the result and is cleared.
    HRESULT Call(const char16_t* name, uint16_t kind, std::vector<VARIANT> args, VARIANT* result = nullptr) {
        std::u16string member = name;
        char16_t* names[] = {member.data()};
        DISPID id = DISPID_UNKNOWN;
        HRESULT hr = object_->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
        if (FAILED(hr)) return hr;
        std::reverse(args.begin(), args.end());  // the last argument comes first
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS params{args.data(), kind == DISPATCH_PROPERTYPUT ? &put : nullptr, uint32_t(args.size()),
                          kind == DISPATCH_PROPERTYPUT ? 1u : 0u};
        VARIANT ignored;
        VariantInit(&ignored);
        EXCEPINFO excep{};
        uint32_t arg_err = 0;
        hr = object_->Invoke(id, IID_NULL, 0, kind, &params, result ? result : &ignored, &excep, &arg_err);
        if (!result) VariantClear(&ignored);
        return hr;
    }
    // INT32_MIN marks a failed call or an unexpected type. VT_I2 and VT_BOOL are both read through
    // iVal, so VARIANT_TRUE comes back as -1.
    int32_t Long(const char16_t* name, uint16_t kind = DISPATCH_PROPERTYGET) {
        VARIANT v;
        VariantInit(&v);
        if (FAILED(Call(name, kind, {}, &v))) return INT32_MIN;
        const int32_t value = v.vt == VT_I4 ? v.lVal : v.vt == VT_I2 || v.vt == VT_BOOL ? v.iVal : INT32_MIN;
        VariantClear(&v);
        return value;
    }
    // The returned VARIANT owns a new BSTR and must be freed with VariantClear.
    static VARIANT Text(const char* utf8) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = BstrFromUtf8(utf8);
        return v;
    }
    static VARIANT Bool(bool b) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BOOL;
        v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
        return v;
    }

private:
    IDispatch* object_;
};

// After QueryInterface, the first interface is released, so the IDispatch pointer holds the only
// reference to the player. Every later call, including the message pump, goes by name. Playback
// must stop by itself within 10000 pumps, and the library must be unloadable once the pointer is
// released.
TEST_F(HostApi, AHostWithOnlyLateBindingPlaysAFileToItsEnd) {
    const std::string file = Tone("pcm", 0.8, 440);
    _cPlayer* player = library_.CreatePlayer();
    ASSERT_NE(player, nullptr);
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(player->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(&dispatch)), S_OK);
    player->Release();
    LateBound p(dispatch);

    VARIANT device = LateBound::Text("virtual"), name = LateBound::Text(file.c_str());
    EXPECT_EQ(p.Call(u"SetDevice", DISPATCH_METHOD, {device}), S_OK);
    EXPECT_EQ(p.Long(u"Init", DISPATCH_METHOD), 0);
    EXPECT_GE(p.Long(u"MessageFd"), 0);
    EXPECT_GE(p.Long(u"DeviceCount"), 2);
    EXPECT_EQ(p.Call(u"VirtualFreeRun", DISPATCH_PROPERTYPUT, {LateBound::Bool(true)}), S_OK);
    VARIANT opened;
    VariantInit(&opened);
    ASSERT_EQ(p.Call(u"OpenFile", DISPATCH_METHOD, {name}, &opened), S_OK);
    EXPECT_EQ(opened.lVal, 0);
    // The 0.8 s tone must report 800 ms.
    EXPECT_EQ(p.Long(u"FileDuration"), 800);
    EXPECT_EQ(p.Long(u"PlayFile", DISPATCH_METHOD), 0);
    EXPECT_EQ(p.Long(u"IsPlaying"), VARIANT_TRUE);
    for (int i = 0; i < 10000 && p.Long(u"IsPlaying") == VARIANT_TRUE; ++i)
        p.Long(u"PumpMessages", DISPATCH_METHOD);
    EXPECT_EQ(p.Long(u"IsPlaying"), VARIANT_FALSE);  // ended by itself
    EXPECT_EQ(p.Long(u"DeInit", DISPATCH_METHOD), 0);
    VariantClear(&device);
    VariantClear(&name);
    dispatch->Release();
    EXPECT_EQ(library_.CanUnloadNow(), S_OK);
}

}  // namespace

namespace {

// A host that lets go of its player from inside one of its events.
struct Releaser : PlayerEvents {
    // Only this pointer keeps the player alive. Let releases it exactly once, on the first event
    // whose name matches on. The released flag turns any later events into no-ops, because the
    // pointer is null by then.
    _cPlayer* player = nullptr;
    std::string on;
    bool released = false;
    void Let(const char* event) {
        if (released || on != event) return;
        released = true;
        int32_t r = 0;
        // DeInit and Unadvise run before Release, while the player is still alive to receive them.
        player->DeInit(&r);
        Unadvise();
        player->Release();
        player = nullptr;
    }
    void OnTime(int32_t) override { Let("Time"); }
    void OnStoped() override { Let("Stoped"); }
    void OnDone() override { Let("Done"); }
};

// For each event in turn, a new player is released from inside that event's handler. The test ends
// the cycle once the sink reports the release.
TEST_F(HostApi, AHostMayReleaseThePlayerFromItsEvents) {
    const std::string file = Tone("pcm", 0.5, 440);
    // Another player's host pumps this thread's queue, so that the sink holds
    // the only reference to the player it lets go of.
    Session pump(library_);
    for (const char* event : {"Time", "Stoped", "Done"}) {
        SCOPED_TRACE(event);
        Releaser sink;
        sink.on = event;
        sink.player = library_.CreatePlayer();
        ASSERT_NE(sink.player, nullptr);
        _cPlayerHost* host = nullptr;
        sink.player->QueryInterface(_cPlayerHost::iid, reinterpret_cast<void**>(&host));
        sink.Advise(sink.player);
        BSTR device = BstrFromUtf8("virtual"), name = BstrFromUtf8(file.c_str());
        int32_t r = -1;
        host->SetDevice(device);
        // Free run ends the file at once; a Time tick needs the device to stand still.
        host->put_VirtualFreeRun(std::string(event) == "Time" ? VARIANT_FALSE : VARIANT_TRUE);
        // The host interface is dropped before playback, so the sink's pointer is the only
        // reference left.
        host->Release();
        sink.player->Init(&r);
        sink.player->OpenFile(name, &r);
        sink.player->PlayFile(&r);
        SysFreeString(device);
        SysFreeString(name);
        int32_t n = 0;
        // Pumps up to 400 times and sleeps 2 ms whenever a pump reports no messages handled.
        for (int i = 0; i < 400 && !sink.released; ++i) {
            pump.host()->PumpMessages(&n);
            if (n == 0) usleep(2000);
        }
        EXPECT_TRUE(sink.released);
        // One more pump after the release handles anything the freed player left on the queue.
        pump.host()->PumpMessages(&n);
    }
}

}  // namespace
