/*
 * Tests GameState and Preferences against files in a temporary folder and against documents built
 * in memory. GameState keeps named records of string values grouped under tags. The tests drive
 * its add, set, remove and clear calls, then check the sorted XML it saves and what load keeps or
 * drops. Preferences take their default volumes from a FakeEnvironment installed for each test,
 * and read and write their entries under the first Data element of a GameState document. LogBatch
 * catches the log output, so the tests can check the warnings about volumes that are not finite
 * numbers.
 */
#include "FakeEnvironment.h"
#include "support/TempFolder.h"
#include "foundation/DataStream.h"
#include "foundation/Log.h"
#include "persistence/GameState.h"
#include "persistence/Preferences.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace QeltEngine;

namespace {
// Copies out the values of one record, so a throw from getState for a missing name or tag reaches
// the test.
std::vector<std::string> values(GameState& s, const std::string& name, const std::string& tag = "Default") {
    return s.getState(name, tag).getValues();
}
} // namespace

TEST(GameState, StateOperations) {
    TempFolder folder{TempFolder::kPointHomeHere};
    GameState s(folder.slash() + "none.xml");
    EXPECT_TRUE(s.getTags().empty());
    s.addState("a", "1", DEFAULT_TAG_NAME);
    s.addState("a", "2", DEFAULT_TAG_NAME);
    s.setState("a", "3", DEFAULT_TAG_NAME);
    // addState appended 1 and then 2, and setState replaced only the first value, so the record
    // reads 3, 2.
    EXPECT_EQ(values(s, "a"), (std::vector<std::string>{"3", "2"}));

    // Removing a value the record lacks changes nothing.
    s.removeStateValue("a", "9", DEFAULT_TAG_NAME);
    EXPECT_EQ(values(s, "a"), (std::vector<std::string>{"3", "2"}));
    s.removeStateValue("a", "3", DEFAULT_TAG_NAME);
    s.removeStateValue("a", "2", DEFAULT_TAG_NAME);
    // Once its last value is removed, the record itself is gone.
    EXPECT_FALSE(s.hasState("a", DEFAULT_TAG_NAME));
    // Outside the contract, but must not crash.
    s.removeStateValue("missing", "1", "Nowhere");
    EXPECT_THROW(s.getState("missing", "Default"), std::out_of_range);
    // An empty record has no index 0, and get reports that as out_of_range.
    EXPECT_THROW(GameState::GameStateRecord().get(0), std::out_of_range);

    // removeState on an unknown tag still creates that tag, left empty.
    s.removeState("x", "Empty");
    EXPECT_EQ(s.getTags().count("Empty"), 1u);

    s.addState("k", "v", "Other");
    s.addState("k", "v", "Default");
    // clear with a tag name empties only that tag and keeps it listed. An empty name clears every
    // tag away.
    s.clear("Default");
    EXPECT_TRUE(s.hasState("k", "Other"));
    EXPECT_EQ(s.getTags().at("Default").size(), 0u);
    s.clear("");
    EXPECT_TRUE(s.getTags().empty());
}

TEST(GameState, OwnFileSortedAndReloaded) {
    TempFolder folder{TempFolder::kPointHomeHere};
    const std::string path = folder.slash() + "own/state.xml";
    GameState s(path);
    s.addState("b", "1", "Z");
    s.addState("a", "2", "Z");
    s.addState("b", "x", "A");
    s.addState("b", "y", "A");
    // These two calls leave an empty Default tag, which the saved file keeps as a self-closing
    // Tag.
    s.clear("Default");
    s.removeState("nothing", "Default");
    ASSERT_TRUE(s.save());
    // Tags, and the state names inside each tag, come out in sorted order, while the values of one
    // name keep the order they were added in. So A's b has x then y, and Z lists a before b.
    EXPECT_EQ(TempFolder::read(path),
              "<GameState>\n"
              "    <Data>\n"
              "        <Tags>\n"
              "            <Tag Name=\"A\">\n"
              "                <State Name=\"b\" Value=\"x\"/>\n"
              "                <State Name=\"b\" Value=\"y\"/>\n"
              "            </Tag>\n"
              "            <Tag Name=\"Default\"/>\n"
              "            <Tag Name=\"Z\">\n"
              "                <State Name=\"a\" Value=\"2\"/>\n"
              "                <State Name=\"b\" Value=\"1\"/>\n"
              "            </Tag>\n"
              "        </Tags>\n"
              "    </Data>\n"
              "</GameState>");

    // A fresh GameState on the same path reads the file back with no explicit load call.
    GameState again(path);
    EXPECT_EQ(values(again, "b", "A"), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(values(again, "a", "Z"), (std::vector<std::string>{"2"}));

    // save(path) leaves the stored path alone.
    ASSERT_TRUE(s.save(folder.slash() + "copy.xml"));
    EXPECT_EQ(s.getPath(), path);
}

TEST(GameState, LoadReplacesOrKeeps) {
    TempFolder folder{TempFolder::kPointHomeHere};
    GameState s(folder.slash() + "none.xml");
    s.addState("keep", "1", "Mine");

    TempFolder::write(folder.slash() + "bad.xml", "<GameState><Data><Tags><Tag Name=\"T\">");
    // Truncated XML makes load fail and leaves the earlier contents in place.
    EXPECT_FALSE(s.load(folder.slash() + "bad.xml"));
    EXPECT_TRUE(s.hasState("keep", "Mine"));

    // A manager-written file, with odd elements a hand may have added: only
    // the first Data's Tags count; tags and states of any element name.
    TempFolder::write(folder.slash() + "good.xml",
                      "<GameState><Data><Tags><Tag Name=\"T\"><State Name=\"s\" Value=\"1\"/>"
                      "<Other Name=\"s\" Value=\"2\"/><State Name=\"novalue\"/></Tag>"
                      "<NoName><State Name=\"x\" Value=\"y\"/></NoName></Tags>"
                      "<Preferences><MusicVolume>1</MusicVolume></Preferences></Data>"
                      "<Data><Tags><Tag Name=\"Late\"><State Name=\"l\" Value=\"1\"/></Tag></Tags></Data>"
                      "<Checksum Value=\"1\"/></GameState>");
    // A successful load replaces everything, so Mine's keep is gone. An Other element counts as a
    // state, a State without Value is skipped, and the NoName element, which carries no Name, adds
    // no tag, so only T is left.
    EXPECT_TRUE(s.load(folder.slash() + "good.xml"));
    EXPECT_FALSE(s.hasState("keep", "Mine"));
    EXPECT_EQ(values(s, "s", "T"), (std::vector<std::string>{"1", "2"}));
    EXPECT_FALSE(s.hasState("novalue", "T"));
    EXPECT_EQ(s.getTags().size(), 1u);
}

class PreferencesTest : public ::testing::Test {
protected:
    // Three different defaults let each getter show which one it took.
    void SetUp() override {
        env = std::make_shared<FakeEnvironment>();
        env->defaults[0] = 0.25f;
        env->defaults[1] = 0.5f;
        env->defaults[2] = 0.75f;
        persistence::setEnvironment(env);
    }
    // Clears the shared environment, so no later test sees this fake.
    void TearDown() override { persistence::setEnvironment(nullptr); }
    std::shared_ptr<FakeEnvironment> env;
};

TEST_F(PreferencesTest, DefaultsAndFormat) {
    Preferences p;
    EXPECT_EQ(p.getMusicVolume(), 0.25f);
    EXPECT_EQ(p.getSoundVolume(), 0.5f);
    EXPECT_EQ(p.getVoiceVolume(), 0.75f);
    // The screen and cursor defaults do not come from the environment.
    EXPECT_TRUE(p.isFullScreen());
    EXPECT_FALSE(p.isWidescreen());
    EXPECT_TRUE(p.isShowCustomCursor());

    // The expected texts carry up to nine significant digits and drop trailing zeros. So 0.7f,
    // which no float holds exactly, shows as 0.699999988 and still reads back to the same float.
    const std::vector<std::pair<float, std::string>> texts = {
        {0.5f, "0.5"}, {0.7f, "0.699999988"}, {1.0f, "1"}, {0.0f, "0"}, {1e-10f, "1.00000001e-10"},
        {1.5f, "1.5"}, {-0.5f, "-0.5"},
    };
    for (const auto& [value, text] : texts) {
        EXPECT_EQ(Preferences::formatVolume(value), text);
        // Each value also takes the round trip: save into a Data element under the root, then load
        // from the document.
        XMLDocument document("GameState");
        document.GetRoot()->AddElement(std::make_shared<XMLDocument::XMLElement>("Data"));
        Preferences out;
        out.setMusicVolume(value);
        out.save(document.GetRoot());
        Preferences in;
        in.load(document);
        EXPECT_EQ(in.getMusicVolume(), value);
    }
}

TEST_F(PreferencesTest, LoadKeepsWhatIsMissingOrUnreadable) {
    XMLDocument document("GameState");
    const std::string text =
        "<GameState><Data><Tags/><Preferences>"
        "<MusicVolume>0.1</MusicVolume><SoundVolume>loud</SoundVolume>"
        "<Fullscreen>0</Fullscreen><Widescreem>yes</Widescreem><CustomCursor>0</CustomCursor>"
        "<Extra>9</Extra></Preferences><Preferences><VoiceVolume>0.9</VoiceVolume></Preferences>"
        "</Data></GameState>";
    MemoryDataStream textStream(text.data(), static_cast<uint32_t>(text.size()));
    ASSERT_TRUE(document.LoadFromStream(&textStream));
    Preferences p;
    // Set before load, so the test can see widescreen left as it was: the document names
    // Widescreem, which the loader does not take.
    p.setWidescreen(true);
    p.load(document);
    EXPECT_EQ(p.getMusicVolume(), 0.1f);
    EXPECT_EQ(p.getSoundVolume(), 0.5f);  // unreadable: kept
    EXPECT_EQ(p.getVoiceVolume(), 0.75f); // only in a second Preferences: not read
    EXPECT_FALSE(p.isFullScreen());
    EXPECT_TRUE(p.isWidescreen());
    EXPECT_FALSE(p.isShowCustomCursor());
}

TEST_F(PreferencesTest, SaveUpdatesAnExistingElement) {
    XMLDocument document("GameState");
    auto data = std::make_shared<XMLDocument::XMLElement>("Data");
    auto existing = std::make_shared<XMLDocument::XMLElement>("Preferences");
    auto extra = std::make_shared<XMLDocument::XMLElement>("Extra");
    extra->SetValue("kept");
    auto voice = std::make_shared<XMLDocument::XMLElement>("VoiceVolume");
    voice->SetValue("old");
    existing->AddElement(extra);
    existing->AddElement(voice);
    data->AddElement(existing);
    document.GetRoot()->AddElement(data);
    Preferences p;
    // save reuses the Preferences element already under Data. The unknown Extra child stays, and
    // VoiceVolume's old text becomes the default 0.75.
    p.save(document.GetRoot());
    EXPECT_EQ(data->GetString(""),
              "<Data>\n    <Preferences>\n        <Extra>kept</Extra>\n"
              "        <VoiceVolume>0.75</VoiceVolume>\n    </Preferences>\n</Data>");
}

// What a player's file stored by mistake (an earlier version took inf and
// NaN) loads as the default: applied, it made every later start play NaN
// samples. The setters refuse the same values scripts give.
TEST_F(PreferencesTest, VolumesThatAreNoNumberAreNeitherTakenNorLoaded) {
    // stored is the MusicVolume text in the file, loaded is the volume expected after load, and
    // warned says whether the no-volume warning must be logged.
    struct Case {
        std::string stored;
        float loaded;
        bool warned;
    };
    const Case cases[] = {
        {"inf", 0.25f, true}, {"-inf", 0.25f, true}, {"nan", 0.25f, true}, {"-nan", 0.25f, true},
        {"INF", 0.25f, true}, {"1e39", 0.25f, false},   // past the float range: does not convert
        {"0.7", 0.7f, false}, {"2", 2.0f, false},       // not clamped, as before
    };
    for (const Case& c : cases) {
        const std::string text = "<GameState><Data><Preferences><MusicVolume>" + c.stored +
                                 "</MusicVolume></Preferences></Data></GameState>";
        XMLDocument document("GameState");
        MemoryDataStream textStream(text.data(), static_cast<uint32_t>(text.size()));
        ASSERT_TRUE(document.LoadFromStream(&textStream));
        // rows catches what load logs, and takeText reads it back.
        LogBatch rows;
        Preferences p;
        p.load(document);
        // Rejected texts leave the 0.25 default from SetUp.
        EXPECT_EQ(p.getMusicVolume(), c.loaded) << c.stored;
        EXPECT_EQ(rows.takeText().find("Preferences: the stored MusicVolume '" + c.stored + "' is no volume") !=
                      std::string::npos,
                  c.warned)
            << c.stored;
    }

    Preferences p;
    // Each non-finite value must leave the earlier volumes as they were. p is reused, so the
    // defaults must hold across all three rounds.
    for (float value : {INFINITY, -INFINITY, NAN}) {
        LogBatch rows;
        p.setSoundVolume(value);
        p.setMusicVolume(value);
        p.setVoiceVolume(value);
        EXPECT_EQ(p.getSoundVolume(), 0.5f);
        EXPECT_EQ(p.getMusicVolume(), 0.25f);
        EXPECT_EQ(p.getVoiceVolume(), 0.75f);
        const std::string text = rows.takeText();
        EXPECT_NE(text.find("Preferences:setVoiceVolume: "), std::string::npos) << text;
        EXPECT_NE(text.find(" is not a finite number; ignored."), std::string::npos) << text;
    }
}
