#include "support/LuaTestSupport.h"

#include "foundation/LuaCheckedPtr.h"
#include "foundation/RefCounted.h"
#include "foundation/LuaCheckedPtrBinding.h"
#include "foundation/LuaOperatorGuard.h"
#include "script/ScriptFinalizers.h"

#include <luabind/luabind.hpp>

#include <memory>
#include <string>
#include <vector>

using namespace QeltEngine;
using namespace QeltEngine::test;

namespace {

int g_engineCalls = 0;

class Thing;
// Called from Thing's constructor, when set: the object is a Thing then,
// whatever it is being made as.
void (*g_onConstruct)(Thing*) = nullptr;

class Thing : public RefCounted {
public:
    explicit Thing(int value) : m_value(value) {
        if (g_onConstruct) g_onConstruct(this);
    }
    int value() const { ++g_engineCalls; return m_value; }

private:
    int m_value;
};

class BigThing : public Thing {
public:
    BigThing() : Thing(100) {}
    int extra() const { ++g_engineCalls; return 7; }
};

// What the engine side hands to scripts.
Thing* g_current = nullptr;
LuaCheckedPtr<Thing> getThing() { return LuaCheckedPtr<Thing>(g_current); }
int readValue(Thing* thing) { return thing ? thing->value() : -1; }

LuaCheckedPtr<Thing> g_kept;
LuaCheckedPtr<Thing> getKept() { return g_kept; }

// Of a type with no class of its own: its value takes the class of the
// handle it first arrives as.
class UnlistedBigThing : public BigThing {};

BigThing* g_big = nullptr;
LuaCheckedPtr<BigThing> getBig() { return LuaCheckedPtr<BigThing>(g_big); }
int readExtra(BigThing& big) { return big.extra(); }

class CheckedHandles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        using namespace luabind;
        // Registered once per Lua state.
        lua_State* L = luaState();
        lua_getglobal(L, "TestThing");
        const bool registered = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (registered) return;
        module(L)[
            class_<Thing, LuaCheckedPtr<Thing>>("TestThing").def("value", &Thing::value),
            class_<BigThing, bases<Thing>, LuaCheckedPtr<BigThing>>("TestBigThing")
                .def("extra", &BigThing::extra),
            def("getThing", &getThing),
            def("getKept", &getKept),
            def("getBig", &getBig),
            def("readExtra", &readExtra),
            def("readValue", &readValue)
        ];
    }
    void TearDown() override {
        runLua("held = nil; collectgarbage('collect')");
        g_kept.reset();
        g_current = nullptr;
        g_big = nullptr;
        g_onConstruct = nullptr;
    }
    static std::string text(const char* global) { return luaGlobalText(global); }
};

} // namespace

TEST_F(CheckedHandles, NullObjectIsNilAndObjectsArriveAsTheirOwnClass) {
    g_current = nullptr;
    ASSERT_TRUE(runLua("result = type(getThing())"));
    EXPECT_EQ("nil", text("result"));

    BigThing big;
    g_current = &big;
    ASSERT_TRUE(runLua("local t = getThing()\n"
                       "result = t:extra() + t:value() + readValue(t)"));
    EXPECT_EQ("207", text("result"));
}

TEST_F(CheckedHandles, DestroyedObjectIsRefusedAndNeverEntered) {
    Thing* thing = new Thing(5);
    thing->retain();
    g_current = thing;
    ASSERT_TRUE(runLua("held = getThing()\n"
                       "before = held:value()"));
    EXPECT_EQ("5", text("before"));
    const int id = static_cast<int>(thing->getObjectId());
    thing->getLuaCheckData()->deletionCause = "removed by the test";
    thing->release();
    g_current = nullptr;

    LogCapture log;
    const int calls = g_engineCalls;
    ASSERT_TRUE(runLua("local ok, message = pcall(function() return held:value() end)\n"
                       "method = tostring(ok) .. ' ' .. tostring(message)\n"
                       "argument = tostring(pcall(readValue, held))\n"));
    EXPECT_EQ(calls, g_engineCalls);
    EXPECT_EQ(0u, text("method").find("false ")) << text("method");
    EXPECT_NE(std::string::npos, text("method").find("No matching overload")) << text("method");
    EXPECT_EQ("false", text("argument"));
    const std::string row = "Accessing deleted object with ID " + std::to_string(id) +
                            "\nDeletion cause: removed by the test";
    const std::string logged = log.text();
    EXPECT_EQ(1, countIn(logged, row)) << logged;
    EXPECT_GE(countIn(logged, "Accessing deleted object with ID " + std::to_string(id) + " (deletion cause above)."), 1)
        << logged;
}

TEST_F(CheckedHandles, PushingADeadHandleGivesNilAndOneErrorRow) {
    Thing* thing = new Thing(1);
    g_kept = LuaCheckedPtr<Thing>(thing);
    delete thing;

    LogCapture log;
    ASSERT_TRUE(runLua("result = type(getKept())"));
    EXPECT_EQ("nil", text("result"));
    EXPECT_EQ(1, log.count("Accessing deleted object with ID"));
}

TEST_F(CheckedHandles, ObjectNoLongerMatchingItsRecordIsRefused) {
    Thing thing(3);
    g_kept = LuaCheckedPtr<Thing>(&thing);
    const uint32_t realId = g_kept.record()->watchedId;
    g_kept.record()->watchedId = realId + 1000; // as if the memory held another object

    LogCapture log;
    ASSERT_TRUE(runLua("result = type(getKept())"));
    EXPECT_EQ("nil", text("result"));
    EXPECT_EQ(1, log.count("Invalid object access - ID [" + std::to_string(realId + 1000) + "]."));
    g_kept.record()->watchedId = realId;
    g_kept.reset();
}

// The object's Lua value is one of its handles (one object, one value). A
// reference-counted object's value (this one's) is kept only while the
// script holds it, so its record goes back to the engine's own handles once
// the script drops it; an entity's is anchored while the entity lives
// (SceneScript.AnEntityIsOneLuaValueWhereverItComesFrom).
TEST_F(CheckedHandles, RecordsAreSharedAndRenewedOnceAllHandlesAreGone) {
    Thing thing(4);
    {
        LuaCheckedPtr<Thing> a(&thing);
        LuaCheckedPtr<Thing> b(&thing);
        LuaCheckData* first = thing.getLuaCheckData();
        ASSERT_NE(nullptr, first);
        EXPECT_EQ(first, a.record());
        EXPECT_EQ(first, b.record());
        EXPECT_EQ(2, first->getRefCount());
        first->deletionCause = "stale";
    }
    EXPECT_EQ(nullptr, thing.getLuaCheckData());

    LuaCheckedPtr<Thing> fresh(&thing);
    EXPECT_TRUE(fresh.record()->deletionCause.empty());
    EXPECT_EQ(&thing, fresh.get());

    g_current = &thing;
    ASSERT_TRUE(runLua("held = getThing(); held2 = getThing(); same = rawequal(held, held2)"));
    EXPECT_EQ("true", text("same"));
    EXPECT_EQ(2, fresh.record()->getRefCount()); // `fresh` and the one value
    ASSERT_TRUE(runLua("held = nil; held2 = nil; collectgarbage('collect')"));
    EXPECT_EQ(1, fresh.record()->getRefCount());
}

// Handles of another static class, or made while the object was still being
// constructed (a value of its base class then), meet the one value: pushed
// as its base or as itself, the object is the value of its own class, which
// every conversion takes; the construction's value is another value of the
// same object, equal to it.
TEST_F(CheckedHandles, OneValueWhateverTheHandlesClass) {
    g_onConstruct = [](Thing* thing) {
        g_current = thing;
        runLua("early = getThing(); earlyBig = early.extra ~= nil");
    };
    BigThing big;
    g_onConstruct = nullptr;
    g_big = &big;
    ASSERT_TRUE(runLua(R"(
        local asBase, asItself = getThing(), getBig()
        out = table.concat({tostring(earlyBig), tostring(asBase.extra ~= nil), tostring(rawequal(asBase, asItself)),
            tostring(rawequal(early, asBase)), tostring(early == asBase), tostring(rawequal(getThing(), asBase)),
            readExtra(asBase) + readValue(asItself) + asBase:extra()}, " ")
        early = nil
    )"));
    EXPECT_EQ("false true true false true true 114", text("out"));
}

// An object of a type with no class of its own, first handed over as a
// derived class (the cursor as its own handle type) and later as that
// class's base (an entity's list handing over its children), is that first
// value still, with the derived class's methods.
TEST_F(CheckedHandles, ATypeWithoutAClassKeepsItsFirstValueAsItsBase) {
    UnlistedBigThing unlisted;
    g_big = &unlisted;
    g_current = &unlisted;
    ASSERT_TRUE(runLua("held = getBig()\n"
                       "local asBase = getThing()\n"
                       "out = tostring(rawequal(held, asBase)) .. ' ' .. tostring(asBase.extra ~= nil)"));
    EXPECT_EQ("true true", text("out"));
}

TEST_F(CheckedHandles, HandlesDoNotKeepObjectsAlive) {
    RefPtr<Thing> owner(new Thing(9));
    g_current = owner.get();
    ASSERT_TRUE(runLua("held = getThing()"));
    g_current = nullptr;
    owner.reset(); // the engine's last reference: the object goes

    LogCapture log;
    ASSERT_TRUE(runLua("result = tostring(pcall(function() return held:value() end))"));
    EXPECT_EQ("false", text("result"));
    EXPECT_GE(log.count("Accessing deleted object"), 1);
}

namespace {
Thing* g_atClose[3] = {};
LuaCheckedPtr<Thing> thingAt(int i) { return LuaCheckedPtr<Thing>(i >= 1 && i <= 3 ? g_atClose[i - 1] : nullptr); }

// Objects that scripts see once each and that then go (their values, no
// longer anchored, become garbage), with a handle of each kept here to see
// whether a Lua value still holds its record.
std::vector<std::unique_ptr<Thing>> g_passing;
std::vector<LuaCheckedPtr<Thing>> g_passed;
LuaCheckedPtr<Thing> passing() {
    g_passing.push_back(std::make_unique<Thing>(0));
    g_passed.emplace_back(g_passing.back().get());
    return g_passed.back();
}
// The passing objects go, and the state lets their values' anchors go.
void letPass(lua_State* L) {
    g_passing.clear();
    LuaCheckedHolderAccess::letGoneAnchorsGo(L);
}
// How many passed objects' records a Lua value still holds.
int passedHeld() {
    int held = 0;
    for (const LuaCheckedPtr<Thing>& p : g_passed) held += p.record()->getRefCount() > 1 ? 1 : 0;
    return held;
}

// A state as the engine opens it, with thingAt(i) handing out the objects of
// the test; closed with the engine's own close.
class CheckedHandlesAtClose : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) g_atClose[i] = &things[i];
        L = luaL_newstate();
        luaL_openlibs(L);
        luabind::open(L);
        guardLuaOperators(L);
        ScriptFinalizers::guardScriptFunctions(L);
        luabind::module(L)[
            luabind::class_<Thing, LuaCheckedPtr<Thing>>("AtCloseThing").def("value", &Thing::value),
            luabind::def("thingAt", &thingAt),
            luabind::def("passing", &passing),
            luabind::def("letPass", &letPass)
        ];
        ScriptFinalizers::guardHandleClasses(L);
    }
    void TearDown() override {
        if (L) ScriptFinalizers::closeState(L);
        for (Thing*& thing : g_atClose) thing = nullptr;
        g_passing.clear();
        g_passed.clear();
    }
    void close() {
        ScriptFinalizers::closeState(L);
        L = nullptr;
    }
    bool recorded(int i) const { return things[i - 1].getLuaCheckData() != nullptr; }

    Thing things[3] = {Thing(1), Thing(2), Thing(3)};
    lua_State* L = nullptr;
};
} // namespace

// Lua frees what a finalizer makes as the state closes without finalizing it:
// the handles made then still let their objects' records go, as do the ones
// made before, which Lua finalizes.
TEST_F(CheckedHandlesAtClose, HandlesMadeByTheLastFinalizersLetTheirRecordsGo) {
    ASSERT_EQ(LUA_OK, luaL_dostring(L, R"(
        early = thingAt(1)
        saver = setmetatable({}, {__gc = function()
            kept = thingAt(2)
            closingValue = thingAt(3):value() + early:value()
        end})
    )"));
    ASSERT_TRUE(recorded(1));
    ASSERT_FALSE(recorded(2));
    g_engineCalls = 0;
    LogCapture log;
    close();
    EXPECT_EQ(2, g_engineCalls); // the finalizer ran, and reached its handles
    EXPECT_FALSE(recorded(1));
    EXPECT_FALSE(recorded(2));
    EXPECT_FALSE(recorded(3));
    EXPECT_EQ(0, log.count("Handles whose finalizer Lua could not call"));
}

// A collection on a full C stack cannot call a finalizer, and Lua never calls
// it again ("error in __gc metamethod (C stack overflow)"): the handle keeps
// its object's record until the state closes, and goes then. (A living
// object's value is anchored, never garbage: the values here are of objects
// gone each time.)
TEST_F(CheckedHandlesAtClose, AHandleWhoseFinalizerLuaCouldNotCallGoesAsTheStateCloses) {
    ASSERT_EQ(LUA_OK, luaL_dostring(L, R"lua(
        lost = 0
        local function dive(n)
            if n > 0 then
                pcall(dive, n - 1)
                return
            end
            local ok, err = pcall(collectgarbage)
            if not ok and tostring(err):find("error in __gc metamethod (C stack overflow)", 1, true) then
                lost = lost + 1
            end
        end
        for depth = 150, 220 do
            passing()
            letPass()
            dive(depth)
        end
        collectgarbage()
    )lua"));
    lua_getglobal(L, "lost");
    EXPECT_EQ(1, lua_tointeger(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(1, passedHeld());
    LogCapture log;
    close();
    EXPECT_EQ(0, passedHeld());
    EXPECT_EQ(1, log.count("Handles whose finalizer Lua could not call"));
}

namespace {
// A passing object, after making a large Lua value (a step of the collector
// may come before it; the step owed for it comes with the next value made,
// the handle of the result, new each time).
LuaCheckedPtr<Thing> thingAfterAValue(lua_State* L, int) {
    lua_newuserdata(L, 256 * 1024);
    lua_pop(L, 1);
    return passing();
}

class CheckedHandlesCollecting : public CheckedHandlesAtClose {
protected:
    void SetUp() override {
        CheckedHandlesAtClose::SetUp();
        luabind::module(L)[luabind::def("thingAfterAValue", &thingAfterAValue)];
    }
    // Calls the global `name` with the integer `arg` from C, as the engine
    // does: whatever a step of the collector raises stops here.
    int call(const char* name, int arg) {
        lua_getglobal(L, name);
        lua_pushinteger(L, arg);
        const int status = lua_pcall(L, 1, 0, 0);
        if (status != LUA_OK) lua_pop(L, 1);
        return status;
    }
};
} // namespace

// A step of the collector taken while a call pushes its handle may raise a
// finalizer's error (here finalizers written into their metatables after
// setmetatable, which Lua calls unguarded; Lua raises such an error from
// whatever call the step interrupted): the call fails with that error, and
// the handle it was pushing lets its object's record go all the same.
TEST_F(CheckedHandlesCollecting, AFinalizerErrorRaisedWhileAHandleIsPushedLeaksNothing) {
    ASSERT_EQ(LUA_OK, luaL_dostring(L, R"lua(
        collectgarbage("stop")
        for i = 1, 200 do
            local mt = {__gc = true}
            setmetatable({}, mt)
            mt.__gc = function() error("late finalizer " .. i, 0) end
        end
        collectgarbage("restart")
    )lua"));
    int raised = 0;
    for (int i = 0; i < 400; ++i)
        if (call("thingAfterAValue", 1) != LUA_OK) ++raised;
    EXPECT_GT(raised, 0);
    // The finalizers left, then every handle.
    letPass(L);
    while (luaL_dostring(L, "collectgarbage()") != LUA_OK) lua_pop(L, 1);
    ASSERT_EQ(LUA_OK, luaL_dostring(L, "collectgarbage()"));
    EXPECT_EQ(400u, g_passed.size());
    EXPECT_EQ(0, passedHeld());
}
