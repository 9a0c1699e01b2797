/*
 * Tests notifications handed to Lua through checked handles: scripts add, remove and fire
 * handlers, the engine fires them, and errors and dead owners are handled at the boundary. Each
 * fixture case publishes five member notifications as globals, and a Lua `record` helper appends
 * each call's arguments, stringified and joined by commas, to a `seen` list. `seen()` reads that
 * list back joined by spaces, so each case compares one string. TearDown empties every
 * notification, and the last test checks what happens when the script state is destroyed while
 * notifications still live.
 */
#include "support/LuaTestSupport.h"

#include "foundation/NotificationBinding.h"
#include "script/ScriptShutdown.h"

#include <luabind/luabind.hpp>

#include <string>

using namespace QeltEngine;
using namespace QeltEngine::test;

namespace {

// Hands a notification to scripts the way owners' getters do: a checked handle.
template <class Sig>
void publish(const char* name, Notification<Sig>& notification) {
    // The global holds a handle wrapping the notification's address, not the notification, so the
    // test's object must outlive every script use or be refused as in
    // KeptNotificationOfADeadOwnerIsRefused.
    luabind::globals(luaState())[name] = NotificationHandle<Sig>(&notification);
}

class NotificationLua : public ::testing::Test {
protected:
    void SetUp() override {
        publish("boolNote", m_bool);
        publish("voidNote", m_void);
        publish("stringNote", m_string);
        publish("pairNote", m_pair);
        publish("flagTextNote", m_flagText);
        // record('A', false) stores "A,false"; seenText then joins all entries with single spaces.
        ASSERT_TRUE(runLua("seen = {}\n"
                           "function record(...) local t = {} for i, v in ipairs({...}) do\n"
                           "  t[i] = tostring(v) end seen[#seen + 1] = table.concat(t, ',') end\n"
                           "function seenText() return table.concat(seen, ' ') end"));
    }
    // Drops the handlers each case's scripts added, so the members do not leave Lua functions
    // connected when the fixture is destroyed.
    void TearDown() override {
        m_bool.removeAll();
        m_void.removeAll();
        m_string.removeAll();
        m_pair.removeAll();
        m_flagText.removeAll();
    }
    std::string seen() {
        return luabind::call_function<std::string>(luaState(), "seenText");
    }

    Notification<void(bool)> m_bool;
    Notification<void()> m_void;
    Notification<void(const std::string&)> m_string;
    Notification<void(int, int)> m_pair;
    Notification<void(bool, const std::string&)> m_flagText;
};

} // namespace

TEST_F(NotificationLua, AddRemoveAndFireFromAScript) {
    LogCapture log;
    ASSERT_TRUE(runLua(
        "local n = boolNote\n"
        "local a = function(b) record('A', b) end\n"
        "local c = n:add(a)\n"
        "n:add(function() record('B') end)\n"
        "n:add(a)\n"                       // the same function twice: called twice
        "n:notify(false)\n"
        "c:remove()\n"
        "c:remove()\n"                     // removing twice does nothing
        "n:notify(true)\n"
        "n:removeAll()\n"
        "n:notify(true)\n"
        "record(tostring(voidNote.notify))\n"));
    // Traced: first notify runs a, B, a ("A,false B A,false"); removing c drops only the first a,
    // so the second runs B then a ("B A,true"); after removeAll nothing runs; `voidNote.notify`
    // read as a field prints nil.
    EXPECT_EQ("A,false B A,false B A,true nil", seen());
    EXPECT_FALSE(m_bool.hasSignal());
    EXPECT_EQ(0, log.count("Lua error"));
}

TEST_F(NotificationLua, RemovedHandlerFreesTheSignalAtTheNextNotify) {
    ASSERT_TRUE(runLua("local c = boolNote:add(record)\n"
                       "c:remove()\n"));
    // Removing the last handler does not release the signal at once; it is still held until the
    // next notify.
    EXPECT_TRUE(m_bool.hasSignal());
    m_bool.notify(true);
    EXPECT_FALSE(m_bool.hasSignal());
    ASSERT_TRUE(runLua("boolNote:add(record)"));
    m_bool.notify(true);
    EXPECT_EQ("true", seen());
}

TEST_F(NotificationLua, ArgumentsArriveAsLuaValues) {
    ASSERT_TRUE(runLua("stringNote:add(record)\n"
                       "pairNote:add(function(a, b) record(a + b, type(a)) end)\n"
                       "flagTextNote:add(record)\n"
                       "stringNote:notify('from lua')\n"));
    m_string.notify(std::string("from engine"));
    // 2 and 40 arrive as Lua numbers, so the handler records "42,number".
    m_pair.notify(2, 40);
    m_flagText.notify(true, std::string("done"));
    EXPECT_EQ("from lua from engine 42,number true,done", seen());
}

TEST_F(NotificationLua, DroppedConnectionKeepsItsHandler) {
    ASSERT_TRUE(runLua("do local c = voidNote:add(function() record('kept') end) end\n"
                       "collectgarbage('collect')\n"));
    m_void.notify();
    EXPECT_EQ("kept", seen());
}

TEST_F(NotificationLua, ErrorInAHandlerStopsTheEmissionAndReachesTheScript) {
    LogCapture log;
    ASSERT_TRUE(runLua(
        "boolNote:add(function() record('first') end)\n"
        "boolNote:add(function() error('boom') end)\n"
        "boolNote:add(function() record('never') end)\n"
        "local ok, message = pcall(function() boolNote:notify(true) end)\n"
        "record(ok, message)\n"));
    // The third handler never runs; pcall gets the message with the chunk name and line of the
    // error call.
    EXPECT_EQ("first false,[string \"test\"]:2: boom", seen());
    EXPECT_EQ(1, log.count("Lua error:"));
    EXPECT_EQ(1, log.count("boom<br />"));
    EXPECT_EQ(1, log.count("stack traceback:"));
}

TEST_F(NotificationLua, ErrorInAHandlerLeavesTheEngineAsLuabindError) {
    LogCapture log;
    ASSERT_TRUE(runLua("boolNote:add(function() error('engine side') end)\n"
                       "boolNote:add(function() record('never') end)\n"));
    lua_State* L = luaState();
    const int top = lua_gettop(L);
    EXPECT_THROW(m_bool.notify(true), luabind::error);
    // The throw leaves exactly one value, the error, on the Lua stack; the caller must pop it,
    // hence the settop below.
    ASSERT_EQ(top + 1, lua_gettop(L)); // the error value, for the caller
    lua_settop(L, top);
    EXPECT_EQ("", seen());
    EXPECT_EQ(1, log.count("Lua error:"));
    // The emission is over: the signal can be used and released again.
    m_bool.removeAll();
    EXPECT_FALSE(m_bool.hasSignal());
}

TEST_F(NotificationLua, ErrorThroughAScriptCalledByTheEngineIsReportedTwice) {
    LogCapture log;
    ASSERT_TRUE(runLua("boolNote:add(function() error('nested') end)\n"
                       "function fireIt() boolNote:notify(true) end\n"));
    lua_State* L = luaState();
    const int top = lua_gettop(L);
    EXPECT_THROW(luabind::call_function<void>(L, "fireIt"), luabind::error);
    lua_settop(L, top);
    // Once by the handler's own report and once by the engine's call of fireIt, which the error
    // passes through.
    EXPECT_EQ(2, log.count("Lua error:"));
}

// A handler that cannot be called is refused at add, where the mistake is,
// not when the notification fires; tables and userdata with __call are fine.
TEST_F(NotificationLua, ValueThatCannotBeCalledIsRefusedAtAdd) {
    ASSERT_TRUE(runLua(
        "for _, v in ipairs({'nil', '42', '\\'text\\'', '{}', 'true'}) do\n"
        "  local value = assert(loadstring('return ' .. v))()\n"
        "  local ok, message = pcall(function() boolNote:add(value) end)\n"
        "  record(ok, message:match('expects a function, got %w+'))\n"
        "end\n"
        "boolNote:add(setmetatable({}, {__call = function(self, b) record('table', b) end}))\n"
        "boolNote:notify(true)\n"));
    // Each refused value leaves no handler behind, so only the callable table is counted.
    EXPECT_EQ("false,expects a function, got nil false,expects a function, got number "
              "false,expects a function, got string false,expects a function, got table "
              "false,expects a function, got boolean table,true",
              seen());
    EXPECT_EQ(1u, m_bool.handlerCount());
}

// A script keeps a notification whose owner then dies: every use from Lua is
// refused with a Lua error, and nothing reads the freed notification (the
// sanitizer build would report it).
TEST_F(NotificationLua, KeptNotificationOfADeadOwnerIsRefused) {
    LogCapture log;
    auto owned = std::make_unique<Notification<void(bool)>>();
    publish("kept", *owned);
    ASSERT_TRUE(runLua("keptConnection = kept:add(function() record('never') end)"));
    // Frees the notification while the script still holds both its handle and a connection to it.
    owned.reset();
    ASSERT_TRUE(runLua(
        "for _, use in ipairs({'add', 'notify', 'removeAll'}) do\n"
        "  local ok, message = pcall(function()\n"
        "    if use == 'add' then kept:add(record)\n"
        "    elseif use == 'notify' then kept:notify(true)\n"
        "    else kept:removeAll() end\n"
        "  end)\n"
        "  record(use, ok, message:match('No matching overload') ~= nil)\n"
        "end\n"
        "keptConnection:remove()\n"
        "record('removed')\n"));
    // add, notify and removeAll each fail overload matching on the dead handle, and each logs one
    // access to a deleted object, while removing the kept connection succeeds.
    EXPECT_EQ("add,false,true notify,false,true removeAll,false,true removed", seen());
    EXPECT_EQ(3, log.count("Accessing deleted object with ID"));
}

TEST_F(NotificationLua, RemoveAllInsideAHandlerStopsTheRestSafely) {
    ASSERT_TRUE(runLua("boolNote:add(function() record('clearing') boolNote:removeAll() end)\n"
                       "boolNote:add(function() record('never') end)\n"
                       "boolNote:notify(true)\n"));
    // The second handler was still registered when the emission began, yet it does not run.
    EXPECT_EQ("clearing", seen());
    EXPECT_FALSE(m_bool.hasSignal());
}

// Notifications that outlive the Lua state: registered ones are cleared
// before the state closes; any other handler left behind never touches the
// closed state (the sanitizer build checks the second half).
TEST(NotificationLuaShutdown, HandlersDoNotOutliveTheLuaState) {
    auto longLived = std::make_unique<Notification<void(bool)>>();
    auto forgotten = std::make_unique<Notification<void(bool)>>();
    // Registers the notification to be emptied when the script state shuts down.
    clearOnScriptShutdown(*longLived);
    publish("longLived", *longLived);
    publish("forgotten", *forgotten);
    ASSERT_TRUE(runLua("longLived:add(function() end)\n"
                       "forgotten:add(function() end)\n"));
    ASSERT_EQ(1u, longLived->handlerCount());

    ScriptManager::destroyInstance();
    EXPECT_EQ(0u, longLived->handlerCount());
    // The handler left on this unregistered notification must not call into the destroyed state.
    EXPECT_NO_THROW(forgotten->notify(true)); // the state is gone: nothing runs
    forgotten.reset();
    // Unregisters the notification before it is freed, so no later shutdown reaches the freed
    // object.
    forgetOnScriptShutdown(*longLived);
    longLived.reset();
}
