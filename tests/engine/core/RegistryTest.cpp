// The decoder registry and the tag list.
#include <gtest/gtest.h>

#include "engine/core/BstrText.hpp"
#include "engine/core/StreamContract.hpp"
#include "engine/core/StreamTags.hpp"
#include "engine/core/modMonoStream.hpp"

namespace engine {
namespace {

// A decoder that only names its extensions.
class NamedStream final : public com::Object<NamedStream, _ISoundStream> {
public:
    // Keeps the label and the extension pointers as given; the pointers are not copied into owned
    // strings, so they must outlive the object (string literals in every use here).
    NamedStream(std::string label, std::vector<const char*> ext)
        : label_(std::move(label)), ext_(std::move(ext)) {}
    // Find reports this label, which is how a case tells which registered decoder the registry
    // picked.
    const std::string& label() const { return label_; }
    // Apart from the extension list, every method is a stub: no info object, not at the end, not
    // seekable, a zero format pointer, and STREAM_OK from each operation. The registry only needs
    // the extensions to choose.
    HRESULT get_Info(_ISoundInfo** out) override { return ReturnValue<_ISoundInfo*>(nullptr, out); }
    // Builds a zero-based BSTR array with one element per extension, in the given order. The array
    // is created here and handed out, not freed here.
    HRESULT get_Extensions(SAFEARRAY** out) override {
        *out = SafeArrayCreateVector(VT_BSTR, 0, uint32_t(ext_.size()));
        for (size_t i = 0; i < ext_.size(); ++i) static_cast<BSTR*>((*out)->pvData)[i] = ToBstr(ext_[i]);
        return S_OK;
    }
    HRESULT get_EndOfStream(VARIANT_BOOL* out) override { return ReturnBool(false, out); }
    HRESULT get_Seekable(VARIANT_BOOL* out) override { return ReturnBool(false, out); }
    HRESULT get_WFXPointer(intptr_t* out) override { return ReturnValue<intptr_t>(0, out); }
    HRESULT OpenSource(BSTR, STREAM_ERR* r) override { return ReturnValue(STREAM_OK, r); }
    HRESULT CloseSource(STREAM_ERR* r) override { return ReturnValue(STREAM_OK, r); }
    HRESULT Read(intptr_t, int32_t, int32_t*, STREAM_ERR* r) override { return ReturnValue(STREAM_OK, r); }
    HRESULT SeekTo(int32_t, SEEK_MODE*, STREAM_ERR* r) override { return ReturnValue(STREAM_OK, r); }

private:
    std::string label_;
    std::vector<const char*> ext_;
};

// Registers six decoders in the player's order. WMA also lists "mp3", so two decoders claim that
// extension and the order decides which one wins.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        // The order the player registers its decoders in.
        for (auto [label, ext] :
             std::vector<std::pair<const char*, std::vector<const char*>>>{{"APE", {"ape"}},
                                                                           {"CDA", {"cda"}},
                                                                           {"MP3", {"mp3"}},
                                                                           {"OGG", {"ogg"}},
                                                                           {"WAV", {"wav"}},
                                                                           {"WMA", {"wma", "mp3"}}}) {
            // `s` is released at the end of each pass. Find later still reaches these objects, so
            // the cases rely on RegisterStream holding its own reference.
            auto s = com::Make<NamedStream>(label, ext);
            registry_.RegisterStream(s.get());
        }
    }
    // Returns "nothing" when no decoder matches. The static_cast holds only because every stream
    // registered in this fixture is a NamedStream.
    std::string Find(const std::string& name) const {
        auto s = registry_.FindStreamForFile(name);
        return s ? static_cast<NamedStream*>(s.get())->label() : "nothing";
    }
    DecoderRegistry registry_;
};

// The expected answers fix the matching rules. It ignores case ("Track01.CDA", "x.Mp3"). "mp3"
// goes to MP3, not WMA, because the earlier registration wins. Extensions longer than three
// characters match nothing. Names shorter than three characters or without a dot ("wa", "xa;m")
// still get a decoder, so the match is not on the text after a dot.
TEST_F(Registry, PicksByTheLastThreeCharacters) {
    struct Case {
        const char* name;
        const char* decoder;
    } cases[] = {
        {"Track01.CDA", "CDA"}, {"x.Mp3", "MP3"}, {"x.WAV", "WAV"},        {"x.mp3", "MP3"},
        {"x.wma", "WMA"},       {"xa;m", "WMA"},  {"x.flac", "nothing"},   {"x.aiff", "nothing"},
        {"README", "nothing"},  {"", "nothing"},  {"/music/a.ape", "APE"}, {"wa", "WAV"},
    };
    // The streamed name is printed so a failing case can be identified.
    for (const auto& c : cases) EXPECT_EQ(Find(c.name), c.decoder) << '"' << c.name << '"';
}

// LATE also claims "wav". The count grows by one, yet "x.wav" still finds WAV, because the lookup
// meets the earlier registrations first.
TEST_F(Registry, ASecondRegistrationKeepsTheFirstSetInFront) {
    int before = registry_.Count();
    auto late = com::Make<NamedStream>("LATE", std::vector<const char*>{"wav"});
    registry_.RegisterStream(late.get());
    EXPECT_EQ(registry_.Count(), before + 1);
    EXPECT_EQ(Find("x.wav"), "WAV");
}

// The tag list keeps insertion order and duplicate names, counts from zero, and empties on
// ClearTags.
TEST(StreamTagsList, KeepsOrderDuplicatesAndBounds) {
    auto tags = com::Make<StreamTags>();
    int32_t count = -1;
    tags->get_TagCount(&count);
    EXPECT_EQ(count, 0);
    tags->AddTag("artist", "A");
    tags->AddTag("title", "Ünïcode ☃");
    tags->AddTag("artist", "B");
    tags->get_TagCount(&count);
    EXPECT_EQ(count, 3);

    std::vector<std::pair<std::string, std::string>> seen;
    // Items are numbered from 1 to count, not from 0.
    for (int32_t i = 1; i <= count; ++i) {
        com::Ptr<_StreamTag> tag;
        // ASSERT rather than EXPECT, because `tag` is dereferenced next and would be null after a
        // failure.
        ASSERT_EQ(tags->get_TagItem(i, tag.put()), S_OK);
        BSTR n = nullptr, v = nullptr;
        tag->get_TagName(&n);
        tag->get_TagValue(&v);
        seen.emplace_back(FromBstr(n), FromBstr(v));
        // The getters hand out new BSTRs that the caller frees.
        SysFreeString(n);
        SysFreeString(v);
    }
    EXPECT_EQ(seen, (decltype(seen){{"artist", "A"}, {"title", "Ünïcode ☃"}, {"artist", "B"}}));

    com::Ptr<_StreamTag> none;
    // Index 0 and count + 1 are both out of range, so each request fails and leaves `none` empty.
    EXPECT_TRUE(FAILED(tags->get_TagItem(0, none.put())));
    EXPECT_TRUE(FAILED(tags->get_TagItem(4, none.put())));
    EXPECT_FALSE(none);

    tags->ClearTags();
    tags->get_TagCount(&count);
    EXPECT_EQ(count, 0);
}

// NewEnum returns an IUnknown that is queried for IEnumVARIANT. Each fetched VARIANT carries a tag
// as an IDispatch, and an empty list yields no items at all.
TEST(StreamTagsList, EnumeratesInOrderAndEmptyYieldsNothing) {
    auto tags = com::Make<StreamTags>();
    auto walk = [&] {
        com::Ptr<IUnknown> unk;
        EXPECT_EQ(tags->NewEnum(unk.put()), S_OK);
        auto e = unk.As<IEnumVARIANT>();
        std::vector<std::string> names;
        VARIANT v;
        VariantInit(&v);
        ULONG fetched = 0;
        // Stops on anything but S_OK with exactly one item fetched. A failed query leaves `e`
        // null, and the walk then returns an empty list.
        while (e && e->Next(1, &v, &fetched) == S_OK && fetched == 1) {
            auto tag = com::Ptr<IDispatch>(v.pdispVal).As<_StreamTag>();
            BSTR n = nullptr;
            tag->get_TagName(&n);
            names.push_back(FromBstr(n));
            SysFreeString(n);
            // VariantClear releases the VARIANT's own reference to the tag and resets it before
            // the next Next call reuses it.
            VariantClear(&v);
        }
        return names;
    };
    EXPECT_TRUE(walk().empty());
    tags->AddTag("a", "1");
    tags->AddTag("b", "2");
    EXPECT_EQ(walk(), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace engine
