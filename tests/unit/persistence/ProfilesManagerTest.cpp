/*
 * Tests of ProfilesManager, which keeps the players' list in data/users.xml and each player's game
 * state and preferences in data/<name>_state.xml. Each saved file holds a Checksum element that a
 * load verifies. The fixture points persistence::environment() at a FakeEnvironment whose storage
 * is a temporary folder, so every manager from makeManager reads and writes there and records the
 * settings it applies in env->applied. Tests write or damage files, start a fresh manager, then
 * check the load result text, the profiles and their order, the current profile and what is left
 * on disk.
 */
#include "FakeEnvironment.h"
#include "support/TempFolder.h"
#include "persistence/Profile.h"
#include "persistence/ProfilesManager.h"
#include "foundation/Log.h"
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace QeltEngine;

namespace {

// users.xml exactly as saved for one player Ann who is current: four-space indentation, the
// Profiles element, then Checksum, and no final newline. Its checksum equals the one
// ProfilesChecksum gives for the Profiles element alone at top-level indentation, so the sum is
// taken over the element's own text and not over its indented lines in the file.
const char* const kAnnUsers =
    "<Players>\n"
    "    <Profiles CurrentPlayer=\"Ann\">\n"
    "        <Player Name=\"Ann\"/>\n"
    "    </Profiles>\n"
    "    <Checksum Value=\"114380029\"/>\n"
    "</Players>";

// The list as a save with no profiles writes it; its checksum equals the "<Profiles/>" case of
// ProfilesChecksum.
const char* const kEmptyUsers =
    "<Players>\n    <Profiles/>\n    <Checksum Value=\"3459474944\"/>\n</Players>";

// Saves `checked` under a root named `root`, followed by the checksum a load
// verifies it by, as the engine lays out its files.
bool saveChecked(const char* root, const std::shared_ptr<XMLDocument::XMLElement>& checked,
                 const std::string& path) {
    // The root takes the caller's name, and the checked element goes in before its Checksum, so
    // the layout matches what the manager writes.
    XMLDocument document(root);
    auto checksum = std::make_shared<XMLDocument::XMLElement>("Checksum");
    // The sum is taken from the element before it is placed in the document, and to_string writes
    // it as an unsigned decimal.
    checksum->AddAttribute("Value", std::to_string(ProfilesManager::computeChecksum(*checked)));
    document.GetRoot()->AddElement(checked);
    document.GetRoot()->AddElement(checksum);
    return document.Save(path);
}

// Each test gets its own temporary storage root and its own environment; state does not carry
// between tests.
class ProfilesManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        env = std::make_shared<FakeEnvironment>();
        // slash() ends in a separator, so concatenating "data/" onto it below forms a path without
        // a doubled or missing slash.
        env->storage = folder.slash();
        data = folder.slash() + "data/";
        // From here on, persistence::environment() returns env, so every manager the test makes
        // uses this storage path and its defaults.
        persistence::setEnvironment(env);
    }
    // Clears the replacement so later tests fall back to the installed application environment, or
    // to the one with no host.
    void TearDown() override { persistence::setEnvironment(nullptr); }

    std::string users() const { return data + "users.xml"; }
    std::string state(const std::string& name) const { return data + name + "_state.xml"; }

    // Three saved profiles, Bob current, alone in data/.
    void makeThree() {
        // Emptied first because several tests call this once per case; leftovers from an earlier
        // case would change what the load finds.
        std::filesystem::remove_all(data);
        ManagerPtr manager = makeManager();
        for (const char* name : {"Ann", "Bob", "Cid"}) {
            Profile* p = manager->addProfile(name);
            p->gameState.addState("seen", name, "Default");
        }
        // Bob is made current because he sits in the middle of the list, so dropping or keeping
        // him shows whether the current choice survives.
        manager->setCurrentProfile(manager->getProfile("Bob"));
        ASSERT_TRUE(manager->save());
    }

    // The players' list as a hand or an earlier version wrote it, checksum
    // right: `current` names the current player (null: no such attribute).
    void writeList(const std::vector<std::string>& players, const char* current = nullptr) const {
        auto profiles = std::make_shared<XMLDocument::XMLElement>("Profiles");
        // A null current leaves the attribute out entirely; an empty string still writes
        // CurrentPlayer="" (TheEmptyNameIsRefusedButStillLoads relies on this).
        if (current) profiles->AddAttribute("CurrentPlayer", current);
        for (const std::string& name : players) {
            auto player = std::make_shared<XMLDocument::XMLElement>("Player");
            player->AddAttribute("Name", name);
            profiles->AddElement(player);
        }
        ASSERT_TRUE(saveChecked("Players", profiles, users()));
    }

    // A player's state file holding nothing, checksum right.
    void writeEmptyState(const std::string& name) const {
        // The root and element names match the state file layout that FilesAreByteExact shows, so
        // the load accepts it as a player with no states.
        ASSERT_TRUE(saveChecked("GameState", std::make_shared<XMLDocument::XMLElement>("Data"), state(name)));
    }

    // Its slash() path is the storage root; data/ lies beneath it.
    TempFolder folder{TempFolder::kPointHomeHere};
    std::shared_ptr<FakeEnvironment> env;
    std::string data;
};

// Keeps the manager's order, so comparisons also check that loading preserves the list order.
std::vector<std::string> names(ProfilesManager& manager) {
    std::vector<std::string> list;
    for (Profile* p : manager.getProfiles()) list.push_back(p->name);
    return list;
}

} // namespace

// The length column confirms that each literal has the bytes the sum is taken over: "\xE9" is a
// single byte, and the Profiles text is 67 bytes. An empty text sums to 0.
TEST(ProfilesChecksum, ExamplesOfTheFileFormat) {
    struct Case { std::string text; uint32_t checksum; size_t length; };
    const std::vector<Case> cases = {
        {"abc", 4216411921u, 3},
        {"", 0u, 0},
        {"\xE9", 2654435746u, 1},
        {"<Profiles CurrentPlayer=\"Ann\">\n    <Player Name=\"Ann\"/>\n</Profiles>", 114380029u, 67},
        {"<Profiles/>", 3459474944u, 11},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text.size(), c.length);
        // Printing the text names the failing case.
        EXPECT_EQ(ProfilesManager::computeChecksum(c.text), c.checksum) << c.text;
    }
}

TEST_F(ProfilesManagerTest, FirstStartThenFirstSave) {
    ManagerPtr manager = makeManager();
    EXPECT_TRUE(manager->getProfiles().empty());
    EXPECT_EQ(manager->getCurrentProfile(), nullptr);
    EXPECT_EQ(manager->getLastProfilesLoadResult(), "");
    EXPECT_EQ(env->applied, (std::vector<std::string>{"volumes 0.5 0.5 0.5", "system cursor 0", "screen 10"}));
    // Loading alone does not create data/; only a save does.
    EXPECT_FALSE(std::filesystem::exists(data));

    ASSERT_TRUE(manager->save());
    // Even with no players, the save writes a list with a checksum, byte for byte kEmptyUsers.
    EXPECT_EQ(TempFolder::read(users()), kEmptyUsers);
}

namespace {

// Rewrites a stored file the way earlier versions wrote it: every value
// escaped (& < > " CR) and the checksum taken over that escaped text.
void rewriteAsLegacy(const std::string& path, const std::string& checkedName) {
    using Escaping = XMLDocument::XMLElement::Escaping;
    XMLDocument document("x");
    ASSERT_TRUE(document.Load(path));
    auto root = document.GetRoot();
    std::shared_ptr<XMLDocument::XMLElement> checked;
    for (const auto& child : root->elementList())
        if (child->GetName() == checkedName) checked = child;
    ASSERT_TRUE(checked);
    // Legacy escaping also turns characters such as > into entities, so this sum differs from the
    // one the current writer stores whenever a value contains one.
    const std::string sum =
        std::to_string(ProfilesManager::computeChecksum(checked->GetEscapedString("", Escaping::kLegacy)));
    for (const auto& child : root->elementList())
        if (child->GetName() == "Checksum") child->FindAttribute("Value")->value = sum;
    TempFolder::write(path, root->GetEscapedString("", Escaping::kLegacy));
}

} // namespace

// Values with characters XML treats specially load and verify whether the
// file was written now (checksum over the plain text, only what XML needs
// escaped, so a bare > is the plain layout itself) or by an earlier version
// (checksum over escaped text).
TEST_F(ProfilesManagerTest, SpecialCharactersLoadWhicheverWayTheyWereWritten) {
    struct Case {
        const char* value;
        const char* stored; // how the value appears in the file written now
    };
    // The stored column shows that the current writer escapes &, <, " and CR but leaves > and the
    // apostrophe bare, and that a literal "&amp;" gets its & escaped instead of being read as an
    // entity.
    const Case cases[] = {
        {"1>0", "Value=\"1>0\""},
        {"Tom&Jerry", "Value=\"Tom&amp;Jerry\""},
        {"a<b", "Value=\"a&lt;b\""},
        {"say \"hi\"", "Value=\"say &quot;hi&quot;\""},
        {"it's", "Value=\"it's\""},
        {"cr\rhere", "Value=\"cr&#13;here\""},
        {"&amp;", "Value=\"&amp;amp;\""},
    };
    for (const Case& c : cases) {
        for (bool legacy : {false, true}) {
            SCOPED_TRACE(std::string(c.value) + (legacy ? " (earlier version)" : " (now)"));
            std::filesystem::remove_all(data);
            {
                ManagerPtr manager = makeManager();
                // Only the carriage-return case starts with 'c'; it is named plain "P", which
                // keeps a control character out of a file name. The other values go into the name
                // as they are and must be accepted.
                Profile* p = manager->addProfile(std::string("P") + (c.value[0] == 'c' ? "" : c.value));
                ASSERT_NE(p, nullptr);
                p->gameState.addState("note", c.value, "Default");
                // The manager's destructor at the end of this block saves, so the files checked
                // below exist by then.
                manager->setCurrentProfile(p);
            }
            const std::string name = std::string("P") + (c.value[0] == 'c' ? "" : c.value);
            EXPECT_NE(TempFolder::read(state(name)).find(c.stored), std::string::npos);
            // The list and the state file both go through legacy escaping, so both checksums are
            // checked in the old form.
            if (legacy) {
                rewriteAsLegacy(users(), "Profiles");
                rewriteAsLegacy(state(name), "Data");
            }
            ManagerPtr manager = makeManager();
            // An empty result means that both the list and the state file passed their checksums.
            EXPECT_EQ(manager->getLastProfilesLoadResult(), "");
            ASSERT_EQ(names(*manager), std::vector<std::string>{name});
            ASSERT_TRUE(manager->getProfile(name)->gameState.hasState("note", "Default"));
            EXPECT_EQ(manager->getProfile(name)->gameState.getState("note", "Default").get(0), c.value);
        }
    }
}

// Stored files the parser must not see, and a folder where a file belongs:
// counted as corrupted, with the usual result texts, at every start.
TEST_F(ProfilesManagerTest, UnreadableStoredFilesCountAsCorrupted) {
    std::string deep;
    // 40000 levels of nesting with nothing else; the load must report this as corruption instead
    // of reading it.
    for (int i = 0; i < 40000; ++i) deep += "<a>";
    for (int i = 0; i < 40000; ++i) deep += "</a>";
    // A processing instruction ends at its first '>' for the parser: the
    // levels after it count.
    const std::string hidden = "<Players><?p>" + deep;
    // So does a declaration closed by '>' alone.
    const std::string declared = "<?xml version=\"1.0\">" + deep;
    std::string wide = "<Players><Profiles";
    // 200000 attributes on one element: an input that is wide instead of deep, expected to give
    // the same result.
    for (int i = 0; i < 200000; ++i) wide += " a" + std::to_string(i) + "=\"1\"";
    wide += "/></Players>";
    // Replaces a file with a folder of the same name, so opening it as a file fails.
    auto folderAt = [](const std::string& path) {
        std::filesystem::remove(path);
        std::filesystem::create_directories(path);
    };
    struct Case {
        const char* name;
        std::function<void()> damage;
        const char* result;
    };
    // A damaged state file gives its player's name after the colon; a damaged list gives no name.
    const Case cases[] = {
        {"deep users.xml", [&] { TempFolder::write(users(), deep); }, "profiles list corrupted"},
        {"wide users.xml", [&] { TempFolder::write(users(), wide); }, "profiles list corrupted"},
        {"users.xml deep past a processing instruction", [&] { TempFolder::write(users(), hidden); },
         "profiles list corrupted"},
        {"users.xml deep past a declaration without its '?'", [&] { TempFolder::write(users(), declared); },
         "profiles list corrupted"},
        {"users.xml is a folder", [&] { folderAt(users()); }, "profiles list corrupted"},
        {"deep state file", [&] { TempFolder::write(state("Cid"), deep); }, "profile corrupted:Cid"},
        {"state file is a folder", [&] { folderAt(state("Cid")); }, "profile corrupted:Cid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeThree();
        c.damage();
        // The second start runs on whatever the first left behind, such as files moved aside; only
        // the first start's result is checked, while the second must simply complete.
        for (int start = 0; start < 2; ++start) {
            // Stdout is captured and thrown away to keep the load's error rows out of the test
            // output.
            testing::internal::CaptureStdout();
            ManagerPtr manager = makeManager();
            testing::internal::GetCapturedStdout();
            if (start == 0) {
                EXPECT_EQ(manager->getLastProfilesLoadResult(), c.result);
            }
        }
    }
}

// Temporary files of saves that were stopped before their rename go at the
// next start, in the data folder and in the storage root above it (where the
// console history is saved); other files stay.
TEST_F(ProfilesManagerTest, StaleSaveFilesAreRemovedAtStart) {
    makeThree();
    // Strips the trailing "data/" from data, giving the storage root that folder.slash() returns.
    const std::string storageRoot = data.substr(0, data.size() - std::string("data/").size());
    for (const std::string& folder : {data, storageRoot}) {
        // A leftover whose name starts with ".saving-" in each folder, next to an unrelated file
        // that must survive.
        TempFolder::write(folder + ".saving-Ab12Cd", "<Players>");
        TempFolder::write(folder + "notes.txt", "x");
    }
    ManagerPtr manager = makeManager();
    for (const std::string& folder : {data, storageRoot}) {
        SCOPED_TRACE(folder);
        EXPECT_FALSE(std::filesystem::exists(folder + ".saving-Ab12Cd"));
        EXPECT_TRUE(std::filesystem::exists(folder + "notes.txt"));
    }
    // Removing the leftovers does not disturb the saved players.
    EXPECT_EQ(names(*manager), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
}

// The list on disk stops naming a deleted profile before its file goes, so
// a stop right after the file's removal finds a consistent list.
TEST_F(ProfilesManagerTest, DeletingRewritesTheListBeforeRemovingTheFile) {
    makeThree();
    ManagerPtr manager = makeManager();
    // deleteProfile returns true only for an existing exact name; here the state file is gone and
    // the list no longer names Ann.
    ASSERT_TRUE(manager->deleteProfile("Ann"));
    EXPECT_FALSE(std::filesystem::exists(state("Ann")));
    EXPECT_EQ(TempFolder::read(users()).find("\"Ann\""), std::string::npos);
    // What a stop at this point leaves is read back whole.
    const std::string list = TempFolder::read(users());
    // The destructor saves and rewrites users.xml, so the list captured right after the delete is
    // written back afterward to reproduce a stop at that moment.
    manager.reset();
    TempFolder::write(users(), list);
    ManagerPtr again = makeManager();
    EXPECT_EQ(again->getLastProfilesLoadResult(), "");
    EXPECT_EQ(names(*again), (std::vector<std::string>{"Bob", "Cid"}));
}

TEST_F(ProfilesManagerTest, FilesAreByteExact) {
    {
        ManagerPtr manager = makeManager();
        // Set after the manager starts but before Ann is added, so the added profile takes this
        // default. 0.7f is stored as 0.699999988: the nearest float, printed to nine significant
        // digits.
        env->defaults[0] = 0.7f;
        Profile* ann = manager->addProfile("Ann");
        ann->gameState.addState("a", "1", "Default");
        // A second addState under the same name and tag appends a value. setState then replaces
        // the first value only, so the file lists 3 then 2.
        ann->gameState.addState("a", "2", "Default");
        ann->gameState.setState("a", "3", "Default");
        // Removing a state that does not exist still leaves an empty Tag Z in the file.
        ann->gameState.removeState("x", "Z");
        manager->setCurrentProfile(ann);
    } // the destructor saves
    EXPECT_EQ(TempFolder::read(users()), kAnnUsers);
    EXPECT_EQ(TempFolder::read(state("Ann")),
              "<GameState>\n"
              "    <Data>\n"
              "        <Tags>\n"
              "            <Tag Name=\"Default\">\n"
              "                <State Name=\"a\" Value=\"3\"/>\n"
              "                <State Name=\"a\" Value=\"2\"/>\n"
              "            </Tag>\n"
              "            <Tag Name=\"Z\"/>\n"
              "        </Tags>\n"
              "        <Preferences>\n"
              "            <MusicVolume>0.699999988</MusicVolume>\n"
              "            <SoundVolume>0.5</SoundVolume>\n"
              "            <VoiceVolume>0.5</VoiceVolume>\n"
              "            <Fullscreen>1</Fullscreen>\n"
              "            <Widescreem>0</Widescreem>\n"
              "            <CustomCursor>1</CustomCursor>\n"
              "        </Preferences>\n"
              "    </Data>\n"
              "    <Checksum Value=\"1143139753\"/>\n"
              "</GameState>");
    // Only the two saved files remain; no temporary file from the save is left in data/.
    EXPECT_EQ(TempFolder::entries(data), (std::vector<std::string>{"Ann_state.xml", "users.xml"}));
}

TEST_F(ProfilesManagerTest, WriteReloadCompare) {
    // Names with XML-special characters, an apostrophe and a two-byte UTF-8 sequence must all be
    // accepted and reloaded unchanged and in order.
    const std::vector<std::string> players = {"Tom&Jerry", "a<b>", "say \"hi\"", "O'Neil", "caf\xc3\xa9", "Ann"};
    {
        ManagerPtr manager = makeManager();
        for (const std::string& name : players) {
            Profile* p = manager->addProfile(name);
            ASSERT_NE(p, nullptr) << name;
            p->gameState.addState("item & <key>", "\"quoted\"", "Tag&1");
            p->gameState.addState("item & <key>", "second", "Tag&1");
            p->preferences.setVoiceVolume(0.25f);
            p->preferences.setWidescreen(true);
        }
        manager->setCurrentProfile(manager->getProfile("Tom&Jerry"));
        // The environment reports running volumes and requested screen modes. The save stores
        // these in the current profile only, which the applied row after the reload shows.
        env->hasAudio = true;
        env->running[0] = 0.1f; env->running[1] = 0.2f; env->running[2] = 0.3f;
        env->hasWindow = true;
        env->requestedFullscreen = false;
        env->requestedWidescreen = true;
        ASSERT_TRUE(manager->save());
    }
    // Cleared so that only what the new manager's load applies is compared.
    env->applied.clear();
    ManagerPtr manager = makeManager();
    EXPECT_EQ(manager->getLastProfilesLoadResult(), "");
    EXPECT_EQ(names(*manager), players);
    ASSERT_NE(manager->getCurrentProfile(), nullptr);
    EXPECT_EQ(manager->getCurrentProfile()->name, "Tom&Jerry");
    // The current profile carried the running values; the others their own.
    EXPECT_EQ(env->applied, (std::vector<std::string>{"volumes 0.1 0.2 0.3", "system cursor 0", "screen 01"}));
    for (Profile* p : manager->getProfiles()) {
        ASSERT_TRUE(p->gameState.hasState("item & <key>", "Tag&1")) << p->name;
        const auto& values = p->gameState.getState("item & <key>", "Tag&1").getValues();
        EXPECT_EQ(values, (std::vector<std::string>{"\"quoted\"", "second"}));
        EXPECT_TRUE(p->preferences.isWidescreen());
        // The current profile's voice volume came from the running 0.3, so only the others still
        // carry their own 0.25.
        if (p->name != "Tom&Jerry") {
            EXPECT_EQ(p->preferences.getVoiceVolume(), 0.25f);
        }
    }
}

// Hand-edits and damage of the list: which result, and which files go.
TEST_F(ProfilesManagerTest, DamagedProfileList) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> edit;
        bool corrupted;
    };
    // Replaces only the first occurrence, and returns the text unchanged when it is not found.
    auto replace = [](std::string text, const std::string& from, const std::string& to) {
        size_t at = text.find(from);
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const std::vector<Case> cases = {
        {"renamed player", [&](const std::string& t) { return replace(t, "Name=\"Bob\"", "Name=\"Rob\""); }, true},
        {"reordered players", [&](const std::string& t) {
             // Swaps Ann and Cid through a placeholder name that appears nowhere else, so the same
             // names are listed in a different order.
             return replace(replace(replace(t, "\"Ann\"/>", "\"TMP\"/>"), "\"Cid\"/>", "\"Ann\"/>"),
                            "\"TMP\"/>", "\"Cid\"/>");
         }, true},
        {"changed current", [&](const std::string& t) { return replace(t, "CurrentPlayer=\"Bob\"", "CurrentPlayer=\"Ann\""); }, true},
        {"checksum plus 2^32", [&](const std::string& t) {
             // In users.xml the first Value=" belongs to the Checksum. Adding 4294967296 (2^32)
             // leaves the low 32 bits unchanged, so the load must reject the number as out of
             // range instead of wrapping it.
             size_t at = t.find("Value=\"") + 7;
             size_t end = t.find('"', at);
             uint64_t value = std::stoull(t.substr(at, end - at)) + 4294967296ull;
             return t.substr(0, at) + std::to_string(value) + t.substr(end);
         }, true},
        {"checksum not a number", [&](const std::string& t) { return replace(t, "Value=\"", "Value=\"x"); }, true},
        {"checksum without value", [&](const std::string& t) { return replace(t, "Checksum Value", "Checksum Other"); }, true},
        {"truncated", [](const std::string& t) { return t.substr(0, t.size() / 2); }, true},
        {"empty", [](const std::string&) { return std::string(); }, true},
        {"CR LF line ends", [&](const std::string& t) {
             // Puts a CR before each LF, inside the checked Profiles element too. The load still
             // succeeds, so verification does not depend on the raw bytes between elements and
             // attributes.
             std::string out;
             for (char c : t) { if (c == '\n') out += '\r'; out += c; }
             return out;
         }, false},
        {"white space between elements and attributes", [&](const std::string& t) {
             return replace(replace(t, "<Player Name", "<Player   \n  Name"), "    <Checksum", "\t<Checksum");
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeThree();
        // A subfolder and a loose file show what a corrupted list moves away and what it leaves
        // behind.
        std::filesystem::create_directories(data + "keep/");
        TempFolder::write(data + "keep/inside.txt", "x");
        TempFolder::write(data + "other.txt", "x");
        const std::string original = TempFolder::read(users());
        TempFolder::write(users(), c.edit(original));

        ManagerPtr manager = makeManager();
        if (c.corrupted) {
            EXPECT_EQ(manager->getLastProfilesLoadResult(), "profiles list corrupted");
            EXPECT_TRUE(manager->getProfiles().empty());
            EXPECT_EQ(manager->getCurrentProfile(), nullptr);
            // Every file directly in data/ leaves it; folders stay. The
            // files are kept aside in corrupted/, not destroyed.
            EXPECT_EQ(TempFolder::entries(data), (std::vector<std::string>{"corrupted", "keep"}));
            EXPECT_EQ(TempFolder::entries(data + "corrupted/"),
                      (std::vector<std::string>{"Ann_state.xml", "Bob_state.xml", "Cid_state.xml",
                                                "other.txt", "users.xml"}));
            EXPECT_EQ(TempFolder::read(data + "keep/inside.txt"), "x");
        } else {
            EXPECT_EQ(manager->getLastProfilesLoadResult(), "");
            EXPECT_EQ(names(*manager), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
            ASSERT_NE(manager->getCurrentProfile(), nullptr);
            EXPECT_EQ(manager->getCurrentProfile()->name, "Bob");
        }
        // Destroyed here so that its save on exit finishes before the next case's makeThree
        // empties data/.
        manager.reset();
    }
}

TEST_F(ProfilesManagerTest, ListWithoutProfilesElementRemovesNothing) {
    // No checksum and no Profiles element: the load reports corruption but moves nothing, so both
    // files stay in data/.
    TempFolder::write(users(), "<Players>\n    <Other/>\n</Players>");
    TempFolder::write(state("Ann"), "x");
    ManagerPtr manager = makeManager();
    EXPECT_EQ(manager->getLastProfilesLoadResult(), "profiles list corrupted");
    EXPECT_EQ(TempFolder::entries(data), (std::vector<std::string>{"Ann_state.xml", "users.xml"}));
}

// A damaged state file drops that player alone; the others keep their data.
TEST_F(ProfilesManagerTest, DamagedStateFiles) {
    struct Case {
        const char* name;
        std::vector<std::string> damaged;
        std::function<void(const std::string&)> damage;
        std::vector<std::string> left;
        const char* current; // "" for none
    };
    auto truncate = [](const std::string& path) {
        std::string text = TempFolder::read(path);
        // Cutting the last 20 bytes removes the closing of the root, so the file no longer parses.
        TempFolder::write(path, text.substr(0, text.size() - 20));
    };
    auto editValue = [](const std::string& path) {
        std::string text = TempFolder::read(path);
        // The first Value=" in a state file belongs to the saved "seen" state, which comes before
        // the Checksum. The data then no longer matches its sum.
        text.replace(text.find("Value=\""), 7, "Value=\"x");
        TempFolder::write(path, text);
    };
    auto handEdit = [](const std::string& path) {
        std::string text = TempFolder::read(path);
        // 13 is the length of "<Fullscreen>1". Changing a preference also breaks the checksum, and
        // since Bob is current, no profile is current afterward.
        text.replace(text.find("<Fullscreen>1"), 13, "<Fullscreen>0");
        TempFolder::write(path, text);
    };
    auto remove = [](const std::string& path) { std::filesystem::remove(path); };
    auto ownSave = [](const std::string& path) {
        // A script's GameState:save() on the file: no preferences, no checksum.
        GameState(path).save();
    };
    const std::vector<Case> cases = {
        {"truncated, not current", {"Ann"}, truncate, {"Bob", "Cid"}, "Bob"},
        {"hand-edited, current", {"Bob"}, handEdit, {"Ann", "Cid"}, ""},
        {"missing", {"Cid"}, remove, {"Ann", "Bob"}, "Bob"},
        {"bad checksum text", {"Ann"}, editValue, {"Bob", "Cid"}, "Bob"},
        {"saved without checksum", {"Cid"}, ownSave, {"Ann", "Bob"}, "Bob"},
        {"two damaged", {"Ann", "Cid"}, truncate, {"Bob"}, "Bob"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeThree();
        for (const std::string& n : c.damaged) c.damage(state(n));

        testing::internal::CaptureStdout();
        ManagerPtr manager = makeManager();
        const std::string output = testing::internal::GetCapturedStdout();

        // With two damaged players, the result names the last one found, Cid.
        EXPECT_EQ(manager->getLastProfilesLoadResult(), "profile corrupted:" + c.damaged.back());
        // One Error row per damaged player: nothing about moving a file that
        // was not there.
        EXPECT_EQ(output.find("Can't move"), std::string::npos) << output;
        for (const std::string& n : c.damaged) {
            EXPECT_NE(output.find("Player " + n + " is corrupted."), std::string::npos) << output;
            // Each dropped player's state file leaves data/, while users.xml stays.
            EXPECT_FALSE(std::filesystem::exists(state(n)));
        }
        EXPECT_EQ(names(*manager), c.left);
        for (const std::string& n : c.left) {
            EXPECT_TRUE(manager->getProfile(n)->gameState.hasState("seen", "Default"));
            EXPECT_TRUE(std::filesystem::exists(state(n)));
        }
        EXPECT_TRUE(std::filesystem::exists(users()));
        // An empty current string means that no profile may be current.
        if (*c.current)
            ASSERT_TRUE(manager->getCurrentProfile() && manager->getCurrentProfile()->name == c.current);
        else
            EXPECT_EQ(manager->getCurrentProfile(), nullptr);
        manager.reset();
    }
}

TEST_F(ProfilesManagerTest, CurrentPlayerNamingNobody) {
    makeThree();
    // A CurrentPlayer naming no listed player is not corruption: all three load, and none is
    // current.
    writeList({"Ann", "Bob", "Cid"}, "Nobody");
    ManagerPtr manager = makeManager();
    EXPECT_EQ(manager->getLastProfilesLoadResult(), "");
    EXPECT_EQ(manager->getProfiles().size(), 3u);
    EXPECT_EQ(manager->getCurrentProfile(), nullptr);
}

TEST_F(ProfilesManagerTest, NamesAndCurrentProfile) {
    ManagerPtr manager = makeManager();
    Profile* ann = manager->addProfile("Ann");
    ASSERT_NE(ann, nullptr);
    // Lookup ignores case, so adding "ANN" is refused with a log row naming the profile that
    // already holds the name.
    EXPECT_EQ(manager->getProfile("ann"), ann);
    {
        LogBatch rows;
        EXPECT_EQ(manager->addProfile("ANN"), nullptr);
        const std::string text = rows.takeText();
        EXPECT_NE(text.find("ProfilesManager: \"ANN\" can't be a profile name: the profile \"Ann\" has it."),
                  std::string::npos)
            << text;
    }
    // Deletion, unlike lookup, needs the exact name: "ann" deletes nothing.
    EXPECT_FALSE(manager->deleteProfile("ann"));
    EXPECT_EQ(manager->getProfiles().size(), 1u);

    manager->addProfile("Bob");
    manager->addProfile("Cid");
    manager->setCurrentProfile(manager->getProfile("Bob"));
    ASSERT_TRUE(manager->save());
    env->applied.clear();
    // Deleting the current profile makes another one current (here Cid) and applies its settings,
    // which is the three rows counted next.
    EXPECT_TRUE(manager->deleteProfile("Bob"));
    ASSERT_NE(manager->getCurrentProfile(), nullptr);
    EXPECT_EQ(manager->getCurrentProfile()->name, "Cid");
    EXPECT_EQ(env->applied.size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(state("Bob")));

    EXPECT_TRUE(manager->deleteProfile("Ann"));
    EXPECT_TRUE(manager->deleteProfile("Cid"));
    env->applied.clear();
    EXPECT_EQ(manager->getCurrentProfile(), nullptr);
    // Once no profile is left, none becomes current and nothing is applied.
    EXPECT_TRUE(env->applied.empty());
}

TEST_F(ProfilesManagerTest, AddedProfileTakesRunningValuesAndReplacesStaleFile) {
    // A leftover state file for a name that is then added is removed, so the new player does not
    // inherit it.
    TempFolder::write(state("Ann"), "stale");
    env->hasAudio = true;
    env->running[0] = 0.25f; env->running[1] = 0.75f; env->running[2] = 1.0f;
    ManagerPtr manager = makeManager();
    Profile* ann = manager->addProfile("Ann");
    // Adding a profile neither saves it nor makes it current; it takes the running volumes while
    // the screen and cursor preferences stay at their true defaults.
    EXPECT_FALSE(std::filesystem::exists(state("Ann")));
    EXPECT_EQ(ann->preferences.getMusicVolume(), 0.25f);
    EXPECT_EQ(ann->preferences.getSoundVolume(), 0.75f);
    EXPECT_TRUE(ann->preferences.isFullScreen());
    EXPECT_TRUE(ann->preferences.isShowCustomCursor());
    EXPECT_EQ(manager->getCurrentProfile(), nullptr);
}

// A name never becomes a path outside data/.
TEST_F(ProfilesManagerTest, NamesThatWouldLeaveTheDataFolder) {
    const std::string outside = folder.slash() + "evil_state.xml";
    TempFolder::write(outside, "precious");
    ManagerPtr manager = makeManager();
    // Each is refused: a parent step, either separator, "..", a tab, an embedded NUL (the length 5
    // keeps the NUL byte), and 250 characters.
    for (const std::string& bad : {std::string("../evil"), std::string("a/b"), std::string(".."),
                                   std::string("a\\b"), std::string("tab\there"), std::string("nul\0x", 5),
                                   std::string(250, 'n')}) {
        EXPECT_EQ(manager->addProfile(bad), nullptr);
    }
    // 245 characters plus "_state.xml" gives a file name of 255 bytes and is accepted; 250 would
    // give 260.
    EXPECT_NE(manager->addProfile(std::string(245, 'n')), nullptr);
    EXPECT_TRUE(manager->getProfiles().size() == 1u);
    EXPECT_TRUE(manager->save());
    manager.reset();

    // A hand-made list naming one, with a right checksum: dropped, and the
    // file it names is left alone.
    writeList({"../evil"});
    manager = makeManager();
    EXPECT_EQ(manager->getLastProfilesLoadResult(), "profile corrupted:../evil");
    EXPECT_TRUE(manager->getProfiles().empty());
    // The refused name is dropped without touching the file it would point to outside data/.
    EXPECT_EQ(TempFolder::read(outside), "precious");
}

TEST_F(ProfilesManagerTest, ProfilesNotCurrentSurviveARestart) {
    {
        ManagerPtr manager = makeManager();
        manager->addProfile("Ann");
        // Neither profile is made current, yet the destructor's save still writes both of their
        // files.
        manager->addProfile("Bob")->gameState.addState("k", "v", "T");
    }
    ManagerPtr manager = makeManager();
    EXPECT_EQ(manager->getLastProfilesLoadResult(), "");
    EXPECT_EQ(names(*manager), (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_TRUE(manager->getProfile("Bob")->gameState.hasState("k", "T"));
}

TEST_F(ProfilesManagerTest, SaveReportsFailureAndKeepsOldFiles) {
    ManagerPtr manager = makeManager();
    manager->setCurrentProfile(manager->addProfile("Ann"));
    ASSERT_TRUE(manager->save());
    const std::string annState = TempFolder::read(state("Ann"));

    // Bob's state file can't be written: its path is taken by a folder.
    manager->addProfile("Bob");
    // A non-empty folder at Bob's state path, which the save cannot replace with a file.
    std::filesystem::create_directories(state("Bob") + "/x");
    // The save reports the failure, and the folder is then removed before the next step.
    EXPECT_FALSE(manager->save());
    std::filesystem::remove_all(state("Bob"));

    // The list can't be replaced: the old one stays whole.
    manager->getCurrentProfile()->gameState.addState("k", "v", "T");
    const std::string list = TempFolder::read(users());
    // data/ becomes read-only, so neither the list nor any state file can be created or replaced
    // there.
    std::filesystem::permissions(data, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Permission bits do not stop root, so the failure checks run only when the folder really
    // cannot be written.
    const bool writable = ::access(data.c_str(), W_OK) == 0; // root writes anyway
    if (!writable) {
        EXPECT_FALSE(manager->save());
        EXPECT_EQ(TempFolder::read(users()), list);
        EXPECT_EQ(TempFolder::read(state("Ann")), annState);
    }
    // Write permission is restored so that the temporary folder can be removed afterward.
    std::filesystem::permissions(data, std::filesystem::perms::owner_all);
}

TEST_F(ProfilesManagerTest, DefaultProfileIsCreatedWhenNoneExists) {
    // The environment's default name is used only when the load finds no profile; that profile is
    // added and made current.
    env->defaultProfileName = "Player";
    ManagerPtr manager = makeManager();
    ASSERT_NE(manager->getCurrentProfile(), nullptr);
    EXPECT_EQ(manager->getCurrentProfile()->name, "Player");
    EXPECT_EQ(names(*manager), std::vector<std::string>{"Player"});
}

// A game's own file named as the players' folder (an earlier version let a
// game save one there) made every save fail and lost the players at every
// exit. The save moves it aside, keeping it whole, never replacing another.
TEST_F(ProfilesManagerTest, AFileWhereThePlayersFolderBelongsIsMovedAside) {
    TempFolder::write(folder.slash() + "data", "the game's own");
    // data.moved is already taken, so the moved file gets the next free name, data.moved-2, and
    // the existing one is kept as it was.
    TempFolder::write(folder.slash() + "data.moved", "an earlier one");
    {
        ManagerPtr manager = makeManager();
        manager->setCurrentProfile(manager->addProfile("Ann"));
        LogBatch rows;
        EXPECT_TRUE(manager->save());
        EXPECT_NE(rows.takeText().find("data is not a folder; it was moved to " + folder.slash() +
                                       "data.moved-2 so the players can be saved."),
                  std::string::npos);
    }
    EXPECT_EQ(TempFolder::read(folder.slash() + "data.moved-2"), "the game's own");
    EXPECT_EQ(TempFolder::read(folder.slash() + "data.moved"), "an earlier one");
    // The new load finds the players the save wrote into the new folder, with Ann current.
    ManagerPtr manager = makeManager();
    ASSERT_NE(manager->getCurrentProfile(), nullptr);
    EXPECT_EQ(manager->getCurrentProfile()->name, "Ann");
}

// Under a players' folder whose name a file takes no player file can be:
// adding (also the default player the load adds) and deleting a player find
// nothing to remove and say nothing of it; the file is left to the save.
TEST_F(ProfilesManagerTest, NothingIsRemovedUnderAFileWhereThePlayersFolderBelongs) {
    TempFolder::write(folder.slash() + "data", "the game's own");
    env->defaultProfileName = "Player";
    LogBatch rows;
    // The load adds the default player here, under the file named data; that addition must log
    // nothing about removing either.
    ManagerPtr manager = makeManager();
    ASSERT_NE(manager->getCurrentProfile(), nullptr);
    ASSERT_NE(manager->addProfile("Ann"), nullptr);
    EXPECT_TRUE(manager->deleteProfile("Ann"));
    const std::string text = rows.takeText();
    EXPECT_EQ(text.find("Can't remove"), std::string::npos) << text;
    // Adding and deleting leave the file untouched; only a save moves it.
    EXPECT_EQ(TempFolder::read(folder.slash() + "data"), "the game's own");
}

// Enter in an empty name field: refused, as other names no file can hold.
// A file of an earlier version that took the empty name still loads, and its
// player is current again.
TEST_F(ProfilesManagerTest, TheEmptyNameIsRefusedButStillLoads) {
    {
        ManagerPtr manager = makeManager();
        LogBatch rows;
        // The empty name is refused with its own log row, which names no other profile.
        EXPECT_EQ(manager->addProfile(""), nullptr);
        EXPECT_NE(rows.takeText().find("ProfilesManager: \"\" can't be a profile name."), std::string::npos);
        EXPECT_TRUE(manager->getProfiles().empty());
    }
    // Such a file as an earlier version wrote it, checksums right.
    writeList({"Ann", ""}, "");
    // The empty name's state file is data/_state.xml.
    for (const char* name : {"Ann", ""}) writeEmptyState(name);
    ManagerPtr manager = makeManager();
    EXPECT_EQ(manager->getLastProfilesLoadResult(), "");
    EXPECT_EQ(names(*manager), (std::vector<std::string>{"Ann", ""}));
    ASSERT_NE(manager->getCurrentProfile(), nullptr);
    // An empty CurrentPlayer matches the player with the empty name, so that player is current.
    EXPECT_EQ(manager->getCurrentProfile()->name, "");
}
