// Operators a script applies to engine objects: with the object on the left,
// on the right or on both sides, each gives the result its class defines or
// a Lua error that a pcall catches and that names the operator. None ends
// the game.
#include "support/LuaTestSupport.h"

#include "foundation/LuaOperatorGuard.h"
#include "scene/EntityManager.h"

#include <luabind/detail/class_registry.hpp>
#include <luabind/detail/class_rep.hpp>

#include <string>
#include <vector>

using namespace QeltEngine;
using namespace QeltEngine::test;

namespace {

enum class Kind { kObject, kClass, kPlain };

struct Operand {
    const char* name;
    Kind kind;
};

// The operands, made by kOperands under these names in the table O.
const Operand kOperandList[] = {
    {"entity", Kind::kObject},  {"sprite", Kind::kObject},   {"effector", Kind::kObject},
    {"texture", Kind::kObject}, {"notification", Kind::kObject}, {"vector", Kind::kObject},
    {"rect", Kind::kObject},    {"color", Kind::kObject},    {"xml", Kind::kObject},
    {"Entity", Kind::kClass},   {"Vector2f", Kind::kClass},  {"number", Kind::kPlain},
    {"text", Kind::kPlain},     {"table", Kind::kPlain},     {"nothing", Kind::kPlain},
};

const char* const kOperands = R"(
O = {
  entity = CreateEntity(), sprite = CreateSpriteEntity(''), effector = CreateAnimationEffector(),
  texture = createEmptyTexture(Vector2f(4, 4), 'operand'), vector = Vector2f(1, 2),
  rect = Rectanglef(0, 0, 2, 2), color = Colorf(1, 0, 0, 1), xml = XMLElement('e'),
  Entity = Entity, Vector2f = Vector2f, number = 2, text = 'name: ', table = {}, nothing = nil,
}
O.entity:attachTo(getGameRoot())
O.sprite:attachTo(getGameRoot())
O.effector:attachTo(O.entity)
O.notification = O.sprite.onDestroy
local binary = {
  ['+'] = function(a, b) return a + b end, ['-'] = function(a, b) return a - b end,
  ['*'] = function(a, b) return a * b end, ['/'] = function(a, b) return a / b end,
  ['%'] = function(a, b) return a % b end, ['^'] = function(a, b) return a ^ b end,
  ['..'] = function(a, b) return a .. b end, ['<'] = function(a, b) return a < b end,
  ['<='] = function(a, b) return a <= b end, ['=='] = function(a, b) return a == b end,
  ['neg'] = function(a) return -a end, ['#'] = function(a) return #a end,
  ['call'] = function(a) return a() end, ['tostring'] = function(a) return tostring(a) end,
}
local function describe(v)
  if type(v) == 'userdata' then
    local ok, x = pcall(function() return v.x end)
    if ok and type(x) == 'number' then return ('(%g, %g)'):format(v.x, v.y) end
    return 'userdata'
  end
  return type(v) .. ' ' .. tostring(v)
end
function apply(op, a, b)
  local ok, r = pcall(binary[op], O[a], O[b])
  if ok then return 'ok ' .. describe(r) end
  return 'error ' .. tostring(r)
end
)";

const char* metamethod(const std::string& op) {
    static const std::pair<const char*, const char*> kNames[] = {
        {"+", "__add"}, {"-", "__sub"},   {"*", "__mul"}, {"/", "__div"},   {"%", "__mod"},
        {"^", "__pow"}, {"..", "__concat"}, {"<", "__lt"}, {"<=", "__le"}, {"==", "__eq"},
        {"neg", "__unm"}, {"#", "__len"}, {"call", "__call"}, {"tostring", "__tostring"}};
    for (const auto& n : kNames)
        if (op == n.first) return n.second;
    return "";
}

// What the operator gives: the result of a form a class defines, or an
// error. An error names the operator wherever an engine object answers it
// (luabind's refusals and overload lists do); with no object among the
// operands (a class object beside a plain value) Lua itself refuses.
std::string expected(const std::string& op, const Operand& a, const Operand* b) {
    const std::string l = a.name, r = b ? b->name : "";
    if (l == "vector" && (r == "vector" || r == "number")) {
        if (op == "+" && r == "vector") return "ok (2, 4)";
        if (op == "-" && r == "vector") return "ok (0, 0)";
        if (op == "*") return r == "vector" ? "ok (1, 4)" : "ok (2, 4)";
        if (op == "/") return r == "vector" ? "ok (1, 1)" : "ok (0.5, 1)";
    }
    if (op == "neg" && l == "vector") return "ok (-1, -2)";
    if (op == "tostring") return "ok string";
    if (op == "==") {
        if (l == r) return "ok boolean true";
        // Vector2f declares ==: against an object of another class its
        // overloads do not fit.
        const bool bothObjects = a.kind == Kind::kObject && b->kind == Kind::kObject;
        if (bothObjects && (l == "vector") != (r == "vector")) return std::string("error ") + metamethod(op);
        return "ok boolean false";
    }
    const bool object = a.kind == Kind::kObject || (b && b->kind == Kind::kObject);
    return object ? std::string("error ") + metamethod(op) : "error attempt to";
}

bool matches(const std::string& seen, const std::string& wanted) {
    if (wanted == "ok string") return seen.rfind("ok string ", 0) == 0;
    if (wanted.rfind("error ", 0) == 0)
        return seen.rfind("error ", 0) == 0 && seen.find(wanted.substr(6)) != std::string::npos;
    return seen == wanted;
}

class LuaOperators : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaState();
        ASSERT_TRUE(runLua(kOperands));
    }
    void TearDown() override {
        runLua("O = nil; apply = nil; getGameRoot():destroyChilds()");
        EntityManager::getInstance()->update(0.1f);
        runLua("collectgarbage('collect')");
    }

    std::string apply(const std::string& op, const char* a, const char* b) {
        lua_getglobal(L, "apply");
        lua_pushstring(L, op.c_str());
        lua_pushstring(L, a);
        if (b) lua_pushstring(L, b);
        else lua_pushnil(L);
        std::string result = "failed";
        if (lua_pcall(L, 3, 1, 0) == LUA_OK) result = lua_tostring(L, -1);
        lua_pop(L, 1);
        return result;
    }

    lua_State* L = nullptr;
};

} // namespace

TEST_F(LuaOperators, EachGivesItsResultOrANamedError) {
    const char* const binary[] = {"+", "-", "*", "/", "%", "^", "..", "<", "<=", "=="};
    const char* const unary[] = {"neg", "#", "call", "tostring"};
    LogCapture log;
    int cases = 0;
    for (const Operand& a : kOperandList) {
        if (a.kind == Kind::kPlain) continue;
        for (const char* op : binary) {
            for (const Operand& b : kOperandList) {
                // The object on the left, on the right, and on both sides.
                const std::string ab = apply(op, a.name, b.name);
                EXPECT_PRED2(matches, ab, expected(op, a, &b)) << a.name << " " << op << " " << b.name;
                if (b.kind == Kind::kPlain) {
                    const std::string ba = apply(op, b.name, a.name);
                    EXPECT_PRED2(matches, ba, expected(op, b, &a)) << b.name << " " << op << " " << a.name;
                }
                cases += 2;
            }
        }
        for (const char* op : unary) {
            if (a.kind == Kind::kClass && std::string(op) == "call") continue; // a constructor
            EXPECT_PRED2(matches, apply(op, a.name, nullptr), expected(op, a, nullptr)) << op << " " << a.name;
            ++cases;
        }
    }
    EXPECT_GT(cases, 1000);
    // The game goes on: the state still runs scripts, and the refusals wrote
    // no rows of their own.
    EXPECT_TRUE(runLua("assert(O.vector + O.vector == O.vector * 2)"));
    EXPECT_EQ(log.text(), "");
}

// Whatever the class, its objects answer operators through the guarded
// entries: every registered class uses the one instance metatable.
TEST_F(LuaOperators, EveryRegisteredClassSharesTheGuardedEntries) {
    int classes = 0;
    for (const auto& entry : luabind::detail::class_registry::get_registry(L)->get_classes()) {
        if (!entry.second) continue;
        ++classes;
        lua_rawgeti(L, LUA_REGISTRYINDEX, entry.second->metatable_ref());
        for (const char* name : {"__add", "__concat", "__lt", "__le", "__eq", "__call", "__unm", "__len", "__tostring"}) {
            lua_getfield(L, -1, name);
            EXPECT_TRUE(isGuardedLuaOperator(L, -1)) << entry.second->name() << " " << name;
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    EXPECT_GT(classes, 50);
}
