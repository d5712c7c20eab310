// The player as a host meets it: the error table, the guarded methods, the
// events and their order, on the virtual and null devices.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/core/BstrText.hpp"
#include "engine/core/Creatable.hpp"
#include "engine/core/modMonoStream.hpp"
#include "mellix/events.h"
#include "platform/com/ComPtr.hpp"
#include "platform/msgloop/MessageLoop.hpp"
#include "tests/support/TestMedia.hpp"

namespace engine {
using namespace mellix;
namespace {

using testmedia::TempDir;

// One recorded callback. Equality compares name, number and text, so whole expected sequences can
// be checked, and operator<< prints them in failure messages.
struct Event {
    std::string name;
    int32_t number = 0;
    std::string text;
    bool operator==(const Event& o) const { return name == o.name && number == o.number && text == o.text; }
};
std::ostream& operator<<(std::ostream& os, const Event& e) { return os << e.name << "(" << e.number << "," << e.text << ")"; }

// Each callback appends one Event named after it (Stoped as spelled by the callback), keeping the
// order the player raised them.
struct Recorder : mellix::PlayerEvents {
    std::vector<Event> events;
    void OnTime(int32_t sec) override { events.push_back({"Time", sec, ""}); }
    void OnPosition(int32_t ms) override { events.push_back({"position", ms, ""}); }
    void OnPlay() override { events.push_back({"Play"}); }
    void OnDone() override { events.push_back({"Done"}); }
    void OnPaused() override { events.push_back({"Paused"}); }
    void OnStoped() override { events.push_back({"Stoped"}); }
    void OnError(int32_t n, const char* text) override { events.push_back({"Error", n, text}); }
    void OnTags(const char* n, const char* v) override { events.push_back({"Tags", 0, std::string(n) + "=" + v}); }
    int Count(const std::string& name) const {
        int n = 0;
        for (auto& e : events) n += e.name == name;
        return n;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> r;
        for (auto& e : events) r.push_back(e.name);
        return r;
    }
};

class Player : public ::testing::Test {
protected:
    // Each test gets a new player with its host interface and the recorder advised. TearDown
    // stops, deinits and unadvises regardless of what the test left running.
    void SetUp() override {
        ASSERT_EQ(CreatePlayerObject(_cPlayer::iid, reinterpret_cast<void**>(player_.put())), S_OK);
        host_ = player_.As<_cPlayerHost>();
        ASSERT_TRUE(host_);
        ASSERT_EQ(sink_.Advise(player_.get()), S_OK);
    }
    void TearDown() override {
        int32_t r;
        player_->StopPlay(&r);
        player_->DeInit(&r);
        sink_.Unadvise();
    }
    // Selects the device by name, then calls Init. The result stays -1 if Init never writes it.
    int32_t Init(const char* device) {
        BSTR id = ToBstr(device);
        host_->SetDevice(id);
        SysFreeString(id);
        int32_t r = -1;
        player_->Init(&r);
        return r;
    }
    int32_t Open(const std::string& path) {
        BSTR name = ToBstr(path);
        int32_t r = -1;
        EXPECT_EQ(player_->OpenFile(name, &r), S_OK);
        SysFreeString(name);
        return r;
    }
    // Calls any member that reports through one int32_t*. The HRESULT must be S_OK while the
    // result code is returned, and -99 shows a result that was never written.
    int32_t Call(HRESULT (_cPlayer::*member)(int32_t*)) {
        int32_t r = -99;
        EXPECT_EQ((player_.get()->*member)(&r), S_OK);
        return r;
    }
    int32_t Seek(int32_t ms) {
        int32_t r = -99;
        player_->ChangePosition(&ms, &r);
        return r;
    }
    int32_t Position() {
        int32_t ms = -1;
        player_->get_position(&ms);
        return ms;
    }
    // Moves the virtual device's clock by ms, then pumps so the events it caused reach the
    // recorder.
    void Advance(int32_t ms) {
        host_->VirtualAdvance(ms);
        Pump();
    }
    // Repeats until a pump handles no message, so events posted while handling others are
    // delivered too.
    void Pump() {
        int32_t n = 0;
        do host_->PumpMessages(&n);
        while (n > 0);
    }
    // Pumps in real time for the given wall time.
    void PumpFor(int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            msgloop::WaitMessage(20);
            Pump();
        }
    }
    // sox writes a 44.1 kHz stereo 16-bit sine of the given length into the temp dir. name lets a
    // test keep two files.
    std::string Tone(double seconds, const std::string& name = "tone.wav") {
        std::string path = dir_.File(name);
        EXPECT_EQ(testmedia::Run("sox -n -r 44100 -c 2 -b 16 " + path + " synth " + std::to_string(seconds) + " sine 440"), 0);
        return path;
    }

    TempDir dir_;
    com::Ptr<_cPlayer> player_;
    com::Ptr<_cPlayerHost> host_;
    Recorder sink_;
};

// On the virtual device with no file open, Pause, StopPlay and Seek each return 0 and raise no
// event.
TEST_F(Player, CommandsWithoutAFileAnswerZeroAndRaiseNothing) {
    ASSERT_EQ(Init("virtual"), 0);
    EXPECT_EQ(Call(&_cPlayer::Pause), 0);
    EXPECT_EQ(Call(&_cPlayer::StopPlay), 0);
    EXPECT_EQ(Seek(2500), 0);
    EXPECT_EQ(Position(), 0);
    EXPECT_TRUE(sink_.events.empty());
    // A missing file is no list of tags: the caller gets a failure, not a crash.
    EXPECT_TRUE(FAILED(player_->GetTags()));
    // Playing without a file says the file is empty, and still returns 0.
    EXPECT_EQ(Call(&_cPlayer::PlayFile), 0);
    EXPECT_EQ(sink_.events, (std::vector<Event>{{"Error", 6, "Empty file."}}));
}

// Events are cleared before each case, so each open must give its result code and exactly one
// Error with the same number. The 32-bit float WAV opens but fails at stream setup with 6.
TEST_F(Player, OpenFileReportsEachFailureWithItsNumberAndText) {
    ASSERT_EQ(Init("virtual"), 0);
    auto floats = dir_.File("float.wav");
    ASSERT_EQ(testmedia::Run("sox -n -r 44100 -c 2 -e floating-point -b 32 " + floats + " synth 0.2 sine 440"), 0);
    struct Case {
        std::string name;
        int32_t result;
        Event error;
    } cases[] = {
        {"x.flac", 4, {"Error", 4, "Format not support."}},
        {dir_.File("missing.wav"), 5, {"Error", 5, "Can't open source file."}},
        {floats, 6, {"Error", 6, "Can't init stream."}},
    };
    for (const auto& c : cases) {
        sink_.events.clear();
        EXPECT_EQ(Open(c.name), c.result) << c.name;
        EXPECT_EQ(sink_.events, std::vector<Event>{c.error}) << c.name;
    }
}

// hw:99,99 names no device, so Init answers 1. OpenFile then fails with 6, yet the duration of the
// 0.5 s tone is known as 500 ms.
TEST_F(Player, WithoutADeviceInitReportsAndOpenFileCannotPrepare) {
    EXPECT_EQ(Init("hw:99,99"), 1);
    EXPECT_EQ(sink_.events, (std::vector<Event>{{"Error", 1, "Initialize Error: DirectSound 8 is needed."}}));
    sink_.events.clear();
    auto path = Tone(0.5);
    EXPECT_EQ(Open(path), 6);
    int32_t duration = 0;
    player_->get_FileDuration(&duration);
    EXPECT_EQ(duration, 500);  // the decoder opened it: its facts are there
}

// After DeInit, OpenFile returns 91 and the error text carries the method's name as a prefix.
TEST_F(Player, GuardedMethodPrefixesAnUnexpectedFailure) {
    ASSERT_EQ(Init("virtual"), 0);
    ASSERT_EQ(Open(Tone(0.5)), 0);
    int32_t r;
    player_->DeInit(&r);  // the output is gone; the decoder stays open
    sink_.events.clear();
    EXPECT_EQ(Open(Tone(0.5, "b.wav")), 91);
    ASSERT_EQ(sink_.events.size(), 1u);
    EXPECT_EQ(sink_.events[0].text, "FunOpenFile:Object variable or With block variable not set");
}

// For a 0.3 s tone, no Stoped has been raised after 250 ms, and after 350 ms the last two events
// are Stoped then Done.
TEST_F(Player, PlaysToTheEndWithStopedThenDone) {
    ASSERT_EQ(Init("virtual"), 0);
    ASSERT_EQ(Open(Tone(0.3)), 0);
    EXPECT_EQ(Call(&_cPlayer::PlayFile), 0);
    EXPECT_EQ(sink_.Names(), std::vector<std::string>{"Play"});  // raised before PlayFile returned
    VARIANT_BOOL playing = 0;
    player_->get_IsPlaying(&playing);
    EXPECT_EQ(playing, VARIANT_TRUE);
    Advance(250);
    EXPECT_EQ(sink_.Count("Stoped"), 0);
    Advance(100);  // the 0.3 s of audio have been heard
    auto names = sink_.Names();
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()), (std::vector<std::string>{"Stoped", "Done"}));
    player_->get_IsPlaying(&playing);
    EXPECT_EQ(playing, VARIANT_FALSE);
}

// The second Pause resumes playback, which is reported as Play again.
TEST_F(Player, PauseTogglesAndKeepsThePlayingFlag) {
    ASSERT_EQ(Init("virtual"), 0);
    ASSERT_EQ(Open(Tone(3)), 0);
    Call(&_cPlayer::PlayFile);
    Advance(700);
    Call(&_cPlayer::Pause);
    int32_t paused_at = Position();
    Advance(500);  // the device does not move while paused
    EXPECT_EQ(Position(), paused_at);
    VARIANT_BOOL playing = 0;
    player_->get_IsPlaying(&playing);
    EXPECT_EQ(playing, VARIANT_TRUE);
    Call(&_cPlayer::Pause);
    EXPECT_EQ(sink_.Names(), (std::vector<std::string>{"Play", "Paused", "Play"}));
}

// Seeks land on a whole second, with halves going to the even one: 2500 goes to 2 s and 3500 to 4
// s. Each case then checks that 1200 ms of playing moves the position by 1200, within 250 ms.
// 41000 is past the 40 s tone, so it gives -1 and Error 3.
TEST_F(Player, SeeksToTheRoundedSecondAndReportsTheTruePosition) {
    ASSERT_EQ(Init("virtual"), 0);
    ASSERT_EQ(Open(Tone(40)), 0);
    Call(&_cPlayer::PlayFile);
    struct Case {
        int32_t ms, second;
    } cases[] = {{2500, 2}, {3500, 4}, {30000, 30}, {1499, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(Seek(c.ms), 0);
        EXPECT_NEAR(Position(), c.second * 1000, 250) << c.ms;
        Advance(1200);
        EXPECT_NEAR(Position(), c.second * 1000 + 1200, 250) << c.ms;
    }
    sink_.events.clear();
    EXPECT_EQ(Seek(41000), -1);
    EXPECT_EQ(sink_.events, (std::vector<Event>{{"Error", 3, "Could not seek."}}));
}

// Opening x.flac while the tone plays stops the tone first, so Stoped comes before Error 4.
TEST_F(Player, OpeningAnotherFileStopsTheFirst) {
    ASSERT_EQ(Init("virtual"), 0);
    ASSERT_EQ(Open(Tone(3)), 0);
    Call(&_cPlayer::PlayFile);
    sink_.events.clear();
    EXPECT_EQ(Open("other.flac"), 4);
    EXPECT_EQ(sink_.Names(), (std::vector<std::string>{"Stoped", "Error"}));
}

// Runs on the null device in real time, so counts are checked within bounds rather than exactly.
// Every position must directly follow a Time, a pause must silence the timer, and after
// MovePosition is set false only Time arrives until a Seek.
TEST_F(Player, TimerReportsTimeAndPositionWhilePlayingOnly) {
    ASSERT_EQ(Init("null"), 0);
    ASSERT_EQ(Open(Tone(5)), 0);
    Call(&_cPlayer::PlayFile);
    PumpFor(1100);
    int times = sink_.Count("Time"), positions = sink_.Count("position");
    EXPECT_GE(times, 3);
    EXPECT_LE(times, 7);
    EXPECT_EQ(positions, times);
    // Each position follows its Time.
    ASSERT_FALSE(sink_.events.empty());
    // Because each position follows a Time, a position can never be the first event.
    EXPECT_NE(sink_.events[0].name, "position");
    for (size_t i = 1; i < sink_.events.size(); ++i) {
        if (sink_.events[i].name == "position") {
            EXPECT_EQ(sink_.events[i - 1].name, "Time");
        }
    }

    Call(&_cPlayer::Pause);
    sink_.events.clear();
    PumpFor(600);
    EXPECT_EQ(sink_.Count("Time"), 0);

    // Suppressed positions: Time only, until ChangePosition lets them through.
    Call(&_cPlayer::Pause);
    VARIANT_BOOL move = VARIANT_FALSE;
    player_->put_MovePosition(&move);
    sink_.events.clear();
    PumpFor(600);
    EXPECT_GE(sink_.Count("Time"), 1);
    EXPECT_EQ(sink_.Count("position"), 0);
    Seek(1000);
    sink_.events.clear();
    PumpFor(600);
    EXPECT_GE(sink_.Count("position"), 1);
}

// The second Init replaces the output, so the first output's timer must raise nothing more.
TEST_F(Player, ASecondInitSilencesTheFirstTimer) {
    ASSERT_EQ(Init("null"), 0);
    ASSERT_EQ(Open(Tone(3)), 0);
    Call(&_cPlayer::PlayFile);
    ASSERT_EQ(Init("null"), 0);  // a new output: nothing plays any more
    sink_.events.clear();
    PumpFor(600);
    EXPECT_EQ(sink_.Count("Time"), 0);
}

}  // namespace
}  // namespace engine
