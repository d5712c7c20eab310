// The output's controls and facts: volume and balance, length, the samples
// under the cursor, its events and what happens when a stream cannot play.
#include <gtest/gtest.h>

#include "engine/core/modEventManager.hpp"
#include "platform/dsound/EventRouter.hpp"
#include "support/Formats.hpp"
#include "support/OutputFixture.hpp"
#include "support/Patterns.hpp"

namespace {

using namespace mellix;
using outtest::MemoryStream;

class SoundOutControls : public outtest::OutputFixture {
protected:
    void SetUnit(DS_Unit unit) { ASSERT_EQ(out_->put_VolumeUnit(&unit), S_OK); }
    int32_t Volume() {
        int32_t v = -1;
        EXPECT_EQ(out_->get_Volume(&v), S_OK);
        return v;
    }
    int32_t Pan() {
        int32_t v = -1;
        EXPECT_EQ(out_->get_Pan(&v), S_OK);
        return v;
    }
    bool Capture(std::vector<uint8_t>& into, int32_t bytes) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(out_->CaptureSamples(reinterpret_cast<intptr_t>(into.data()), bytes, &ok), S_OK);
        return ok != VARIANT_FALSE;
    }
};

TEST_F(SoundOutControls, LinearVolumeFollowsTheLogarithmicTable) {
    ASSERT_TRUE(Open(MemoryStream::Pcm(44100, 2, 16, std::vector<uint8_t>(176400))));
    const std::pair<int32_t, int32_t> table[] = {{100, 0},    {75, -625},  {50, -1505}, {25, -3010},
                                                 {10, -5000}, {1, -10000}, {0, -10000}, {-3, -10000},
                                                 {150, 0},    {200, 0}};
    SetUnit(UNIT_LINEAR);
    for (auto [level, hundredths] : table) {
        ASSERT_EQ(out_->put_Volume(level), S_OK);
        EXPECT_EQ(out_->StoredVolume(), hundredths) << "volume " << level;
    }
    // Read back from the buffer: -1505 reads as 50, silence as 0.
    const std::pair<int32_t, int32_t> readback[] = {{-1505, 50}, {0, 100}, {-10000, 0}, {-625, 75}};
    for (auto [hundredths, level] : readback) {
        SetUnit(static_cast<DS_Unit>(2));  // any other unit stores the value as it is
        ASSERT_EQ(out_->put_Volume(hundredths), S_OK);
        EXPECT_EQ(out_->StoredVolume(), hundredths);
        SetUnit(UNIT_LINEAR);
        EXPECT_EQ(Volume(), level) << "hundredths " << hundredths;
    }
}

TEST_F(SoundOutControls, DecibelVolumeCountsHundredthsFromTheTop) {
    ASSERT_TRUE(Open(MemoryStream::Pcm(44100, 2, 16, std::vector<uint8_t>(176400))));
    SetUnit(UNIT_DECIBEL);
    const std::pair<int32_t, int32_t> table[] = {{-5, -10000}, {0, -10000}, {50, -5000}, {100, 0}, {120, 0}};
    for (auto [level, hundredths] : table) {
        ASSERT_EQ(out_->put_Volume(level), S_OK);
        EXPECT_EQ(out_->StoredVolume(), hundredths) << "volume " << level;
    }
    ASSERT_EQ(out_->put_Volume(50), S_OK);
    EXPECT_EQ(Volume(), 50);
    SetUnit(static_cast<DS_Unit>(7));
    EXPECT_EQ(Volume(), 0);
}

TEST_F(SoundOutControls, PanIsLimitedToTheDevicesRange) {
    ASSERT_TRUE(Open(MemoryStream::Pcm(44100, 2, 16, std::vector<uint8_t>(176400))));
    const std::pair<int32_t, int32_t> table[] = {{20000, 10000}, {-20000, -10000}, {300, 300}, {0, 0}};
    for (auto [put, stored] : table) {
        ASSERT_EQ(out_->put_Pan(put), S_OK);
        EXPECT_EQ(Pan(), stored) << "pan " << put;
    }
}

TEST_F(SoundOutControls, VolumeAndPanBeforeAStreamAreKeptForIt) {
    int32_t v = 0;
    EXPECT_TRUE(FAILED(out_->get_Volume(&v)));
    EXPECT_TRUE(FAILED(out_->get_Pan(&v)));
    EXPECT_EQ(out_->put_Volume(50), S_OK);
    EXPECT_EQ(out_->put_Pan(-2500), S_OK);
    ASSERT_TRUE(Open(MemoryStream::Pcm(44100, 2, 16, std::vector<uint8_t>(176400))));
    EXPECT_EQ(Volume(), 50);
    EXPECT_EQ(Pan(), -2500);
}

TEST_F(SoundOutControls, DurationAddsItsOwnRemainder) {
    auto stream = MemoryStream::Pcm(44100, 2, 16, std::vector<uint8_t>(176400));
    ASSERT_TRUE(Open(stream));
    const std::pair<int32_t, int32_t> table[] = {{61500, 62000}, {61200, 61400}, {0, 0}, {999, 1998}};
    for (auto [length, reported] : table) {
        stream->SetDuration(length);
        int32_t ms = -1;
        ASSERT_EQ(out_->get_Duration(&ms), S_OK);
        EXPECT_EQ(ms, reported) << "length " << length;
    }
}

TEST_F(SoundOutControls, CaptureSamplesReadsAcrossTheWrap) {
    // 25000 Hz stereo 16-bit: 100 bytes are exactly one millisecond.
    ASSERT_TRUE(Open(MemoryStream::Pcm(25000, 2, 16, outtest::CountingStereo16(25000 * 10))));
    ASSERT_EQ(out_->RingSize(), 200000);
    std::vector<uint8_t> buffer(200001);
    EXPECT_FALSE(Capture(buffer, 300));  // not playing
    ASSERT_TRUE(Play());
    Run(1999);  // the play cursor is 100 bytes before the end of the ring

    ASSERT_TRUE(Capture(buffer, 300));
    // The last 100 bytes of the ring hold frames up to 50000; its start has
    // been refilled with the third second, which follows them.
    const auto frames = outtest::FrameNumbers(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 300));
    EXPECT_EQ(outtest::FirstBreak(frames, 0, frames.size(), 49976), frames.size());

    EXPECT_FALSE(Capture(buffer, 200001));
    EXPECT_FALSE(Capture(buffer, -1));
    EXPECT_TRUE(Capture(buffer, 200000));
    ASSERT_EQ(out_->Pause(), S_OK);
    EXPECT_FALSE(Capture(buffer, 300));
}

TEST_F(SoundOutControls, ReportsItsFormatIdentityAndEvents) {
    auto stream = MemoryStream::Pcm(22050, 1, 8, std::vector<uint8_t>(22050));
    ASSERT_EQ(out_->put_Force16Bit(VARIANT_FALSE), S_OK);
    ASSERT_TRUE(Open(stream));
    int16_t channels = 0, bits = 0;
    int32_t rate = 0;
    out_->get_channels(&channels);
    out_->get_samplerate(&rate);
    out_->get_bitspersample(&bits);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(rate, 22050);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(out_->RingSize(), 44100);
    EXPECT_EQ(out_->HalfSize(), 22050);

    intptr_t id = 0;
    out_->get_MyID(&id);
    EXPECT_EQ(id, reinterpret_cast<intptr_t>(static_cast<_SoundOut*>(out_.get())));

    SAFEARRAY* events = nullptr;
    ASSERT_EQ(out_->get_MyEvents(&events), S_OK);
    ASSERT_EQ(events->rgsabound[0].cElements, 3u);
    const auto* ids = static_cast<const int32_t*>(events->pvData);
    EXPECT_EQ(ids[0], out_->EventA());
    EXPECT_EQ(ids[1], out_->EventB());
    EXPECT_EQ(ids[2], out_->EventEnd());
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    SafeArrayDestroy(events);
    EXPECT_EQ(engine::FindCallback(out_->EventA()), static_cast<_IDXCallback*>(out_.get()));

    com::Ptr<_ISoundInfo> info;
    ASSERT_EQ(out_->get_StreamInfo(info.put()), S_OK);
    EXPECT_EQ(static_cast<void*>(info.get()), static_cast<void*>(static_cast<_ISoundInfo*>(stream.get())));
}

// Every Initialize makes three events; the earlier ones must be given back, or
// a player that opens thousands of files fills the runtime with them.
TEST_F(SoundOutControls, ManyStreamsLeaveNoEventsBehind) {
    auto& router = dsound::EventRouter::Instance();
    const size_t before = router.Count();
    std::vector<int32_t> first;
    for (int i = 0; i < 3000; ++i) {
        ASSERT_TRUE(Open(MemoryStream::Pcm(8000, 1, 16, std::vector<uint8_t>(1600))));
        if (i == 0) first = {out_->EventA(), out_->EventB(), out_->EventEnd()};
    }
    EXPECT_EQ(router.Count(), before + 3);
    for (int32_t id : first) EXPECT_EQ(engine::FindCallback(id), nullptr);

    const int32_t last = out_->EventA();
    out_.reset();
    EXPECT_EQ(router.Count(), before);
    EXPECT_EQ(engine::FindCallback(last), nullptr);
}

TEST_F(SoundOutControls, AStreamNothingConvertsCannotPlay) {
    auto floats = com::Make<MemoryStream>(outtest::FloatRecord(44100, 2), std::vector<uint8_t>(352800));
    EXPECT_FALSE(Open(floats));
    EXPECT_FALSE(Play());
    EXPECT_EQ(Status(), STAT_STOPPED);
    EXPECT_TRUE(owner_->events.empty());
    int32_t ms = -1;
    EXPECT_EQ(out_->get_position(&ms), S_OK);

    // A stream that does convert plays afterwards.
    ASSERT_TRUE(Open(MemoryStream::Pcm(44100, 2, 16, std::vector<uint8_t>(176400))));
    EXPECT_TRUE(Play());
}

TEST_F(SoundOutControls, WithoutAStreamNothingHappens) {
    EXPECT_FALSE(Play());
    EXPECT_FALSE(SeekTo(0, SEEK_PERCENT));
    EXPECT_EQ(out_->Pause(), S_OK);
    EXPECT_EQ(out_->StopPlay(), S_OK);
    EXPECT_EQ(Status(), STAT_STOPPED);
    int32_t ms = -1;
    EXPECT_EQ(out_->get_Duration(&ms), S_OK);
    EXPECT_EQ(ms, 0);
    EXPECT_TRUE(owner_->events.empty());
}

TEST_F(SoundOutControls, LateBoundCallersReachTheSameMembers) {
    ASSERT_TRUE(Open(MemoryStream::Pcm(44100, 2, 16, std::vector<uint8_t>(176400))));
    IDispatch* late = static_cast<_SoundOut*>(out_.get());
    auto id_of = [&](std::u16string name) {
        char16_t* names[] = {name.data()};
        DISPID id = DISPID_UNKNOWN;
        EXPECT_EQ(late->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
        return id;
    };
    EXPECT_EQ(id_of(u"volume"), 17);
    EXPECT_EQ(id_of(u"Play"), 19);
    EXPECT_EQ(id_of(u"Initialize"), 22);

    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = 50;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS put{&value, &named, 1, 1};
    ASSERT_EQ(late->Invoke(17, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(out_->StoredVolume(), -1505);

    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(late->Invoke(17, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 50);

    VariantInit(&result);
    ASSERT_EQ(late->Invoke(19, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_BOOL);
    EXPECT_EQ(result.boolVal, VARIANT_TRUE);
    EXPECT_EQ(Status(), STAT_PLAYING);
}

}  // namespace
