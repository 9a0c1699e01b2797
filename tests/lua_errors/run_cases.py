#!/usr/bin/env python3
"""The Lua error check finds every call whose Lua error could cross an
engine frame, and only those: a small source tree of its own, against the
real Lua and luabind headers, with raising calls outside any protected call
(a plain function, a lambda kept to run later, a luabind index proxy and
object), inside each protected call's body (a function handed by its
address too), in what only the registration reaches, in functions Lua
calls (a lua_CFunction, a luabind binding) with and without something
alive that a raise would skip, in helpers reached only from those, and the
calls that raise nothing (lua_pushcfunction, a tested string). A string
is known only while nothing between its test and its read can change what
the index names (a push, a pop, settop, replace, insert, remove, a call
handed the state, a lambda's call, a loop turning between them, a write to
the index, a case label the test does not cover). The game's folder
(--also) is read with src/'s."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import code_check_cases as cases  # noqa: E402

TOOLS = sys.argv[1]


def command(unit, src):
    return (f'/usr/bin/c++ -DLUABIND_USE_CXX11 -DBOOST_BIND_GLOBAL_PLACEHOLDERS -I{src} -isystem /usr/include/lua5.2 '
            f'-std=c++17 -c {unit}')


SOURCES = {
    # The engine's protected calls, as their callers see them.
    'script/Protected.h': '''
#pragma once
#include <lua.hpp>
namespace QeltEngine {
template <class Body> int runProtected(lua_State* L, Body&& body, int = 0, bool = false) { return body(L); }
template <class Body> void callProtected(lua_State* L, Body&& body, int = 0) { body(L); }
template <class Body> bool registerProtected(lua_State* L, Body&& body) { body(L); return true; }
template <class Push> bool writeRawGlobalWith(lua_State* L, const char*, Push&& push) { push(L); return true; }
struct ScriptManager {
    static void setGlobalsRegistration(void (*registration)(lua_State*));
};
}
''',
    'script/Calls.cpp': '''
#include "script/Protected.h"
#include <functional>
#include <string>
using namespace QeltEngine;
namespace {
std::function<int(lua_State*)> s_later;
}
void outside(lua_State* L) { lua_pushstring(L, "a"); }          // place
void literal(lua_State* L) { lua_pushliteral(L, "a"); }         // place, shown as written
void quiet(lua_State* L) {                                      // none of these raise
    lua_pushcfunction(L, [](lua_State*) { return 0; });
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_settop(L, 0);
    if (lua_type(L, 1) == LUA_TSTRING) (void)lua_tostring(L, 1);
}
void upvalue(lua_State* L) { lua_pushnil(L); lua_pushcclosure(L, [](lua_State*) { return 0; }, 1); }  // place
void bodies(lua_State* L) {
    runProtected(L, [](lua_State* S) { lua_pushstring(S, "a"); return 0; });
    callProtected(L, [](lua_State* S) { lua_getglobal(S, "f"); lua_call(S, 0, 0); return 0; });
    writeRawGlobalWith(L, "g", [](lua_State* S) { lua_newtable(S); });
}
void kept(lua_State* L) {
    s_later = [](lua_State* S) { lua_pushstring(S, "later"); return 0; };  // place: runs later
    runProtected(L, [](lua_State* S) { return s_later(S); });
}
void aliveInBody(lua_State* L) {
    runProtected(L, [](lua_State* S) {
        std::string name = "n";
        lua_pushlstring(S, name.data(), name.size());           // place: name is skipped
        return 0;
    });
}
void temporaryInBody(lua_State* L) {
    runProtected(L, [](lua_State* S) { lua_pushstring(S, std::string("t").c_str()); return 0; });  // place
}
static void helper(lua_State* L) { lua_pushstring(L, "h"); }  // reached only inside protected calls
static int bodyByAddress(lua_State* L) { lua_pushstring(L, "a"); return 0; }  // the body itself
void byAddress(lua_State* L) { runProtected(L, &bodyByAddress); }
void helped(lua_State* L) {
    runProtected(L, [](lua_State* S) { helper(S); return 0; });
}
static void shared(lua_State* L) { lua_pushstring(L, "s"); }  // place: also reached outside
void sharing(lua_State* L) {
    runProtected(L, [](lua_State* S) { shared(S); return 0; });
    shared(L);
}
static void deep(lua_State* L) { lua_pushstring(L, "d"); }    // place: a caller's frame is not plain
void deepCaller(lua_State* L) {
    runProtected(L, [](lua_State* S) { std::string keep = "k"; deep(S); return 0; });
}
int plainFunction(lua_State* L) {                                // a lua_CFunction with a plain frame
    lua_pushstring(L, "p");
    return luaL_error(L, "failed");
}
int withLocal(lua_State* L) {
    std::string text = "x";
    return luaL_error(L, "%s", text.c_str());                   // place: text is skipped
}
int guarded(lua_State* L) {
    if (lua_type(L, 1) != LUA_TSTRING) return 0;
    std::string text = lua_tostring(L, 1);                      // a string: makes nothing
    return 0;
}
void reachedFromGame(lua_State* L) { lua_pushstring(L, "r"); }  // only the game calls it, protected
void pushFunctions(lua_State* L) {
    lua_pushcfunction(L, &plainFunction);
    lua_pushcfunction(L, &withLocal);
    lua_pushcfunction(L, &guarded);
    static const luaL_Reg table[] = {{"f", &plainFunction}, {nullptr, nullptr}};
    (void)table;
}
''',
    'script/Registration.cpp': '''
#include "script/Protected.h"
#include <luabind/luabind.hpp>
#include <string>
using namespace QeltEngine;
static int answer() { return 42; }
static void registerClasses(lua_State* L) {                   // only the registration reaches it
    luabind::module(L)[luabind::def("answer", &answer)];
}
static void registerAll(lua_State* L) {
    std::string name = "all";
    registerClasses(L);
    luabind::globals(L)["NAME"] = name;
}
void install() { ScriptManager::setGlobalsRegistration(&registerAll); }
void later(lua_State* L) {
    registerProtected(L, [](lua_State* S) { luabind::globals(S)["LATER"] = 1; });
}
void proxy(lua_State* L) {
    luabind::object globals = luabind::globals(L);            // takes a reference: raises nothing
    globals["x"] = 1;                                           // places: the proxy and the assignment
}
void made(lua_State* L) {
    luabind::object value(L, std::string("v"));                 // place: pushes the value
    luabind::object copy = value;                               // a reference: raises nothing
}
static int bound(int n) {                                       // bound: Lua calls it through luabind
    lua_State* L = nullptr;
    lua_pushstring(L, "b");
    return n;
}
static void boundText(const std::string& text) {                // place: luabind's string is skipped
    lua_pushstring(nullptr, text.c_str());
}
void bind(lua_State* L) {
    registerProtected(L, [](lua_State* S) {
        luabind::module(S)[luabind::def("bound", &bound), luabind::def("boundText", &boundText)];
    });
}
''',
    # A string tested for reads as it is only while the stack keeps it.
    'script/Strings.cpp': '''
#include <lua.hpp>
#include <cstdio>
#include <string>
void unknown(lua_State* L);
void note(const char* text);
bool more();
void pushed(lua_State* L) {
    if (lua_type(L, -1) == LUA_TSTRING) { lua_pushnil(L); (void)lua_tostring(L, -1); }   // place: -1 is the nil
}
void pushedUnder(lua_State* L) {
    if (lua_type(L, 1) == LUA_TSTRING) { lua_pushnil(L); (void)lua_tostring(L, 1); }     // a string: 1 stays
}
void madeUnder(lua_State* L) {
    if (lua_type(L, 1) != LUA_TSTRING) return;
    lua_newtable(L);                                            // place, and a collector step may run Lua
    (void)lua_tostring(L, 1);                                   // place
}
void popped(lua_State* L) {
    if (lua_type(L, 1) == LUA_TSTRING) { lua_pop(L, 1); (void)lua_tostring(L, 1); }      // place
}
void topSet(lua_State* L) {
    if (lua_type(L, 1) == LUA_TSTRING) { lua_settop(L, 0); (void)lua_tostring(L, 1); }   // place
}
void replaced(lua_State* L) {
    if (lua_type(L, 1) != LUA_TSTRING) return;
    lua_pushnil(L);
    lua_replace(L, 1);
    (void)lua_tostring(L, 1);                                   // place
}
void inserted(lua_State* L) {
    if (lua_type(L, 1) != LUA_TSTRING) return;
    lua_pushnil(L);
    lua_insert(L, 1);
    (void)lua_tostring(L, 1);                                   // place
}
void removed(lua_State* L) {
    if (lua_type(L, 1) == LUA_TSTRING && (lua_remove(L, 1), true)) (void)lua_tostring(L, 1);  // place
}
void unseen(lua_State* L) {
    if (lua_type(L, 1) == LUA_TSTRING) { unknown(L); (void)lua_tostring(L, 1); }         // place
}
void functor(lua_State* L) {
    auto clear = [L] { lua_settop(L, 0); };
    if (lua_type(L, 1) == LUA_TSTRING) { clear(); (void)lua_tostring(L, 1); }            // place
}
void looped(lua_State* L) {
    const int type = lua_type(L, -1);
    while (more()) {
        if (type == LUA_TSTRING) note(lua_tostring(L, -1));     // place: an earlier turn pushed
        lua_pushnil(L);
    }
}
void indexWritten(lua_State* L) {
    int i = 1;
    if (lua_type(L, i) == LUA_TSTRING) { i = 2; (void)lua_tostring(L, i); }              // place
}
void sharedCase(lua_State* L) {
    switch (lua_type(L, 1)) {
    case LUA_TSTRING:
    case LUA_TNUMBER:
        note(lua_tostring(L, 1));                               // place: a number comes here too
        break;
    }
}
void caseAfterTest(lua_State* L, int n) {
    switch (n) {
    case 0:
        if (lua_type(L, 1) != LUA_TSTRING) break;
    case 1:
        note(lua_tostring(L, 1));                               // place: case 1 skips the test
    }
}
void stillBetween(lua_State* L) {                               // a string, each turn testing anew
    for (int i = 0; i < 2; ++i) {
        switch (lua_type(L, -1)) {
        case LUA_TNIL:
            break;
        case LUA_TSTRING:
            note("string");
            if (lua_isnumber(L, -1) && lua_rawlen(L, -1) > 0)
                note(lua_tostring(L, -1));
            else
                note(lua_tostring(L, -1));
            break;
        }
        lua_pushnil(L);
    }
}
std::string keptType(lua_State* L, int index) {                 // a string: the number's branch leaves
    const int type = lua_type(L, index);
    if (type == LUA_TNUMBER) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", lua_tonumber(L, index));
        return text;
    }
    if (type == LUA_TSTRING) return lua_tostring(L, index);
    return "";
}
''',
    '../game/Game.cpp': '''
#include "script/Protected.h"
void reachedFromGame(lua_State* L);
static void gameHelper(lua_State* L) { lua_pushstring(L, "g"); }  // place: the game calls it unprotected
void start(lua_State* L) {
    gameHelper(L);
    QeltEngine::callProtected(L, [](lua_State* S) { reachedFromGame(S); return 0; });
}
''',
}

# Every place, with its key.
EXPECTED_PLACES = {
    'script/Calls.cpp outside::lua(lua_pushstring)',
    'script/Calls.cpp literal::lua(lua_pushliteral)',
    'script/Calls.cpp upvalue::lua(lua_pushcclosure)',
    'script/Calls.cpp kept::lua(lua_pushstring)',
    'script/Calls.cpp aliveInBody::lua(lua_pushlstring)',
    'script/Calls.cpp temporaryInBody::lua(lua_pushstring)',
    'script/Calls.cpp shared::lua(lua_pushstring)',
    'script/Calls.cpp deep::lua(lua_pushstring)',
    'script/Calls.cpp withLocal::lua(luaL_error)',
    'script/Registration.cpp proxy::lua(luabind::object[])',
    'script/Registration.cpp proxy::lua(luabind::object[]=)',
    'script/Registration.cpp made::lua(luabind::object)',
    'script/Registration.cpp boundText::lua(lua_pushstring)',
    '../game/Game.cpp gameHelper::lua(lua_pushstring)',
    'script/Strings.cpp pushed::lua(lua_tostring)',
    'script/Strings.cpp madeUnder::lua(lua_newtable)',
    'script/Strings.cpp madeUnder::lua(lua_tostring)',
    'script/Strings.cpp popped::lua(lua_tostring)',
    'script/Strings.cpp topSet::lua(lua_tostring)',
    'script/Strings.cpp replaced::lua(lua_tostring)',
    'script/Strings.cpp inserted::lua(lua_tostring)',
    'script/Strings.cpp removed::lua(lua_tostring)',
    'script/Strings.cpp unseen::lua(lua_tostring)',
    'script/Strings.cpp functor::lua(lua_tostring)',
    'script/Strings.cpp looped::lua(lua_tostring)',
    'script/Strings.cpp indexWritten::lua(lua_tostring)',
    'script/Strings.cpp sharedCase::lua(lua_tostring)',
    'script/Strings.cpp caseAfterTest::lua(lua_tostring)',
}
# The calls whose error a protected call catches with plain frames, and how.
EXPECTED_SAFE = {
    'script/Calls.cpp bodies::lua(lua_pushstring)': 'protected',
    'script/Calls.cpp bodies::lua(lua_getglobal)': 'protected',
    'script/Calls.cpp bodies::lua(lua_call)': 'protected',
    'script/Calls.cpp bodies::lua(lua_newtable)': 'protected',
    'script/Calls.cpp quiet::lua(lua_tostring)': 'a string: makes nothing',
    'script/Calls.cpp helper::lua(lua_pushstring)': 'reached only inside protected calls, its frames plain',
    'script/Calls.cpp bodyByAddress::lua(lua_pushstring)': 'Lua calls it, its frame plain',
    'script/Calls.cpp reachedFromGame::lua(lua_pushstring)': 'reached only inside protected calls, its frames plain',
    'script/Calls.cpp plainFunction::lua(lua_pushstring)': 'Lua calls it, its frame plain',
    'script/Calls.cpp plainFunction::lua(luaL_error)': 'Lua calls it, its frame plain',
    'script/Calls.cpp guarded::lua(lua_tostring)': 'a string: makes nothing',
    'script/Registration.cpp registerClasses::lua(luabind::module)': 'registration',
    'script/Registration.cpp registerAll::lua(luabind::object[])': 'registration',
    'script/Registration.cpp registerAll::lua(luabind::object[]=)': 'registration',
    'script/Registration.cpp later::lua(luabind::object[])': 'registration',
    'script/Registration.cpp later::lua(luabind::object[]=)': 'registration',
    'script/Registration.cpp bound::lua(lua_pushstring)': 'Lua calls it, its frame plain',
    'script/Registration.cpp bind::lua(luabind::module)': 'registration',
    'script/Strings.cpp pushedUnder::lua(lua_tostring)': 'a string: makes nothing',
    'script/Strings.cpp stillBetween::lua(lua_tostring)': 'a string: makes nothing',
    'script/Strings.cpp stillBetween::lua(lua_tostring)#2': 'a string: makes nothing',
    'script/Strings.cpp keptType::lua(lua_tostring)': 'a string: makes nothing',
}


def listed(result):
    """{'<file> <key>': status} from --list."""
    found = {}
    for line in result.stdout.splitlines():
        parts = line.split(': ', 2)
        if len(parts) == 3 and '::lua(' in parts[1]:
            found[f'{parts[0].rsplit(":", 1)[0]} {parts[1]}'] = parts[2]
    return found


def main():
    faults = []
    with tempfile.TemporaryDirectory() as tmp:
        tree, fault = cases.parsed_tree(tmp, TOOLS, SOURCES, command=command, also=('game',))
        if fault:
            return cases.report([fault])
        src, build, allowed, saved = tree
        result = cases.run(TOOLS, 'check_lua_errors.py', '--src', src, '--load', saved, '--allowed', allowed, '--list')
        found = listed(result)
        places = {key for key, status in found.items() if status.startswith('NOT ALLOWED')}
        if places != EXPECTED_PLACES:
            faults.append(f'missed {sorted(EXPECTED_PLACES - places)}, reported {sorted(places - EXPECTED_PLACES)}')
        safe = {key: status for key, status in found.items() if key in EXPECTED_SAFE}
        if safe != EXPECTED_SAFE:
            faults.append(f'safe calls: expected {EXPECTED_SAFE}, listed {safe}')
        if result.returncode != 1 or 'cannot parse' in result.stderr or 'no compile command' in result.stderr:
            faults.append(f'exit {result.returncode} with places not allowed: {result.stderr[-2000:]}')
        # Every place allowed and one entry that names nothing: that one fault.
        cases.allow_all(allowed, places, 'script/Calls.cpp gone::lua(lua_pushstring): a call that no longer exists')
        second = cases.run(TOOLS, 'check_lua_errors.py', '--src', src, '--load', saved, '--allowed', allowed,
                           '--list')
        lines = second.stderr.splitlines()
        if second.returncode != 1 or len(lines) != 1 or 'gone::lua(lua_pushstring)' not in lines[0]:
            faults.append(f'all allowed and one stale entry: exit {second.returncode}, {second.stderr[-2000:]}')
        if any(status != 'listed: test reason' for key, status in listed(second).items() if key in places):
            faults.append(f'allowed places are not listed with their reason: {second.stdout[-2000:]}')
    return cases.report(faults)


if __name__ == '__main__':
    sys.exit(main())
