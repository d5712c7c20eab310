// The root object, devices and buffer descriptions, whichever backend plays.
#include <gtest/gtest.h>

#include <set>

#include "platform/dsound/DirectSound.hpp"
#include "tests/platform/dsound/DsoundTestSupport.hpp"

namespace dsound {
namespace {

using test::Pcm;
using test::Secondary;

// One table row: a label, the description given to CreateSoundBuffer, and the result every backend
// must return.
struct DescriptionCase {
    const char* what;
    DSBUFFERDESC desc;
    HRESULT expected;
};

// Copies format and alters one field, so each bad row differs from a valid format in just that
// field.
WAVEFORMATEX With(WAVEFORMATEX format, void (*change)(WAVEFORMATEX&)) {
    change(format);
    return format;
}

// 16-bit stereo at 44100 Hz is four bytes a frame and 176400 bytes a second. So 352800 is two
// seconds, and 352801 is not whole frames.
const WAVEFORMATEX kCd = Pcm(44100, 2, 16);

class DescriptionTest : public ::testing::TestWithParam<DescriptionCase> {};

// The same description is tried on both the null and virtual devices. A buffer must be handed back
// exactly when the result is DS_OK.
TEST_P(DescriptionTest, EveryBackendGivesTheSameResult) {
    const DescriptionCase c = GetParam();
    auto dx = CreateDirectX8();
    for (const char* device : {"null", "virtual"}) {
        SCOPED_TRACE(device);
        std::unique_ptr<DirectSound8> ds;
        ASSERT_EQ(dx->DirectSoundCreate(device, &ds), DS_OK);
        std::unique_ptr<DirectSoundBuffer> buffer;
        EXPECT_EQ(ds->CreateSoundBuffer(c.desc, &buffer), c.expected) << c.what;
        EXPECT_EQ(buffer != nullptr, c.expected == DS_OK) << c.what;
    }
}

// The primary rows take no size and may omit the format. Size problems give DSERR_INVALIDPARAM,
// while format problems such as 24-bit samples, nine channels or inconsistent rate fields give
// DSERR_BADFORMAT.
INSTANTIATE_TEST_SUITE_P(
    Table, DescriptionTest,
    ::testing::Values(
        DescriptionCase{"the engine's ring", Secondary(kCd, 352800), DS_OK},
        DescriptionCase{"8-bit mono", Secondary(Pcm(22050, 1, 8), 44100), DS_OK},
        DescriptionCase{"six channels", Secondary(Pcm(48000, 6, 16), 48000 * 12), DS_OK},
        DescriptionCase{"primary without size", DSBUFFERDESC{0x81, 0, kCd}, DS_OK},
        DescriptionCase{"primary without format", DSBUFFERDESC{0x81, 0, WAVEFORMATEX{}}, DS_OK},
        DescriptionCase{"primary with a size", DSBUFFERDESC{0x81, 4096, kCd}, DSERR_INVALIDPARAM},
        DescriptionCase{"size not whole blocks", Secondary(kCd, 352801), DSERR_INVALIDPARAM},
        DescriptionCase{"size zero", Secondary(kCd, 0), DSERR_INVALIDPARAM},
        DescriptionCase{"size too large", Secondary(kCd, 0x10000000), DSERR_INVALIDPARAM},
        DescriptionCase{"not PCM", Secondary(With(kCd, [](WAVEFORMATEX& f) { f.wFormatTag = 0x55; }), 4096),
                        DSERR_BADFORMAT},
        DescriptionCase{"24-bit", Secondary(Pcm(44100, 2, 24), 6000), DSERR_BADFORMAT},
        DescriptionCase{"no channels", Secondary(With(kCd, [](WAVEFORMATEX& f) { f.nChannels = 0; }), 4096),
                        DSERR_BADFORMAT},
        DescriptionCase{"nine channels", Secondary(Pcm(44100, 9, 16), 18 * 100), DSERR_BADFORMAT},
        DescriptionCase{"rate zero",
                        Secondary(With(kCd, [](WAVEFORMATEX& f) { f.nSamplesPerSec = 0; }), 4096),
                        DSERR_BADFORMAT},
        DescriptionCase{"wrong block alignment",
                        Secondary(With(kCd, [](WAVEFORMATEX& f) { f.nBlockAlign = 2; }), 4096),
                        DSERR_BADFORMAT},
        DescriptionCase{"wrong byte rate",
                        Secondary(With(kCd, [](WAVEFORMATEX& f) { f.nAvgBytesPerSec = 1; }), 4096),
                        DSERR_BADFORMAT}),
    [](const auto& info) {
        // Test names allow only letters, digits and underscores, so every other character becomes
        // '_'. For example, "8-bit mono" becomes 8_bit_mono.
        std::string name = info.param.what;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(PrimaryBufferTest, KeepsTheDeviceFormatAndPlaysNothing) {
    auto dx = CreateDirectX8();
    std::unique_ptr<DirectSound8> ds;
    ASSERT_EQ(dx->DirectSoundCreate("null", &ds), DS_OK);
    EXPECT_EQ(ds->SetCooperativeLevel(0, DSSCL_PRIORITY), DS_OK);
    // A level outside the accepted ones is refused with DSERR_INVALIDPARAM.
    EXPECT_EQ(ds->SetCooperativeLevel(0, 9), DSERR_INVALIDPARAM);
    std::unique_ptr<DirectSoundBuffer> primary;
    // The first primary description sets the device format that GetFormat reports back.
    ASSERT_EQ(ds->CreateSoundBuffer(DSBUFFERDESC{0x81, 0, Pcm(48000, 2, 16)}, &primary), DS_OK);
    WAVEFORMATEX format{};
    ASSERT_EQ(primary->GetFormat(&format), DS_OK);
    EXPECT_EQ(format.nSamplesPerSec, 48000u);
    EXPECT_EQ(primary->SetVolume(-500), DS_OK);
    EXPECT_EQ(primary->SetPan(0), DSERR_CONTROLUNAVAIL);
    const uint8_t byte = 0;
    // The primary buffer accepts volume but not pan, refuses writes, and reports success for Play
    // while never playing.
    EXPECT_EQ(primary->WriteBuffer(0, &byte, 1), DSERR_INVALIDCALL);
    EXPECT_EQ(primary->Play(DSBPLAY_LOOPING), DS_OK);
    EXPECT_FALSE(primary->IsPlaying());
    // A later primary description without a format keeps the one given before.
    ASSERT_EQ(ds->CreateSoundBuffer(DSBUFFERDESC{0x81, 0, WAVEFORMATEX{}}, &primary), DS_OK);
    ASSERT_EQ(primary->GetFormat(&format), DS_OK);
    EXPECT_EQ(format.nSamplesPerSec, 48000u);
}

TEST(DeviceListTest, DefaultFirstThenAlsaThenNullAndVirtual) {
    auto dx = CreateDirectX8();
    std::unique_ptr<DirectSoundEnum8> list;
    ASSERT_EQ(dx->GetDSEnum(&list), DS_OK);
    // Indexes run from 1 to count: default first, null and virtual last, and ALSA devices between.
    const int32_t count = list->GetCount();
    ASSERT_GE(count, 3);
    EXPECT_EQ(list->GetGuid(1), "default");
    EXPECT_EQ(list->GetGuid(count - 1), "null");
    EXPECT_EQ(list->GetGuid(count), "virtual");
    std::set<std::string> seen;
    // Every identifier must appear once, every name must be non-empty, and every description must
    // fit on one line.
    for (int32_t i = 1; i <= count; ++i) {
        EXPECT_TRUE(seen.insert(list->GetGuid(i)).second) << list->GetGuid(i) << " twice";
        EXPECT_FALSE(list->GetName(i).empty());
        EXPECT_EQ(list->GetDescription(i).find('\n'), std::string::npos);
    }
    // Indexes outside 1..count give an empty string rather than failing.
    EXPECT_EQ(list->GetGuid(0), "");
    EXPECT_EQ(list->GetGuid(count + 1), "");
}

TEST(DeviceCreateTest, IdentifiersSelectTheBackendAndUnknownOnesFail) {
    auto dx = CreateDirectX8();
    std::unique_ptr<DirectSound8> ds;
    EXPECT_EQ(dx->DirectSoundCreate("", &ds), DS_OK);  // ALSA's default, or the null device without one
    EXPECT_NE(ds, nullptr);
    // A failed create resets ds to null, even though the call before it had filled ds.
    EXPECT_EQ(dx->DirectSoundCreate("hw:99", &ds), DSERR_NODRIVER);
    EXPECT_EQ(ds, nullptr);
    EXPECT_EQ(dx->DirectSoundCreate("no-such-pcm", &ds), DSERR_NODRIVER);
    EXPECT_EQ(dx->DirectSoundCreate("null", &ds), DS_OK);
    EXPECT_EQ(dx->DirectSoundCreate("virtual", &ds), DS_OK);
}

}  // namespace
}  // namespace dsound
