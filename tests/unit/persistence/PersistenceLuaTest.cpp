/*
 * Runs Lua scripts against the persistence bindings to check what scripts can reach and keep. The
 * fixture installs a FakeEnvironment whose storage path is a temporary folder, opens a Lua state
 * and registers Preferences, GameState, Profile, ProfilesManager and XMLDocument. run returns a
 * script's result or its error text. Tests that need a manager create one with makeManager and put
 * its raw pointer in the ProfilesManager global, so the manager must outlive every run that uses
 * it. Most checks concern lifetime: objects a script holds after the engine dropped them must
 * either raise a script error or stay alive, and each object must map to exactly one Lua value.
 */
#include "FakeEnvironment.h"
#include "support/TempFolder.h"
#include "persistence/PersistenceBinding.h"
#include "resources/ResourceManager.h"
#include "resources/XMLDocument.h"
#include <gtest/gtest.h>
#include <filesystem>
#include <lua.hpp>
#include <luabind/luabind.hpp>

using namespace QeltEngine;

namespace {

// Each test gets a fresh Lua state and environment, and a folder that lives as long as the
// fixture.
class PersistenceLuaTest : public ::testing::Test {
protected:
    void SetUp() override {
        env = std::make_shared<FakeEnvironment>();
        // Storage points at the temporary folder, so the manager's saves land there.
        env->storage = folder.slash();
        persistence::setEnvironment(env);
        L = luaL_newstate();
        luaL_openlibs(L);
        // luabind::open has to run on this state before any class is registered on it.
        luabind::open(L);
        Preferences::registerLua(L);
        GameState::registerLua(L);
        Profile::registerLua(L);
        ProfilesManager::registerLua(L);
        XMLDocument::registerLua(L);
    }
    void TearDown() override {
        // Closing Lua first collects every object the scripts still hold while the fake
        // environment is still installed.
        lua_close(L);
        persistence::setEnvironment(nullptr);
    }
    // The script's result, or its error text prefixed with "error: ".
    std::string run(const std::string& script) {
        // luaL_dostring leaves the error message on the stack. It is popped, so the stack is empty
        // for the next run.
        if (luaL_dostring(L, script.c_str()) != 0) {
            std::string message = std::string("error: ") + lua_tostring(L, -1);
            lua_pop(L, 1);
            return message;
        }
        // lua_isstring also accepts numbers, so return 42 gives "42", while a nil, boolean or
        // table result gives an empty string. settop(0) drops every returned value, since dostring
        // keeps them all.
        std::string result = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_settop(L, 0);
        return result;
    }

    // Made with the fixture before SetUp uses its path, and removed only after TearDown.
    TempFolder folder{TempFolder::kPointHomeHere};
    std::shared_ptr<FakeEnvironment> env;
    lua_State* L = nullptr;
};

} // namespace

TEST_F(PersistenceLuaTest, XMLDocumentFromScripts) {
    TempFolder::write(folder.slash() + "in.xml", "<r a=\"1\"><c>v</c><c/></r>");
    // Scripts read documents through the resource manager.
    ResourceManager::getInstance()->setResourceRoot(folder.slash());
    const std::string out = folder.slash() + "out.xml";
    // list is taken before new is added, and erasing its second entry leaves the document alone:
    // the saved file still has both c elements and new. new survives the collection of e because
    // root holds it. attr is changed only after Save, so the file keeps a="1" while GetString
    // gives a="2". list and attr stay usable after d and root are collected.
    EXPECT_EQ(run("local d = XMLDocument('x')\n"
                  "assert(d:Load('in.xml'))\n"
                  "local root = d:GetRootElement()\n"
                  "local list = root:GetElements()\n"
                  "assert(list:size() == 2 and not list:empty())\n"
                  "local e = XMLElement('new')\n"
                  "e:AddAttribute('k', 'a&b')\n"
                  "root:AddElement(e)\n"
                  "e = nil; collectgarbage()\n"
                  "list:erase(1)\n"
                  "assert(list:size() == 1)\n"
                  "assert(not d:Load('missing.xml') and d:GetErrorId() == 2)\n"
                  "assert(d:Save('" + out + "'))\n"
                  "local attr = root:GetAttribute('a')\n"
                  "assert(root:GetAttribute('zz') == nil and root:HasAttribute('a'))\n"
                  "attr.value = '2'\n"
                  "d = nil; root = nil; collectgarbage()\n"
                  "return list:get(0):GetValue() .. attr:GetString()"),
              "va=\"2\"");
    // Save escapes the & in the attribute as &amp;.
    EXPECT_EQ(TempFolder::read(out),
              "<r a=\"1\">\n    <c>v</c>\n    <c/>\n    <new k=\"a&amp;b\"/>\n</r>");
    // Reading past the end of an empty list is a script error.
    EXPECT_NE(run("return XMLElement('a'):GetElements():get(0)").find("error: "), std::string::npos);
}

TEST_F(PersistenceLuaTest, GameStateFromScripts) {
    // Worked values: addState 1 then 2 and setState 3 give 3, 2. addValue on the returned record
    // adds 4 to the stored record, so the count is 3. Removing 3 leaves 2, 4, which save, clear
    // and load bring back, giving "24" before the tag name.
    EXPECT_EQ(run("local s = GameState('" + folder.slash() + "g.xml')\n"
                  "s:addState('a', '1'); s:addState('a', '2'); s:setState('a', '3')\n"
                  "s:addState('b', 'x', 'T')\n"
                  "assert(s:hasState('b', 'T') and not s:hasState('b'))\n"
                  "local r = s:getState('a')\n"
                  "r:addValue('4')\n"
                  "assert(s:getState('a', DEFAULT_TAG_NAME):getSize() == 3)\n"
                  "s:removeStateValue('a', '3')\n"
                  "assert(s:save())\n"
                  "s:clear()\n"
                  "assert(not s:hasState('b', 'T'))\n"
                  "assert(s:load(s:getPath()))\n"
                  "return s:getState('a'):get(0) .. s:getState('a'):get(1) .. DEFAULT_TAG_NAME"),
              "24Default");
    // Outside the contract: a script error, not a crash.
    EXPECT_NE(run("GameState('x'):getState('missing')").find("error: "), std::string::npos);
    EXPECT_NE(run("GameStateRecord():get(0)").find("error: "), std::string::npos);
}

// Objects a script keeps after the engine let go of them: a script error or a
// living object, never freed memory (the sanitizer build checks the latter).
TEST_F(PersistenceLuaTest, KeptObjectsOutliveRemovals) {
    // refused says whether the script must end in an error rather than return.
    struct Case {
        const char* name;
        const char* script;
        bool refused;
    };
    // In the last case the name exists again, and using the old record is not an error.
    const Case cases[] = {
        {"record after removeState", "local s = GameState('x'); s:addState('a', '1')\n"
                                     "local r = s:getState('a'); s:removeState('a'); return r:getSize()", true},
        {"record after clear", "local s = GameState('x'); s:addState('a', '1', 'T')\n"
                               "local r = s:getState('a', 'T'); s:clear(); r:addValue('2')", true},
        {"record after its game state was collected", "local r = GameState('x'); r:addState('a', '1')\n"
                                                       "r = r:getState('a'); collectgarbage(); collectgarbage()\n"
                                                       "return r:get(0)", true},
        {"record of a state made again", "local s = GameState('x'); s:addState('a', '1')\n"
                                         "local r = s:getState('a'); s:removeState('a'); s:addState('a', '9')\n"
                                         "return r:get(0)", false},
    };
    for (const Case& c : cases) {
        const std::string result = run(c.script);
        // rfind at position 0 only checks whether the result starts with the error prefix.
        EXPECT_EQ(result.rfind("error: ", 0) == 0, c.refused) << c.name << ": " << result;
    }

    // Ann is deleted while the script holds her game state and preferences. Both stay usable, and
    // adding w brings k to 2 values. The save of the detached game state fails, and the manager is
    // left with Bob alone.
    ManagerPtr manager = makeManager();
    luabind::globals(L)["ProfilesManager"] = static_cast<ProfilesManager*>(manager.get());
    EXPECT_EQ(run("local pm = ProfilesManager\n"
                  "local ann = pm:addProfile('Ann'); pm:addProfile('Bob')\n"
                  "local gs, prefs = ann:getGameState(), ann:getPreferences()\n"
                  "gs:addState('k', 'v')\n"
                  "assert(pm:save())\n"
                  "assert(pm:deleteProfile('Ann'))\n"
                  "prefs:setMusicVolume(0.1); gs:addState('k', 'w')\n"
                  "assert(not gs:save())\n"
                  "return ann.name .. gs:getState('k'):getSize() .. pm:getProfiles():size()"),
              "Ann21");
    // The deleted player's state file is not on disk, and the refused save did not write it again.
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "data/Ann_state.xml"));
}

TEST_F(PersistenceLuaTest, ProfilesFromScripts) {
    ManagerPtr manager = makeManager();
    luabind::globals(L)["ProfilesManager"] = static_cast<ProfilesManager*>(manager.get());
    // ANN is refused next to Ann, as is a name holding a path. Assigning other.gameState to
    // ann.gameState gives the manager's Ann the free game state and its path.
    // getLastProfilesLoadResult adds nothing to the expected text.
    EXPECT_EQ(run("local pm = ProfilesManager\n"
                  "local ann = pm:addProfile('Ann')\n"
                  "assert(pm:addProfile('ANN') == nil)\n"
                  "assert(pm:addProfile('../x') == nil)\n"
                  "pm:setCurrentProfile(ann)\n"
                  "local prefs = ann:getPreferences()\n"
                  "prefs:setMusicVolume(0.25); prefs:setWidescreen(true)\n"
                  "ann:getGameState():addState('k', 'v')\n"
                  "local other = Profile('Free', '" + folder.slash() + "free.xml')\n"
                  "other:getGameState():addState('o', 'p')\n"
                  "ann.gameState = other.gameState\n"
                  "assert(pm:save())\n"
                  "assert(pm:getProfiles():size() == 1)\n"
                  "return pm:getProfiles():get(0).name .. ann.gameState:getPath() .. "
                  "tostring(pm:getCurrentProfile():getPreferences():isWidescreen()) .. pm:getLastProfilesLoadResult()"),
              "Ann" + folder.slash() + "free.xmltrue");
    // The assignment reached the C++ profile the manager keeps.
    EXPECT_TRUE(manager->getProfile("Ann")->gameState.hasState("o", "Default"));
    // Index 1 lies past the single profile.
    EXPECT_EQ(run("return ProfilesManager:getProfiles():get(1)").substr(0, 7), "error: ");
}

// The manager keeps its current profile: one a script made itself would die
// with its Lua value, so it is refused; the parts of such a profile keep it
// alive while the script holds them.
TEST_F(PersistenceLuaTest, ScriptMadeProfilesNeverDangle) {
    ManagerPtr manager = makeManager();
    luabind::globals(L)["ProfilesManager"] = static_cast<ProfilesManager*>(manager.get());
    // This Profile is made by the script, so setCurrentProfile raises an error and leaves no
    // current profile.
    const std::string refused = run("ProfilesManager:setCurrentProfile(Profile('Ghost', 'ghost.xml'))");
    EXPECT_NE(refused.find("error: "), std::string::npos) << refused;
    EXPECT_NE(refused.find("not one of the manager's"), std::string::npos) << refused;
    EXPECT_EQ(manager->getCurrentProfile(), nullptr);
    // A nil argument clears the current profile.
    EXPECT_EQ(run("local ann = ProfilesManager:addProfile('Ann')\n"
                  "ProfilesManager:setCurrentProfile(ann)\n"
                  "ProfilesManager:setCurrentProfile(nil)\n"
                  "return tostring(ProfilesManager:getCurrentProfile())"),
              "nil");

    // Both Profile values are dropped and collected, yet the game state and preferences taken from
    // them still work.
    EXPECT_EQ(run("local gs = Profile('Free', 'free.xml'):getGameState()\n"
                  "local prefs = Profile('Other', 'other.xml'):getPreferences()\n"
                  "collectgarbage(); collectgarbage()\n"
                  "gs:addState('k', 'v'); prefs:setMusicVolume(0.5)\n"
                  "return gs:getState('k'):get(0) .. prefs:getMusicVolume()"),
              "v0.5");
}

// The current player's stored volumes are replaced at a save by the ones
// playing; another player's stay as the script set them.
TEST_F(PersistenceLuaTest, ASaveStoresTheVolumesPlayingForTheCurrentPlayer) {
    // The playing volumes 0.5, 0.5, 0.75 differ from the 0.125, 0.25, 1 the script sets, so the
    // result shows which ones were stored.
    env->hasAudio = true;
    env->running[0] = 0.5f; env->running[1] = 0.5f; env->running[2] = 0.75f;
    ManagerPtr manager = makeManager();
    luabind::globals(L)["ProfilesManager"] = static_cast<ProfilesManager*>(manager.get());
    // Ann, the current player, reads 0.125 0.25 1 before the save and 0.5 0.5 0.75 after it, while
    // Bob keeps what the script set.
    EXPECT_EQ(run("local pm = ProfilesManager\n"
                  "local ann, bob = pm:addProfile('Ann'), pm:addProfile('Bob')\n"
                  "pm:setCurrentProfile(ann)\n"
                  "local function set(p)\n"
                  "    local prefs = p:getPreferences()\n"
                  "    prefs:setMusicVolume(0.125); prefs:setSoundVolume(0.25); prefs:setVoiceVolume(1)\n"
                  "end\n"
                  "local function read(p)\n"
                  "    local prefs = p:getPreferences()\n"
                  "    return prefs:getMusicVolume() .. ' ' .. prefs:getSoundVolume() .. ' ' .. prefs:getVoiceVolume()\n"
                  "end\n"
                  "set(ann); set(bob)\n"
                  "local before = read(ann)\n"
                  "assert(pm:save())\n"
                  "return before .. ' | ' .. read(ann) .. ' | ' .. read(bob)"),
              "0.125 0.25 1 | 0.5 0.5 0.75 | 0.125 0.25 1");
}

// One player object, one Lua value, whichever way a script meets it first:
// the second way gives the same value (rawequal), with the field set through
// the first and the entry of a weak-keyed table keyed by the first. A
// manager's player, its parts and its list keep their value as long as the
// manager, also once the script let go of every value of them ("collected");
// the parts of a player the script made keep theirs as long as the script
// holds the player.
TEST_F(PersistenceLuaTest, EachPlayerObjectIsOneLuaValueWhicheverWayItIsMetFirst) {
    ManagerPtr manager = makeManager();
    luabind::globals(L)["ProfilesManager"] = static_cast<ProfilesManager*>(manager.get());
    // first and second are the two expressions that reach the object. collected drops the first
    // value and collects garbage before the second is taken.
    struct Case {
        const char* first;
        const char* second;
        bool collected;
    };
    // P names a player the manager made and made current, met first here;
    // S is a player the script made.
    const Case cases[] = {
        {"pm:getCurrentProfile()", "pm:getCurrentProfile()", false},
        {"pm:getCurrentProfile()", "pm:getProfile(P)", false},
        {"pm:getProfile(P)", "pm:getCurrentProfile()", false},
        {"pm:getCurrentProfile()", "last(pm:getProfiles())", false},
        {"last(pm:getProfiles())", "pm:getCurrentProfile()", false},
        {"pm:getProfile(P)", "last(pm:getProfiles())", false},
        {"last(pm:getProfiles())", "pm:getProfile(P)", false},
        {"pm:addProfile(P .. '+')", "pm:getProfile(P .. '+')", false},
        {"pm:addProfile(P .. '+')", "last(pm:getProfiles())", false},
        {"pm:getProfile(P)", "pm:getCurrentProfile()", true},
        {"pm:getProfiles()", "pm:getProfiles()", false},
        {"pm:getProfiles()", "pm:getProfiles()", true},
        {"pm:getCurrentProfile():getGameState()", "pm:getProfile(P):getGameState()", false},
        {"pm:getCurrentProfile():getGameState()", "pm:getProfile(P).gameState", false},
        {"pm:getCurrentProfile().gameState", "pm:getProfile(P):getGameState()", false},
        {"pm:getCurrentProfile().gameState", "pm:getProfile(P).gameState", false},
        {"pm:getCurrentProfile():getGameState()", "pm:getProfile(P).gameState", true},
        {"pm:getCurrentProfile():getPreferences()", "pm:getProfile(P):getPreferences()", false},
        {"pm:getCurrentProfile():getPreferences()", "pm:getProfile(P):getPreferences()", true},
        {"S:getGameState()", "S.gameState", false},
        {"S.gameState", "S:getGameState()", false},
        {"S:getGameState()", "S:getGameState()", true},
        {"S:getPreferences()", "S:getPreferences()", true},
    };
    // Each case adds a new player, P1, P2 and so on, and makes it current. So
    // last(pm:getProfiles()) is that player, unless the case adds P+ after it.
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "P" + std::to_string(++n);
        manager->setCurrentProfile(manager->addProfile(name));
        // When collected is set, a is nil and rawequal is skipped. The mark and the weak-keyed
        // entry can then only be found through b if b is the very value a was.
        const std::string script =
            "local pm, P = ProfilesManager, '" + name + "'\n"
            "local S = Profile('S' .. P, '" + folder.slash() + "' .. P .. '.xml')\n"
            "local function last(list) return list:get(list:size() - 1) end\n"
            "local a = " + c.first + "\n"
            "a.mark = 'set through the first'\n"
            "local keys = setmetatable({}, {__mode = 'k'})\n"
            "keys[a] = 'entry'\n" +
            (c.collected ? "a = nil; collectgarbage(); collectgarbage()\n" : "") +
            "local b = " + c.second + "\n"
            "return tostring(a == nil or rawequal(a, b)) .. ', ' .. tostring(b.mark) .. ', ' .. tostring(keys[b])";
        EXPECT_EQ(run(script), "true, set through the first, entry")
            << c.first << " then " << c.second << (c.collected ? ", collected between" : "");
    }
}

// A player the script made lives as long as its own value or a value of one
// of its parts: its value goes only after theirs, and then the player is
// freed (the sanitizer build finds any of it left). Its parts' values last
// as long as its own, however often they are asked for.
TEST_F(PersistenceLuaTest, AScriptMadePlayerLivesWhileItOrAPartOfItIsHeld) {
    // seen holds weak values, so it loses each entry once that value is collected. The 300 fetches
    // in the loop come before any check, and every later result must be as if they had not
    // happened. Worked stages: with own held, the collected gs keeps its mark. With only prefs
    // held, own survives and gives back the same prefs. With nothing held, all three entries are
    // nil.
    EXPECT_EQ(run("local seen = setmetatable({}, {__mode = 'v'})\n"
                  "local own = Profile('Own', '" + folder.slash() + "own.xml')\n"
                  "for i = 1, 300 do local g, p, f = own:getGameState(), own:getPreferences(), own.gameState end\n"
                  "local gs = own:getGameState()\n"
                  "gs.mark = 'marked'\n"
                  "seen.own, seen.gs, seen.prefs = own, gs, own:getPreferences()\n"
                  "gs = nil; collectgarbage(); collectgarbage()\n"
                  "local whileOwnIsHeld = tostring(seen.gs and seen.gs.mark) .. ' ' .. tostring(seen.prefs ~= nil)\n"
                  "local prefs = own:getPreferences()\n"
                  "own = nil; collectgarbage(); collectgarbage()\n"
                  "local whilePartIsHeld = tostring(seen.own ~= nil) .. ' ' ..\n"
                  "    tostring(seen.own ~= nil and rawequal(seen.own:getPreferences(), prefs))\n"
                  "prefs = nil; collectgarbage(); collectgarbage()\n"
                  "return whileOwnIsHeld .. ' | ' .. whilePartIsHeld .. ' | ' ..\n"
                  "    tostring(seen.own) .. ' ' .. tostring(seen.gs) .. ' ' .. tostring(seen.prefs)"),
              "marked true | true true | nil nil nil");
}
