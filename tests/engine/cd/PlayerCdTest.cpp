// A CD image track played by the player onto the virtual device, through
// each of the three backends in turn: what the device plays is the BIN's
// track, bit for bit, from the start and after a seek.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/cd/CDManager.hpp"
#include "engine/cd/modDevIoCtl.hpp"
#include "engine/core/BstrText.hpp"
#include "engine/core/Creatable.hpp"
#include "engine/core/modMonoStream.hpp"
#include "mellix/events.h"
#include "platform/msgloop/MessageLoop.hpp"
#include "tests/support/CdImage.hpp"

namespace engine {
namespace {

using namespace mellix;

// Collects what the player reports: whether playback finished and each error's number and text, in
// order.
struct Sink : mellix::PlayerEvents {
    bool done = false;
    std::vector<std::pair<int32_t, std::string>> errors;
    void OnDone() override { done = true; }
    void OnError(int32_t n, const char* text) override { errors.emplace_back(n, text); }
};

class PlayerCd : public ::testing::TestWithParam<CDBackend> {
protected:
    void SetUp() override {
        if (!testmedia::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
        image_ = testmedia::MakeCdImage(dir_);
        ASSERT_FALSE(image_.cue.empty());
        // Only the parameter's backend may be chosen. Clearing the image drives makes the image
        // added below drive 0.
        SetCDBackendCandidates({GetParam()});
        ClearImageDrives();  // the next open chooses its backend afresh
        ASSERT_EQ(CreatePlayerObject(_cPlayer::iid, reinterpret_cast<void**>(player_.put())), S_OK);
        host_ = player_.As<_cPlayerHost>();
        ASSERT_EQ(sink_.Advise(player_.get()), S_OK);
        BSTR path = ToBstr(image_.cue);
        int32_t added = -1;
        ASSERT_EQ(host_->AddImageDrive(path, &added), S_OK);
        SysFreeString(path);
        ASSERT_EQ(added, 0);
        BSTR device = ToBstr("virtual");
        // The virtual device must be chosen before Init so that what is played can be taken back
        // with TakeCaptured.
        host_->SetDevice(device);
        SysFreeString(device);
        int32_t r = -1;
        player_->Init(&r);
        ASSERT_EQ(r, 0);
    }
    void TearDown() override {
        // SetUp can skip or fail before the player exists, so it is stopped and released only when
        // present.
        if (player_) {
            int32_t r;
            player_->StopPlay(&r);
            player_->DeInit(&r);
            sink_.Unadvise();
        }
        // Resetting the backend list and the image drives keeps this test's choices out of later
        // tests.
        SetCDBackendCandidates({});
        ClearImageDrives();
    }
    // Returns the player's own result code: 0 for success, otherwise its error number.
    int32_t Open(const std::string& name) {
        BSTR text = ToBstr(name);
        int32_t r = -1;
        player_->OpenFile(text, &r);
        SysFreeString(text);
        return r;
    }
    // Plays to the end as fast as the engine keeps up; what the device played.
    std::vector<uint8_t> PlayToEnd(int32_t start_ms) {
        int32_t r = -1;
        player_->PlayFile(&r);
        EXPECT_EQ(r, 0);
        if (start_ms > 0) {
            // The seek comes after PlayFile, so playback has started before the position moves.
            player_->ChangePosition(&start_ms, &r);
            EXPECT_EQ(r, 0);
        }
        // Free run lets the virtual device take data as fast as the engine produces it, so a track
        // plays in far less than its length. The 30-second deadline bounds a hung run.
        host_->put_VirtualFreeRun(VARIANT_TRUE);
        std::vector<uint8_t> out, chunk(1 << 16);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!sink_.done && std::chrono::steady_clock::now() < deadline) {
            int32_t n = 0, taken = 0;
            // Captured data is drained after each pump. The loop waits for a message only when the
            // pump handled none, so it doesn't spin.
            host_->PumpMessages(&n);
            do {
                host_->TakeCaptured(reinterpret_cast<intptr_t>(chunk.data()), int32_t(chunk.size()), &taken);
                out.insert(out.end(), chunk.begin(), chunk.begin() + taken);
            } while (taken > 0);
            if (n == 0) msgloop::WaitMessage(5);
        }
        // Data captured after the done event is still drained, so the tail of the track is not
        // lost.
        host_->put_VirtualFreeRun(VARIANT_FALSE);
        int32_t taken = 0;
        do {
            host_->TakeCaptured(reinterpret_cast<intptr_t>(chunk.data()), int32_t(chunk.size()), &taken);
            out.insert(out.end(), chunk.begin(), chunk.begin() + taken);
        } while (taken > 0);
        EXPECT_TRUE(sink_.done);
        return out;
    }
    // BIN sectors [from, to), then the BIN up to the end of the last block of
    // four, then only silence.
    void ExpectBin(const std::vector<uint8_t>& out, size_t from, size_t to) {
        const size_t sector = 2352;
        // Reads come in blocks of four sectors, so the span is rounded up. For example, from 0 to
        // 450 gives (450 + 3) / 4 × 4 = 452 sectors, two past `to`, and these must still match the
        // BIN.
        size_t block_end = from + (to - from + 3) / 4 * 4;
        ASSERT_GE(out.size(), (block_end - from) * sector);
        auto bin = image_.bin_bytes.begin() + long(from * sector);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + long((block_end - from) * sector), bin));
        // Everything after the last block must be zero bytes.
        EXPECT_EQ(std::count(out.begin() + long((block_end - from) * sector), out.end(), 0),
                  long(out.size() - (block_end - from) * sector));
    }

    testmedia::TempDir dir_;
    testmedia::CdImage image_;
    com::Ptr<_cPlayer> player_;
    com::Ptr<_cPlayerHost> host_;
    Sink sink_;
};

TEST_P(PlayerCd, TrackTwoBitForBit) {
    ASSERT_EQ(Open(image_.cue + "/Track02.cda"), 0);
    // `file_start` counts from zero, so track 2 runs from entry 1 to entry 2.
    ExpectBin(PlayToEnd(0), size_t(image_.file_start[1]), size_t(image_.file_start[2]));
}

TEST_P(PlayerCd, TrackTwoFromTwoSeconds) {
    ASSERT_EQ(Open(image_.cue + "/Track02.cda"), 0);
    // Two seconds at 75 sectors a second is 150 sectors into the track.
    ExpectBin(PlayToEnd(2000), size_t(image_.file_start[1]) + 150, size_t(image_.file_start[2]));
}

TEST_P(PlayerCd, TheDataTrackGivesThePlayersError) {
    // The data track is refused with the player's error 5, which also reaches the event sink with
    // its text.
    EXPECT_EQ(Open(image_.cue + "/Track04.cda"), 5);
    ASSERT_FALSE(sink_.errors.empty());
    EXPECT_EQ(sink_.errors.back(), (std::pair<int32_t, std::string>{5, "Can't open source file."}));
}

// Hosts with late binding only add images by name.
TEST_P(PlayerCd, ImagesAreAddedByNameToo) {
    char16_t name[] = u"AddImageDrive";
    char16_t* names[] = {name};
    DISPID id = 0;
    ASSERT_EQ(player_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BSTR;
    arg.bstrVal = ToBstr(dir_.File("missing.cue"));
    DISPPARAMS params{&arg, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    // A cue sheet that doesn't exist still lets Invoke succeed. The failure comes back as the
    // 4-byte integer 1 in `result`.
    ASSERT_EQ(player_->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 1);
    // Clearing the argument frees the BSTR made for it.
    VariantClear(&arg);
}

INSTANTIATE_TEST_SUITE_P(Backends, PlayerCd,
                         ::testing::Values(CDBackend::kSPTI, CDBackend::kIOCTL, CDBackend::kASPI),
                         [](const auto& info) {
                             // The names become the test names' suffixes, one per backend.
                             return info.param == CDBackend::kSPTI    ? "SPTI"
                                    : info.param == CDBackend::kIOCTL ? "IOCTL"
                                                                      : "ASPI";
                         });

}  // namespace
}  // namespace engine
