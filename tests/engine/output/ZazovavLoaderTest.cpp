// The device loader and the hidden event window: device list, opening and
// reopening a device, outputs that outlive their loader, event routing.
#include <gtest/gtest.h>

#include <set>

#include "engine/output/frmDXCallback.hpp"
#include "engine/output/modPrimaryBuffer.hpp"
#include "support/Formats.hpp"
#include "support/OutputFixture.hpp"

namespace {

using namespace mellix;
using engine::ZazovavLoader;
using outtest::MemoryStream;

void Pump() {
    // Repeats while PumpMessages returns a positive count. The cap of 1000 rounds ends the loop if
    // messages keep arriving.
    for (int i = 0; i < 1000 && msgloop::PumpMessages() > 0; ++i) {
    }
}

bool OpenAndPlay(engine::SoundOut& out, MemoryStream& stream) {
    // Initialize is passed a null callback and reports success through ok.
    _IDSOutCallback* none = nullptr;
    VARIANT_BOOL ok = VARIANT_FALSE;
    out.Initialize(&stream, &none, &ok);
    // Play is not tried when Initialize fails. The result is Play's own flag.
    if (!ok) return false;
    out.Play(&ok);
    return ok != VARIANT_FALSE;
}

TEST(ZazovavLoader, ListsTheDevicesFromOne) {
    ZazovavLoader loader;
    ASSERT_TRUE(loader.DirectXReady());
    const int32_t count = loader.DeviceCount();
    ASSERT_GE(count, 2);
    std::set<std::string> ids;
    // Devices are numbered from 1 to DeviceCount inclusive.
    for (int32_t i = 1; i <= count; ++i) {
        ids.insert(loader.DeviceGUID(i));
        EXPECT_FALSE(loader.DeviceName(i).empty()) << i;
        // Called only to show it works for every index. Its text is not checked.
        loader.DeviceDescription(i);
    }
    EXPECT_TRUE(ids.count("null"));
    EXPECT_TRUE(ids.count("virtual"));
}

TEST(ZazovavLoader, OpensTheNamedDeviceAndRefusesUnknownOnes) {
    ZazovavLoader loader;
    EXPECT_TRUE(loader.Initialize(44100, 2, 16, "virtual"));
    EXPECT_TRUE(loader.HasDevice());
    EXPECT_TRUE(loader.Initialize(48000, 1, 8, "null"));
    EXPECT_FALSE(loader.Initialize(44100, 2, 16, "hw:99"));
    // The failed open also leaves the loader with no device.
    EXPECT_FALSE(loader.HasDevice());
    EXPECT_FALSE(loader.Initialize(44100, 0, 16, "virtual"));  // a primary format no device takes
    // A failed open does not stop a later open from succeeding.
    EXPECT_TRUE(loader.Initialize(44100, 2, 16, "virtual"));
}

TEST(ZazovavLoader, ASecondInitializeReleasesTheFirstDeviceBeforeOpening) {
    ZazovavLoader loader;
    ASSERT_TRUE(loader.Initialize(44100, 2, 16, "virtual"));
    std::weak_ptr<dsound::DirectSound8> first = loader.Device();
    ASSERT_TRUE(loader.Initialize(44100, 2, 16, "virtual"));
    // The weak pointer expires once nothing holds the first device any more.
    EXPECT_TRUE(first.expired());
    EXPECT_NE(loader.Device(), nullptr);

    // Released even when the new device then fails to open.
    std::weak_ptr<dsound::DirectSound8> second = loader.Device();
    EXPECT_FALSE(loader.Initialize(44100, 2, 16, "hw:99"));
    // The old device is gone even though the new open failed.
    EXPECT_TRUE(second.expired());
}

TEST(ZazovavLoader, AnOutputAfterAFailedInitializeExistsButCannotPlay) {
    ZazovavLoader loader;
    ASSERT_FALSE(loader.Initialize(44100, 2, 16, "hw:99"));
    auto out = loader.CreateSoundOut();
    // CreateSoundOut still returns an output after the failed Initialize.
    ASSERT_TRUE(out);
    auto stream = MemoryStream::Pcm(44100, 2, 16, std::vector<uint8_t>(176400));
    EXPECT_FALSE(OpenAndPlay(*out, *stream));
}

// A second Initialize drops the loader's own device; outputs made before keep
// theirs, and keep playing after the loader itself is gone.
TEST(ZazovavLoader, OutputsOutliveReinitialisationAndTheLoader) {
    dsound::virtualdev::SetFreeRun(false);
    auto loader = std::make_unique<ZazovavLoader>();
    ASSERT_TRUE(loader->Initialize(44100, 2, 16, "virtual"));
    auto early = loader->CreateSoundOut();
    ASSERT_TRUE(loader->Initialize(44100, 2, 16, "virtual"));
    auto late = loader->CreateSoundOut();
    // Both outputs are used after the loader is destroyed.
    loader.reset();

    auto a = MemoryStream::Pcm(44100, 2, 16, std::vector<uint8_t>(176400 * 3));
    auto b = MemoryStream::Pcm(44100, 2, 16, std::vector<uint8_t>(176400 * 3));
    ASSERT_TRUE(OpenAndPlay(*early, *a));
    ASSERT_TRUE(OpenAndPlay(*late, *b));
    // 300 steps of 5 ms give 1500 ms, the position both outputs are expected to show.
    for (int i = 0; i < 300; ++i) {
        dsound::virtualdev::Advance(5);
        Pump();
    }
    int32_t ms = 0;
    early->get_position(&ms);
    EXPECT_NEAR(ms, 1500, 2);
    late->get_position(&ms);
    EXPECT_NEAR(ms, 1500, 2);
    early.reset();
    late.reset();
    // Clears the virtual device's capture before the next test.
    dsound::virtualdev::ClearCapture();
}

TEST(frmDXCallback, RoutesOwnedEventsAndIgnoresTheRest) {
    dsound::virtualdev::SetFreeRun(false);
    ZazovavLoader loader;
    ASSERT_TRUE(loader.Initialize(44100, 2, 16, "virtual"));
    auto out = loader.CreateSoundOut();
    auto stream = MemoryStream::Pcm(44100, 2, 16, std::vector<uint8_t>(176400 * 5));
    ASSERT_TRUE(OpenAndPlay(*out, *stream));

    // 320 steps of 5 ms give 1600 ms.
    for (int i = 0; i < 320; ++i) {  // to 1600 ms: the second half has begun
        dsound::virtualdev::Advance(5);
        Pump();
    }
    auto& form = engine::frmDXCallback::Default();
    EXPECT_NE(form.hWnd(), 0u);
    // Hands the output's EventB to the window directly. LoopMilliseconds then reads 2000.
    form.DXCallback(out->EventB());
    EXPECT_EQ(out->LoopMilliseconds(), 2000);

    // An event nobody owns, and one that was never made, come to nothing.
    const int32_t unowned = form.CreateEvent();
    ASSERT_NE(unowned, 0);
    // An event the window made but no output owns, the value 0, and an id never created must all
    // leave LoopMilliseconds at 2000.
    form.DXCallback(unowned);
    form.DXCallback(0);
    form.DXCallback(987654321);
    EXPECT_EQ(out->LoopMilliseconds(), 2000);
    form.DestroyEvent(unowned);
    out->StopPlay();
    Pump();
    dsound::virtualdev::ClearCapture();
}

TEST(frmDXCallback, TheWindowLastsWhileAnyLoaderDoes) {
    auto& form = engine::frmDXCallback::Default();
    auto first = std::make_unique<ZazovavLoader>();
    ASSERT_TRUE(first->Initialize(44100, 2, 16, "null"));
    const msgloop::HWND window = form.hWnd();
    {
        ZazovavLoader lister;  // a loader made only to list the devices
        lister.DeviceCount();
    }
    // The short-lived loader must not take the window with it while another loader exists.
    EXPECT_TRUE(msgloop::IsWindow(window));
    EXPECT_EQ(form.hWnd(), window);
    first.reset();
    // With the last loader gone, the window is gone too.
    EXPECT_FALSE(msgloop::IsWindow(window));
}

TEST(modPrimaryBuffer, TheRootIsMadeOnce) {
    ASSERT_TRUE(engine::modPrimaryBuffer::CreateDirectX());
    auto* root = engine::modPrimaryBuffer::DirectX();
    ASSERT_TRUE(engine::modPrimaryBuffer::CreateDirectX());
    // A second CreateDirectX returns the same root as the first.
    EXPECT_EQ(engine::modPrimaryBuffer::DirectX(), root);
}

}  // namespace
