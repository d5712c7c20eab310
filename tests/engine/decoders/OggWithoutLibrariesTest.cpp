// A player whose Ogg stream finds none of its libraries: Ogg files are
// refused with the player's error 5 and everything else plays on. This
// program carries its own decoder list, which the linker takes in place of
// the engine's: the Ogg stream there is built with library names that do not
// exist, standing in for a machine without them.
#include <gtest/gtest.h>

#include "engine/core/BstrText.hpp"
#include "engine/core/Creatable.hpp"
#include "engine/core/modMonoStream.hpp"
#include "engine/decoders/StreamOGG.hpp"
#include "engine/decoders/StreamWAV.hpp"
#include "mellix/events.h"
#include "tests/engine/decoders/OggMedia.hpp"

namespace engine {

void RegisterDecoders(DecoderRegistry& registry) {
    OggLibraryNames absent;
    absent.vorbisfile = "libvorbisfile-absent.so.3";
    registry.RegisterStream(com::Make<StreamOGG>(absent).get());
    registry.RegisterStream(com::Make<StreamWAV>().get());
}

namespace {

struct Errors : mellix::PlayerEvents {
    std::vector<std::pair<int32_t, std::string>> seen;
    void OnError(int32_t n, const char* text) override { seen.emplace_back(n, text); }
};

TEST(OggWithoutLibraries, OggFilesAreRefusedWithErrorFiveAndOthersStillOpen) {
    if (!oggmedia::HaveTools()) GTEST_SKIP() << "sox, oggenc or oggdec missing";
    testmedia::TempDir dir;
    const std::string ogg = dir.File("f.ogg"), wav = dir.File("f.wav");
    ASSERT_TRUE(oggmedia::MakeOgg(ogg, "-q 2", 44100, 2, 1.0));
    ASSERT_TRUE(oggmedia::MakeWav(wav, 44100, 2, 1.0));

    com::Ptr<_cPlayer> player;
    ASSERT_EQ(CreatePlayerObject(_cPlayer::iid, reinterpret_cast<void**>(player.put())), S_OK);
    auto host = player.As<_cPlayerHost>();
    Errors errors;
    ASSERT_EQ(errors.Advise(player.get()), S_OK);
    BSTR device = ToBstr("virtual");
    host->SetDevice(device);
    SysFreeString(device);
    int32_t r = -1;
    player->Init(&r);
    ASSERT_EQ(r, 0);

    auto open = [&](const std::string& path) {
        BSTR name = ToBstr(path);
        int32_t result = -1;
        player->OpenFile(name, &result);
        SysFreeString(name);
        return result;
    };
    EXPECT_EQ(open(ogg), 5);
    EXPECT_EQ(errors.seen, (std::vector<std::pair<int32_t, std::string>>{{5, "Can't open source file."}}));
    int32_t duration = -1;
    player->get_FileDuration(&duration);
    EXPECT_EQ(duration, 0);
    errors.seen.clear();
    EXPECT_EQ(open(wav), 0);
    EXPECT_TRUE(errors.seen.empty());

    player->DeInit(&r);
    errors.Unadvise();
}

}  // namespace
}  // namespace engine
