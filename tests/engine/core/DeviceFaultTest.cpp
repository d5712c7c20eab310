// The player on a sound server that dies, stalls and comes back: a private
// PulseAudio server behind ALSA's "default" PCM is killed, frozen and
// restarted while a file plays. The host must hear of a lost device, its
// thread must never wait on the device beyond the device layer's limits,
// nothing may leak, and a new Init after a restart plays again.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "engine/core/BstrText.hpp"
#include "engine/core/Creatable.hpp"
#include "mellix/events.h"
#include "platform/com/ComPtr.hpp"
#include "platform/msgloop/MessageLoop.hpp"
#include "tests/support/PulseServer.hpp"
#include "tests/support/TestMedia.hpp"

namespace engine {
using namespace mellix;
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The device layer gives up on an open after 3 s and on a stop after 2 s; a
// host call may take that long, and a little more on a busy machine, never longer.
constexpr auto kLongestCall = 3500ms;

size_t CountEntries(const char* folder) {
    size_t n = 0;
    if (DIR* dir = ::opendir(folder)) {
        while (const dirent* entry = ::readdir(dir)) n += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return n;
}
size_t Threads() { return CountEntries("/proc/self/task"); }
size_t Descriptors() { return CountEntries("/proc/self/fd"); }

// What the open descriptors are, for the message when one is left open.
[[maybe_unused]] std::string OpenDescriptors() {  // unused where the count is not checked
    std::string list;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        list += entry.path().filename().string() + " -> " +
                std::filesystem::read_symlink(entry, ec).string() + "\n";
    }
    return list;
}

struct Sink : mellix::PlayerEvents {
    int errors = 0, done = 0, stopped = 0;
    Clock::time_point first_end{};  // the first error, stop or end of file
    void OnError(int32_t, const char*) override { Ended(errors); }
    void OnDone() override { Ended(done); }
    void OnStoped() override { Ended(stopped); }
    bool HasEnded() const { return errors + done + stopped > 0; }

private:
    void Ended(int& count) {
        if (!HasEnded()) first_end = Clock::now();
        ++count;
    }
};

class DeviceFault : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testmedia::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
        server_ = std::make_unique<::test::PulseServer>();
        if (!server_->Start()) GTEST_SKIP() << "no private PulseAudio server: " << server_->Why();
        tone_ = dir_.File("tone.wav");
        ASSERT_EQ(testmedia::Run("sox -n -r 44100 -c 2 -b 16 " + tone_ + " synth 20 sine 440"), 0);
        threads_ = Threads();
        descriptors_ = Descriptors();
        ASSERT_TRUE(StartPlayer());
    }
    void TearDown() override {
        StopPlayer();
        server_.reset();
    }

    // A new player on "default", playing the tone until its position moves.
    bool StartPlayer() {
        if (CreatePlayerObject(_cPlayer::iid, reinterpret_cast<void**>(player_.put())) != S_OK) return false;
        host_ = player_.As<_cPlayerHost>();
        sink_ = std::make_unique<Sink>();
        sink_->Advise(player_.get());
        BSTR device = ToBstr("default");
        host_->SetDevice(device);
        SysFreeString(device);
        int32_t r = -1;
        Timed([&] { player_->Init(&r); });
        EXPECT_EQ(r, 0) << "Init";
        BSTR name = ToBstr(tone_);
        Timed([&] { player_->OpenFile(name, &r); });
        SysFreeString(name);
        EXPECT_EQ(r, 0) << "OpenFile";
        Timed([&] { player_->PlayFile(&r); });
        EXPECT_EQ(r, 0) << "PlayFile";
        return PumpUntil([&] { return Position() > 300; }, 10s);
    }
    void StopPlayer() {
        if (!player_) return;
        int32_t r = 0;
        Timed([&] { player_->StopPlay(&r); });
        Timed([&] { player_->DeInit(&r); });
        sink_->Unadvise();
        host_ = nullptr;
        player_ = nullptr;
        Pump();
    }

    // Runs a host call and records how long it held the host's thread.
    void Timed(const std::function<void()>& call) {
        const auto start = Clock::now();
        call();
        longest_ =
            std::max(longest_, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start));
    }
    int32_t Position() {
        int32_t ms = -1;
        Timed([&] { player_->get_position(&ms); });
        return ms;
    }
    void Pump() {
        if (!host_) return;
        int32_t n = 0;
        do Timed([&] { host_->PumpMessages(&n); });
        while (n > 0);
    }
    // Pumps the host's queue, as a host's loop does, until done() or timeout.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (!done()) {
            if (Clock::now() > deadline) return false;
            msgloop::WaitMessage(20);
            Pump();
        }
        return true;
    }

    testmedia::TempDir dir_;
    std::unique_ptr<::test::PulseServer> server_;
    std::string tone_;
    size_t threads_ = 0, descriptors_ = 0;
    com::Ptr<_cPlayer> player_;
    com::Ptr<_cPlayerHost> host_;
    std::unique_ptr<Sink> sink_;
    std::chrono::milliseconds longest_{0};
};

TEST_F(DeviceFault, AKilledServerEndsTheFileWithinASecond) {
    const auto lost = Clock::now();
    server_->Kill();
    ASSERT_TRUE(PumpUntil([&] { return sink_->HasEnded(); }, 10s))
        << "the host never heard of the lost device";
    const auto noticed = std::chrono::duration_cast<std::chrono::milliseconds>(sink_->first_end - lost);
    EXPECT_LE(noticed.count(), 1000) << "the loss was reported " << noticed.count() << " ms later";
    VARIANT_BOOL playing = VARIANT_TRUE;
    player_->get_IsPlaying(&playing);
    EXPECT_EQ(playing, VARIANT_FALSE);
    PumpUntil([] { return false; }, 500ms);  // nothing more hangs or repeats
    EXPECT_LE(longest_, kLongestCall);
}

TEST_F(DeviceFault, AServerFrozenForThreeSecondsHoldsNoHostCall) {
    server_->Freeze(true);
    const auto thaw = Clock::now() + 3s;
    while (Clock::now() < thaw) {  // the host goes on asking while the server is gone
        msgloop::WaitMessage(20);
        Pump();
        Position();
    }
    server_->Freeze(false);
    // Afterwards the file either plays on or has ended with a report.
    const int32_t before = Position();
    PumpUntil([&] { return sink_->HasEnded() || Position() > before + 500; }, 5s);
    EXPECT_TRUE(sink_->HasEnded() || Position() > before + 500) << "neither playing on nor ended";
    EXPECT_LE(longest_, kLongestCall);
}

TEST_F(DeviceFault, AfterARestartTheNextInitPlaysAndNothingLeaks) {
    server_->Kill();
    ASSERT_TRUE(PumpUntil([&] { return sink_->HasEnded(); }, 10s));
    StopPlayer();
    server_ = std::make_unique<::test::PulseServer>();
    ASSERT_TRUE(server_->Start()) << server_->Why();
    // Counted again once the server has been killed and replaced: what the
    // test's own server handling keeps open (a pipe, /dev/null) is not the
    // player's. A player started and stopped from here must leave nothing.
    const size_t with_new_server = Descriptors();
    ASSERT_TRUE(StartPlayer()) << "the restarted server plays nothing";
    StopPlayer();
    // The device threads end and their descriptors close with the player.
    EXPECT_TRUE(PumpUntil([&] { return Threads() <= threads_; }, 5s))
        << Threads() << " threads, " << threads_ << " before";
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_TRUE(PumpUntil([&] { return Descriptors() <= with_new_server; }, 5s))
        << Descriptors() << " descriptors, " << with_new_server << " before:\n"
        << OpenDescriptors();
#endif
    EXPECT_LE(longest_, kLongestCall);
}

}  // namespace
}  // namespace engine
