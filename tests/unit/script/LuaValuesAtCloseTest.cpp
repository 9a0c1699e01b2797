#include "support/LuaTestSupport.h"

#include "foundation/LuaCheckedPtrBinding.h"
#include "foundation/LuaOperatorGuard.h"
#include "foundation/Notification.h"
#include "foundation/NotificationBinding.h"
#include "script/ScriptFinalizers.h"

#include <luabind/adopt_policy.hpp>
#include <luabind/luabind.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define QELT_LEAK_CHECKER 1
#endif
#ifdef QELT_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

using namespace QeltEngine;
using namespace QeltEngine::test;

// Lua frees what a finalizer makes while the state closes without finalizing
// it, and never calls again a finalizer it could not call: every value the
// engine handed to Lua (a copy, an object a script constructed, one Lua owns
// outright, a pointer to an object that lives elsewhere, a notification's
// connection) is let go all the same once the state has closed. Tally counts
// its live objects; the holders of the pointers and the connections are
// memory the sanitizer tree's leak check counts.

namespace {

class Tally {
public:
    Tally() { ++s_live; }
    Tally(const Tally&) { ++s_live; }
    Tally& operator=(const Tally&) = default;
    ~Tally() { --s_live; }
    int one() const { return 1; }

    static int s_live;
};
int Tally::s_live = 0;

Tally g_engineTally;
Notification<void()> g_note;

Tally tallyCopy() { return g_engineTally; }
const Tally& tallyReference() { return g_engineTally; }
Tally* tallyPointer() { return &g_engineTally; }
Tally* ownedTally() { return new Tally(); }
Connection connect() { return g_note.connect([] {}); }

// How many leaks the sanitizer tree's leak check finds now (0 elsewhere).
int leaksFound() {
#ifdef QELT_LEAK_CHECKER
    return __lsan_do_recoverable_leak_check();
#else
    return 0;
#endif
}

// lose(make): how many values made by `make` lost their finalizer, each made
// just before a collection on a full C stack ("error in __gc metamethod (C
// stack overflow)"), which Lua never calls again.
const char* const kLoseFinalizers = R"lua(
    local function dive(n)
        if n > 0 then
            local ok, err = pcall(dive, n - 1)
            return ok and err
        end
        local ok, err = pcall(collectgarbage)
        return not ok and tostring(err):find("error in __gc metamethod (C stack overflow)", 1, true) ~= nil
    end
    function lose(make)
        collectgarbage()
        local lost = 0
        for depth = 150, 220 do
            make()
            if dive(depth) then lost = lost + 1 end
        end
        collectgarbage()
        return lost
    end
)lua";

// A state as the engine opens it, closed with the engine's own close.
class ValuesAtClose : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
        luabind::open(L);
        guardLuaOperators(L);
        ScriptFinalizers::guardScriptFunctions(L);
        luabind::module(L)[
            luabind::class_<Tally>("Tally").def(luabind::constructor<>()).def("one", &Tally::one),
            luabind::class_<Connection>("Connection").def("remove", &Connection::remove),
            luabind::def("tallyCopy", &tallyCopy),
            luabind::def("tallyReference", &tallyReference),
            luabind::def("tallyPointer", &tallyPointer),
            luabind::def("ownedTally", &ownedTally, luabind::adopt(luabind::result)),
            luabind::def("connect", &connect)
        ];
        ScriptFinalizers::guardHandleClasses(L);
        m_live = Tally::s_live;
    }
    void TearDown() override {
        if (L) ScriptFinalizers::closeState(L);
        g_note.removeAll();
    }
    void close() {
        ScriptFinalizers::closeState(L);
        L = nullptr;
    }
    int talliesMade() const { return Tally::s_live - m_live; }

    lua_State* L = nullptr;
    int m_live = 0;
};
} // namespace

// Values made by the last finalizers, kept in globals or dropped, and a
// class a finalizer defines on one of the engine's.
TEST_F(ValuesAtClose, ValuesMadeWhileTheStateClosesAreLetGo) {
    ASSERT_EQ(LUA_OK, luaL_dostring(L, R"(
        saver = setmetatable({}, {__gc = function()
            copy, made, owned = tallyCopy(), Tally(), ownedTally()
            reference, pointer, connection = tallyReference(), tallyPointer(), connect()
            tallyCopy(); Tally(); ownedTally(); tallyReference(); tallyPointer(); connect()
            class 'LateTally' (Tally)
            function LateTally:__init() Tally.__init(self) end
            late = LateTally()
            total = copy:one() + made:one() + owned:one() + reference:one() + pointer:one() + late:one()
        end})
    )"));
    EXPECT_EQ(0, talliesMade());
    close();
    EXPECT_EQ(0, talliesMade());
    EXPECT_EQ(2u, g_note.handlerCount()); // the finalizer ran
}

// A collection on a full C stack cannot call a finalizer, and Lua never calls
// it again ("error in __gc metamethod (C stack overflow)"): the value, freed
// by a later collection, lets go what it holds as the state closes.
TEST_F(ValuesAtClose, AValueWhoseFinalizerLuaCouldNotCallIsLetGoAsTheStateCloses) {
    ASSERT_EQ(LUA_OK, luaL_dostring(L, (std::string(kLoseFinalizers) + R"lua(
        lost = table.concat({lose(tallyCopy), lose(Tally), lose(ownedTally), lose(tallyReference),
                             lose(tallyPointer), lose(connect)}, " ")
    )lua").c_str()));
    lua_getglobal(L, "lost");
    EXPECT_STREQ("1 1 1 1 1 1", lua_tostring(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(3, talliesMade());
    LogCapture log;
    close();
    EXPECT_EQ(0, talliesMade());
    EXPECT_EQ(1, log.count("Values whose finalizer Lua could not call, let go as the scripts closed: 6."));
}

// The engine's own values, in the engine's own state, closed as the game
// closes it: each made both by a finalizer that runs while the state closes
// and by a value whose finalizer Lua could not call. In a process of its own
// (a child, started afresh), which the sanitizer tree's leak check then
// searches for what the closed state left behind: a connection from a
// notification's `add`, a copied vector, a part of a profile (one value,
// through a reference), an element a script makes and a shared attribute.
TEST(EngineValuesAtClose, WhatTheEnginesValuesHeldIsLetGoHoweverTheStateCloses) {
    struct Case {
        const char* what;
        const char* make;
    };
    static const Case cases[] = {
        {"a connection", "note:add(function() end)"},
        {"a vector", "Vector2f(3, 4):normalized()"},
        {"a part of a profile", "Profile('late', ''):getGameState()"},
        {"an element", "XMLElement('late')"},
        {"a shared attribute", "element:GetAttribute('a')"},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                Notification<void()> note;
                luabind::globals(luaState())["note"] = NotificationHandle<void()>(&note);
                const bool ran = runLua(std::string(kLoseFinalizers) +
                                        "element = XMLElement('e'); element:AddAttribute('a', 'b')\n"
                                        "local function make() return " + c.make + " end\n"
                                        "keeper = setmetatable({}, {__gc = function() late = make() end})\n"
                                        "lost = lose(make)\n");
                const std::string lost = luaGlobalText("lost");
                LogCapture log;
                ScriptManager::destroyInstance();
                const bool letGo =
                    log.count("Values whose finalizer Lua could not call, let go as the scripts closed: ") == 1;
                const int leaks = leaksFound();
                std::fprintf(stderr, "ran %d, lost %s, let go %d, leaks %d\n", ran, lost.c_str(), letGo, leaks);
                std::fflush(stderr);
                std::_Exit(ran && lost == "1" && letGo && leaks == 0 ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}
