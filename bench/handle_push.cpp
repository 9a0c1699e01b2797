// Cost of pushing an engine object's checked handle to Lua, one object one
// value (the value kept for the object and pushed again), beside a fresh
// value made for every push, as the handles were pushed before (luabind's
// make_instance through the engine's protected step), measured in the same
// run on the same objects.
//
// Two rows, each the median of rounds that alternate the two paths:
//   "same object": one living object pushed over and over (a handler's self,
//   a getter called every frame);
//   "new objects": objects each pushed once, then destroyed, their values
//   dropped and collected (an object made, shown to a script and gone).
// A round's time includes the full collection that ends it, so a fresh
// value's finalizer is counted where it runs.
//
// No window is needed:
//   build/bench/handle_push [pushes] [rounds]
#include "foundation/LuaCheckedPtrBinding.h"
#include "foundation/LuaOperatorGuard.h"
#include "foundation/Validated.h"
#include "script/ScriptFinalizers.h"

#include <lua.hpp>
#include <luabind/luabind.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace QeltEngine;

namespace {

// Shaped as an entity: an object with a life of its own (not reference
// counted, so its value is anchored while it lives), with a virtual table.
class Thing : public Validated {
public:
    virtual ~Thing() = default;
    int value() const { return 1; }
};

std::vector<std::unique_ptr<Thing>> g_things;

LuaCheckedPtr<Thing> kept(int i) { return LuaCheckedPtr<Thing>(g_things[static_cast<std::size_t>(i)].get()); }

// The push before: a new value for every push.
int fresh(lua_State* L) {
    const int i = static_cast<int>(lua_tointeger(L, 1));
    lua_settop(L, 0);
    LuaCheckedPtr<Thing> handle(g_things[static_cast<std::size_t>(i)].get());
    if (!handle.get()) return 0;
    makeInstance(L, handle, handle.rawObject());
    return 1;
}

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

void run(lua_State* L, const char* code) {
    if (luaL_dostring(L, code) != LUA_OK) {
        std::fprintf(stderr, "bench: %s\n", lua_tostring(L, -1));
        std::exit(1);
    }
}

void makeThings(int count) {
    g_things.clear();
    for (int i = 0; i < count; ++i) g_things.push_back(std::make_unique<Thing>());
}

// Milliseconds of `code` (a chunk taking the push function and a count) and
// the full collection after it; with `endObjects`, the objects go before
// that collection (and the state lets their values' anchors go).
double timed(lua_State* L, const char* code, const char* push, int count, bool endObjects) {
    lua_pushinteger(L, count);
    lua_setglobal(L, "count");
    lua_getglobal(L, push);
    lua_setglobal(L, "push");
    const double start = nowMs();
    run(L, code);
    if (endObjects) {
        g_things.clear();
        LuaCheckedHolderAccess::letGoneAnchorsGo(L);
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    return nowMs() - start;
}

} // namespace

int main(int argc, char** argv) {
    const int pushes = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;

    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luabind::open(L);
    guardLuaOperators(L);
    ScriptFinalizers::guardScriptFunctions(L);
    luabind::module(L)[luabind::class_<Thing, LuaCheckedPtr<Thing>>("Thing").def("value", &Thing::value),
                       luabind::def("kept", &kept)];
    lua_register(L, "fresh", &fresh);
    ScriptFinalizers::guardHandleClasses(L);

    const char* same = "local push, n = push, count for i = 1, n do local v = push(0) end";
    const char* each = "local push, n = push, count for i = 0, n - 1 do local v = push(i) end";

    std::printf("handle push, %d pushes a round, median of %d rounds (ns a push, round's collection included)\n",
                pushes, rounds);
    std::printf("%-12s %12s %12s %8s\n", "case", "one value", "fresh value", "ratio");

    std::vector<double> cached, made;
    makeThings(1);
    for (int r = 0; r < rounds; ++r) {
        cached.push_back(timed(L, same, "kept", pushes, false));
        made.push_back(timed(L, same, "fresh", pushes, false));
    }
    double a = median(cached) * 1e6 / pushes, b = median(made) * 1e6 / pushes;
    std::printf("%-12s %12.1f %12.1f %8.2f\n", "same object", a, b, a / b);

    cached.clear();
    made.clear();
    g_things.clear();
    LuaCheckedHolderAccess::letGoneAnchorsGo(L);
    lua_gc(L, LUA_GCCOLLECT, 0);
    for (int r = 0; r < rounds; ++r) {
        makeThings(pushes);
        cached.push_back(timed(L, each, "kept", pushes, true));
        makeThings(pushes);
        made.push_back(timed(L, each, "fresh", pushes, true));
    }
    a = median(cached) * 1e6 / pushes;
    b = median(made) * 1e6 / pushes;
    std::printf("%-12s %12.1f %12.1f %8.2f\n", "new objects", a, b, a / b);

    g_things.clear();
    ScriptFinalizers::closeState(L);
    return 0;
}
