// The fast entries of hot entity methods against luabind's own function
// behind them: every call gives the same results, errors, object state and
// log rows both ways, and every class that inherits a method gets its entry.
#include "support/LuaTestSupport.h"

#include "foundation/LuaFastMethod.h"
#include "scene/EntityManager.h"

#include <luabind/detail/class_registry.hpp>
#include <luabind/detail/class_rep.hpp>

#include <regex>
#include <string>
#include <vector>

using namespace QeltEngine;
using namespace QeltEngine::test;

namespace {

// The twenty RenderedObject methods with fast entries; the first test checks them on every class
// derived from RenderedObject and on four named classes, and SetUp exposes luabind's function for
// each.
const char* const kRenderedObjectMethods[] = {
    "setXY", "setX", "setY", "getX", "getY", "setScrXY", "setScrX", "setScrY", "getScrX", "getScrY",
    "setRotationDeg", "setRotationRad", "getRotationDeg", "getRotationRad", "setScale", "setScaleX",
    "setScaleY", "setOpacity", "getOpacity", "setColor"};
// The Entity methods with fast entries, checked the same way against every class derived from
// Entity.
const char* const kEntityMethods[] = {"setVisible", "isVisible"};

// Each case: method, the object it is called on, its arguments ("VEC" and
// "COLOR" stand for a Vector2f and a Colorf; "NIL" for nil).
const char* const kCases = R"(
cases = {
  {'setXY', 'sprite', {3, 4}}, {'setXY', 'sprite', {3.5, -4.25}}, {'setXY', 'text', {1e10, -0.0}},
  {'setXY', 'button', {12, 13}}, {'setXY', 'sprite', {'3', 4}}, {'setXY', 'sprite', {3}},
  {'setXY', 'sprite', {3, 4, 5}}, {'setXY', 'sprite', {}}, {'setXY', 'sprite', {'NIL', 4}},
  {'setXY', 'sprite', {true, 4}}, {'setXY', 'nil', {3, 4}}, {'setXY', 'table', {3, 4}},
  {'setXY', 'entity', {3, 4}}, {'setXY', 'color', {3, 4}}, {'setXY', 'dead', {3, 4}},
  {'setX', 'sprite', {7}}, {'setX', 'sprite', {7.25}}, {'setY', 'text', {8.5}}, {'getX', 'sprite', {}},
  {'getX', 'sprite', {1}}, {'getY', 'dead', {}}, {'getY', 'button', {}},
  {'setScrXY', 'sprite', {5, 6}}, {'setScrX', 'text', {1}}, {'setScrY', 'sprite', {2}},
  {'getScrX', 'sprite', {}}, {'getScrY', 'text', {}}, {'getScrX', 'dead', {}},
  {'setRotationDeg', 'sprite', {90}}, {'setRotationRad', 'sprite', {1.5}},
  {'getRotationDeg', 'sprite', {}}, {'getRotationRad', 'text', {}},
  {'setScale', 'sprite', {2, 3}}, {'setScale', 'sprite', {2}}, {'setScale', 'sprite', {'VEC'}},
  {'setScale', 'sprite', {2, 'x'}}, {'setScale', 'dead', {2, 3}}, {'setScaleX', 'sprite', {2}},
  {'setScaleY', 'text', {0.5}},
  {'setOpacity', 'sprite', {0.5}}, {'setOpacity', 'sprite', {}}, {'getOpacity', 'sprite', {}},
  {'getOpacity', 'dead', {}},
  {'setColor', 'sprite', {1, 0.5, 0.25, 1}}, {'setColor', 'text', {'COLOR'}}, {'setColor', 'sprite', {1, 0.5, 0.25}},
  {'setColor', 'dead', {1, 1, 1, 1}},
  {'setVisible', 'sprite', {false}}, {'setVisible', 'entity', {false}}, {'setVisible', 'button', {false}},
  {'setVisible', 'sprite', {1}}, {'setVisible', 'sprite', {'NIL'}}, {'setVisible', 'dead', {true}},
  {'isVisible', 'entity', {}}, {'isVisible', 'text', {}}, {'isVisible', 'color', {}},
}
dead = {}
for i = 1, 40 do local s = CreateSpriteEntity(''); s:attachTo(getGameRoot()); s:destroy(); dead[i] = s end

local makers = {
  sprite = function() local s = CreateSpriteEntity(''); s:attachTo(getGameRoot()); return s end,
  text = function() local t = CreateTextEntity(); t:attachTo(getGameRoot()); return t end,
  button = function() local b = CreateButtonEntity('', 2); b:attachTo(getGameRoot()); return b end,
  entity = function() local e = CreateEntity(); e:attachTo(getGameRoot()); return e end,
  color = function() return Colorf(1, 1, 1, 1) end,
  table = function() return {} end,
  ['nil'] = function() return nil end,
  dead = function() return table.remove(dead) end,
}
local function argument(a)
  if a == 'VEC' then return Vector2f(2, 3) end
  if a == 'COLOR' then return Colorf(0.5, 0.25, 1, 0.75) end
  if a == 'NIL' then return nil end
  return a
end
local function describe(...)
  local parts = {}
  for i = 1, select('#', ...) do parts[i] = tostring((select(i, ...))) end
  return table.concat(parts, ' ')
end
-- The object's state, read through luabind's own getters.
local function stateOf(o)
  local function read(name) return describe(pcall(luabind[name], o)) end
  local c = describe(pcall(function() local c = o:getColor(); return c.r, c.g, c.b, c.a end))
  return table.concat({read('getX'), read('getY'), read('getScrX'), read('getRotationDeg'),
                       read('getOpacity'), read('isVisible'), c}, ' | ')
end
-- One case, through the fast entry or through luabind's own function.
function runCase(i, fast)
  local case = cases[i]
  local name, args = case[1], case[3]
  local o = makers[case[2]]()
  local values, n = {}, 0
  for k, a in ipairs(args) do values[k] = argument(a); n = k end
  local f = fast and probe[name] or luabind[name]
  local outcome = describe(pcall(f, o, table.unpack(values, 1, n)))
  local state = (case[2] == 'dead' or case[2] == 'nil' or case[2] == 'table') and '' or stateOf(o)
  return outcome .. ' || ' .. state
end
)";

class LuaFastMethods : public ::testing::Test {
protected:
    // Runs before each test. The probe sprite is the object whose entries are read, and the
    // luabind table collects, per method name, a callable that skips the fast path. getColor is
    // exposed too because stateOf in the case script reads the colour through it.
    void SetUp() override {
        L = luaState();
        // In the tree, so the tear-down frees it with the rest.
        ASSERT_TRUE(runLua("probe = CreateSpriteEntity(''); probe:attachTo(getGameRoot()); luabind = {}"));
        for (const char* name : kRenderedObjectMethods) exposeLuabindFunction(name);
        for (const char* name : kEntityMethods) exposeLuabindFunction(name);
        exposeLuabindFunction("getColor");
    }
    // Drops the globals first so Lua holds no more references, destroys the root's children, lets
    // one update pass process the destruction, then collects garbage so their userdata are gone
    // before the next test.
    void TearDown() override {
        runLua("probe = nil; luabind = nil; cases = nil; dead = nil; getGameRoot():destroyChilds()");
        EntityManager::getInstance()->update(0.1f);
        runLua("collectgarbage('collect')");
    }

    // luabind[name]: luabind's own function behind the sprite's entry `name`.
    void exposeLuabindFunction(const char* name) {
        // Stack after these three pushes: luabind table, probe, probe[name]. The setfield and the
        // final pop of two balance them.
        lua_getglobal(L, "luabind");
        lua_getglobal(L, "probe");
        lua_getfield(L, -1, name);
        ASSERT_TRUE(luabind::detail::is_luabind_function(L, -1)) << name;
        // A fast entry keeps luabind's function_object pointer in a userdata as upvalue 1. The new
        // closure over overloads->entry gets the fast entry's two upvalues, so luabind[name] runs
        // the same overload set without the fast path. Any other function is stored as it is.
        if (luafast::isFastEntry(L, -1)) {
            lua_getupvalue(L, -1, 1);
            auto* overloads = *static_cast<luabind::detail::function_object**>(lua_touserdata(L, -1));
            lua_getupvalue(L, -2, 2);
            lua_pushcclosure(L, overloads->entry, 2);
            // Puts the new closure where the fast entry was, leaving luabind, probe, closure for
            // the setfield into the table at -3.
            lua_replace(L, -2);
        }
        lua_setfield(L, -3, name);
        lua_pop(L, 2);
    }

    // The table entry `name` of a registered class, by its Lua name.
    luabind::detail::class_rep* classNamed(const std::string& name) {
        // A linear search of all registered classes that returns the first whose name matches. It
        // returns nullptr when none does, which the callers assert against.
        for (const auto& entry : luabind::detail::class_registry::get_registry(L)->get_classes())
            if (entry.second && name == entry.second->name()) return entry.second;
        return nullptr;
    }
    // True when cls is base or reaches it through any chain of bases, with null bases skipped.
    // Because of the reflexive case, a base class counts as derived from itself.
    static bool derivesFrom(luabind::detail::class_rep* cls, luabind::detail::class_rep* base) {
        if (cls == base) return true;
        for (auto* b : cls->bases())
            if (b && derivesFrom(b, base)) return true;
        return false;
    }

    // The test support's state; the fixture never closes it.
    lua_State* L = nullptr;
};

} // namespace

// For each family, compares every derived class's entry with the base class's. An inherited entry
// (the same Lua value) must be a fast entry, and an overriding one must not.
TEST_F(LuaFastMethods, EveryClassInheritingAMethodHasItsFastEntry) {
    struct Family {
        const char* base;
        std::vector<const char*> methods;
    };
    const Family families[] = {
        {"RenderedObject", std::vector<const char*>(std::begin(kRenderedObjectMethods), std::end(kRenderedObjectMethods))},
        {"Entity", std::vector<const char*>(std::begin(kEntityMethods), std::end(kEntityMethods))}};
    for (const Family& family : families) {
        luabind::detail::class_rep* base = classNamed(family.base);
        ASSERT_NE(nullptr, base);
        // Counts the base itself, since derivesFrom is reflexive, so more than three means at
        // least three subclasses besides it.
        int derived = 0;
        for (const auto& entry : luabind::detail::class_registry::get_registry(L)->get_classes()) {
            luabind::detail::class_rep* cls = entry.second;
            if (!cls || !derivesFrom(cls, base)) continue;
            ++derived;
            for (const char* name : family.methods) {
                // Stack: base table, base[name], class table, class[name], so -3 is the base's
                // entry and the four are popped together.
                base->get_table(L);
                lua_getfield(L, -1, name);
                cls->get_table(L);
                lua_getfield(L, -1, name);
                // A class with its own function of that name keeps it.
                if (lua_rawequal(L, -1, -3)) {
                    EXPECT_TRUE(luafast::isFastEntry(L, -1)) << cls->name() << ":" << name;
                } else {
                    EXPECT_FALSE(luafast::isFastEntry(L, -1)) << cls->name() << ":" << name;
                }
                lua_pop(L, 4);
            }
        }
        EXPECT_GT(derived, 3) << family.base;
    }
    // The classes scripts move most, a control among them, reach every one.
    for (const char* cls : {"SpriteEntity", "TextEntity", "ButtonEntity", "NinePatchSpriteEntity"}) {
        luabind::detail::class_rep* rep = classNamed(cls);
        ASSERT_NE(nullptr, rep) << cls;
        // The class table stays on the stack for all twenty lookups and is popped once after them.
        rep->get_table(L);
        for (const char* name : kRenderedObjectMethods) {
            lua_getfield(L, -1, name);
            EXPECT_TRUE(luafast::isFastEntry(L, -1)) << cls << ":" << name;
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
}

// Runs each case once through the probe's fast entry and once through luabind's function. It
// requires the same pcall outcome, object state and log rows after number masking.
TEST_F(LuaFastMethods, CallsGiveWhatLuabindGives) {
    ASSERT_TRUE(runLua(kCases));
    // The dead ones are deleted now (a new entity's attachment is pending
    // until the first pass).
    EntityManager::getInstance()->update(0.1f);
    EntityManager::getInstance()->update(0.1f);
    lua_getglobal(L, "cases");
    // Raw length of the cases array; the guard below fails the test if the script built fewer than
    // 51 cases.
    const int count = static_cast<int>(lua_rawlen(L, -1));
    lua_pop(L, 1);
    ASSERT_GT(count, 50);
    // Object ids, addresses and the deletion causes' loop counters differ
    // between the two runs of a case; nothing else may.
    const std::regex numbers("(0x)?[0-9a-f]*[0-9][0-9a-f]*");
    // The LogCapture lives for one call, so rows holds only what that run logged. Each run makes
    // its own object, and a dead case takes one of the forty pre-destroyed sprites: 14 of them for
    // the seven dead cases run twice.
    auto run = [&](int i, bool fast, std::string& rows) {
        LogCapture log;
        EXPECT_TRUE(runLua("result = runCase(" + std::to_string(i) + ", " + (fast ? "true" : "false") + ")"));
        rows = std::regex_replace(log.text(), numbers, "#");
        return luaGlobalText("result");
    };
    int succeeded = 0, refused = 0;
    for (int i = 1; i <= count; ++i) {
        std::string fastRows, luabindRows;
        const std::string viaFast = run(i, true, fastRows);
        const std::string viaLuabind = run(i, false, luabindRows);
        // Stack: cases, cases[i], method name, object kind. The name is at -2 and the kind at -1,
        // and all four are popped afterwards.
        lua_getglobal(L, "cases");
        lua_rawgeti(L, -1, i);
        lua_rawgeti(L, -1, 1);
        lua_rawgeti(L, -2, 2);
        const std::string what = std::string(lua_tostring(L, -2)) + " on " + lua_tostring(L, -1) + " (case " +
                                 std::to_string(i) + ")";
        const bool dead = std::string(lua_tostring(L, -1)) == "dead";
        lua_pop(L, 4);
        EXPECT_EQ(viaLuabind, viaFast) << what;
        EXPECT_EQ(luabindRows, fastRows) << what;
        // describe prints pcall's first result, so an outcome beginning with true is a call that
        // did not raise.
        if (viaFast.compare(0, 4, "true") == 0) ++succeeded;
        else ++refused;
        // A destroyed object must be refused by overload resolution and must log its access with
        // the masked id.
        if (dead) {
            EXPECT_NE(std::string::npos, viaFast.find("No matching overload")) << what;
            EXPECT_NE(std::string::npos, fastRows.find("Accessing deleted object with ID #")) << what;
        }
    }
    // Both thresholds make sure the case list exercises successful calls as well as refused ones.
    EXPECT_GT(succeeded, 25);
    EXPECT_GT(refused, 20);
}

// Calls through ordinary method syntax, which reaches the fast entries, and reads back the values
// set. t's y is 9.25 because setY runs after setXY.
TEST_F(LuaFastMethods, GoodCallsReachTheObject) {
    ASSERT_TRUE(runLua(R"(
        local s, t = CreateSpriteEntity(''), CreateTextEntity()
        s:attachTo(getGameRoot()); t:attachTo(getGameRoot())
        s:setXY(3.5, -4); t:setXY(7, 8); t:setY(9.25)
        s:setRotationDeg(90); s:setOpacity(0.5); s:setScale(2, 3); s:setColor(1, 0.5, 0.25, 0.75)
        t:setVisible(false)
        local c, sc = s:getColor(), s:getScale()
        result = table.concat({s:getX(), s:getY(), t:getX(), t:getY(), s:getRotationDeg(), s:getOpacity(),
                               sc.x, sc.y, c.r, c.g, c.b, c.a, tostring(t:isVisible()), tostring(s:isVisible())}, ' ')
    )"));
    EXPECT_EQ("3.5 -4 7 9.25 90 0.5 2 3 1 0.5 0.25 0.75 false true", luaGlobalText("result"));
}
