#include "support/LuaTestSupport.h"

#include "foundation/LuaCheckedPtr.h"
#include "foundation/RefCounted.h"
#include "foundation/LuaCheckedPtrBinding.h"
#include "foundation/LuaOperatorGuard.h"
#include "script/ScriptFinalizers.h"

#include <luabind/luabind.hpp>

#include <string>

using namespace QeltEngine;
using namespace QeltEngine::test;

namespace {

int g_engineCalls = 0;

class Thing : public RefCounted {
public:
    explicit Thing(int value) : m_value(value) {}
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
            def("readValue", &readValue)
        ];
    }
    void TearDown() override {
        runLua("held = nil; collectgarbage('collect')");
        g_kept.reset();
        g_current = nullptr;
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
    EXPECT_GE(log.count(row), 2) << log.text();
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

TEST_F(CheckedHandles, RecordsAreSharedAndRenewedOnceAllHandlesAreGone) {
    Thing thing(4);
    g_current = &thing;
    ASSERT_TRUE(runLua("held = getThing(); held2 = getThing()"));
    LuaCheckData* first = thing.getLuaCheckData();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(2, first->getRefCount());
    first->deletionCause = "stale";

    ASSERT_TRUE(runLua("held = nil; held2 = nil; collectgarbage('collect')"));
    EXPECT_EQ(nullptr, thing.getLuaCheckData());

    LuaCheckedPtr<Thing> fresh(&thing);
    EXPECT_TRUE(fresh.record()->deletionCause.empty());
    EXPECT_EQ(&thing, fresh.get());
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
} // namespace

// Lua frees what a finalizer makes as the state closes without finalizing it:
// the handles made then still let their objects' records go, as do the ones
// made before, which Lua finalizes.
TEST(CheckedHandlesAtClose, HandlesMadeByTheLastFinalizersLetTheirRecordsGo) {
    Thing early(1), kept(2), dropped(3);
    g_atClose[0] = &early;
    g_atClose[1] = &kept;
    g_atClose[2] = &dropped;
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luabind::open(L);
    guardLuaOperators(L);
    ScriptFinalizers::guardScriptFunctions(L);
    luabind::module(L)[
        luabind::class_<Thing, LuaCheckedPtr<Thing>>("AtCloseThing").def("value", &Thing::value),
        luabind::def("thingAt", &thingAt)
    ];
    ScriptFinalizers::guardHandleClasses(L);
    ASSERT_EQ(LUA_OK, luaL_dostring(L, R"(
        early = thingAt(1)
        saver = setmetatable({}, {__gc = function()
            kept = thingAt(2)
            closingValue = thingAt(3):value() + early:value()
        end})
    )"));
    ASSERT_NE(nullptr, early.getLuaCheckData());
    ASSERT_EQ(nullptr, kept.getLuaCheckData());
    g_engineCalls = 0;
    LogCapture log;
    ScriptFinalizers::closeState(L);
    EXPECT_EQ(2, g_engineCalls); // the finalizer ran, and reached its handles
    EXPECT_EQ(nullptr, early.getLuaCheckData());
    EXPECT_EQ(nullptr, kept.getLuaCheckData());
    EXPECT_EQ(nullptr, dropped.getLuaCheckData());
    EXPECT_EQ(0, log.count("Lua closed without finalizing"));
    for (Thing*& thing : g_atClose) thing = nullptr;
}
