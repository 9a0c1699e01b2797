#include "script/ScriptManager.h"

#include "foundation/EngineConstants.h"
#include "foundation/Log.h"
#include "foundation/LuaCheckedPtrBinding.h"
#include "foundation/LuaOperatorGuard.h"
#include "resources/Resource.h"
#include "resources/ResourceManager.h"
#include "script/ScriptCall.h"
#include "script/ScriptFinalizers.h"
#include "script/ScriptProtected.h"
#include "script/ScriptThreads.h"

#include <luabind/luabind.hpp>
#include <lua.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace QeltEngine {

namespace {

// One pass over the text: an error message may be long and hold many
// line feeds, and replacing each in place would move the rest every time.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    std::string::size_type pos = text.find(from);
    if (pos == std::string::npos) return;
    std::string result;
    result.reserve(text.size());
    std::string::size_type done = 0;
    for (; pos != std::string::npos; pos = text.find(from, done)) {
        result.append(text, done, pos - done).append(to);
        done = pos + from.size();
    }
    result.append(text, done, std::string::npos);
    text.swap(result);
}

// How many levels L's stack has, found as Lua's own traceback finds it: a
// doubling, then a binary search. lua_getstack walks from the running level
// down to the one asked for, so asking for every level in turn would cost
// the square of the depth.
int countLevels(lua_State* L) {
    lua_Debug frame;
    int low = 1, high = 1;
    while (lua_getstack(L, high, &frame)) {
        low = high;
        high *= 2; // a stack holds at most a million or so levels
    }
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (lua_getstack(L, middle, &frame)) low = middle + 1;
        else high = middle;
    }
    return lua_getstack(L, 0, &frame) ? high : 0;
}

// Its address is the token: no script can make a light userdata of its own.
const char kExitToken = 0;

// Lua calls it with an error value, from the code reporting it: returns
// debug.traceback(value, 3) (from the function that called the reporting
// code, above this function and that code), or nil. Read raw: a metatable a
// game sets on its globals or on the debug table must not raise a second
// error while the first is reported.
int pushTraceback(lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushliteral(L, "debug");
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) return 0;
    lua_pushliteral(L, "traceback");
    lua_rawget(L, -2);
    if (!lua_isfunction(L, -1)) return 0;
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 3);
    lua_call(L, 2, 1);
    return 1;
}

// The rows of the engine's own entries into Lua (the C function through
// which a protected call runs its body: "[C]: in ?") taken out of a
// traceback that debug.traceback(value, 3) made from the code reporting the
// error: they are no frames of the script's. The rows are matched with the
// levels of the stack as the traceback walks them (from the function that
// raised, with its "..." in place of the middle of a long stack); a traceback
// that does not match them (a script's own debug.traceback) stays as it is.
// Only the levels the traceback shows are looked at, so a deep stack costs
// what it costs the traceback.
std::string withoutEntryRows(lua_State* L, const std::string& traceback) {
    static const std::string head = "stack traceback:";
    const std::string::size_type start = traceback.rfind(head);
    if (start == std::string::npos) return traceback;
    // Levels as seen here (0: the reporting function); the traceback saw two
    // more below (itself and pushTraceback).
    const int levels = countLevels(L) + 2;
    const int firstShown = 12, lastShown = 11;
    const int mark = levels > firstShown + lastShown ? firstShown : -1;
    std::vector<int> rowLevels; // -1: the "..." row
    for (int level = 3; level < levels;) {
        const int current = level++;
        if (level == mark) {
            rowLevels.push_back(-1);
            level = levels - lastShown;
        } else {
            rowLevels.push_back(current);
        }
    }
    static const std::string rowStart = "\n\t";
    std::vector<std::string::size_type> rows;
    for (std::string::size_type at = traceback.find(rowStart, start); at != std::string::npos;
         at = traceback.find(rowStart, at + rowStart.size()))
        rows.push_back(at);
    if (rows.size() != rowLevels.size()) return traceback;
    std::string kept = traceback.substr(0, rows.empty() ? traceback.size() : rows[0]);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string::size_type end = i + 1 < rows.size() ? rows[i + 1] : traceback.size();
        const int level = rowLevels[i];
        lua_Debug frame;
        if (level >= 2 && lua_getstack(L, level - 2, &frame) && isProtectedEntry(L, &frame)) continue;
        kept.append(traceback, rows[i], end - rows[i]);
    }
    return kept;
}

// Looks for the function at `function` in the table on top, and in the
// tables that table holds under string keys while `depth` allows: true, with
// the name that reaches it ("string.format") pushed; false, the stack as
// found. Lua's traceback names a C function that was called without a name
// so, from the global table, two levels down.
bool pushFieldNameOf(lua_State* L, int function, int depth) {
    if (depth == 0 || !lua_istable(L, -1)) return false;
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        if (lua_type(L, -2) == LUA_TSTRING) {
            if (lua_rawequal(L, function, -1)) {
                lua_pop(L, 1);
                return true;
            }
            if (pushFieldNameOf(L, function, depth - 1)) {
                lua_remove(L, -2); // the table
                lua_pushliteral(L, ".");
                lua_insert(L, -2);
                lua_concat(L, 3);
                return true;
            }
        }
        lua_pop(L, 1);
    }
    return false;
}

// Pushes the words a traceback row gives the function of `frame` (filled
// with "Slnt"), as Lua's own traceback writes them.
void pushFunctionWords(lua_State* L, lua_Debug* frame) {
    if (*frame->namewhat != '\0') {
        lua_pushfstring(L, "function '%s'", frame->name);
    } else if (*frame->what == 'm') {
        lua_pushliteral(L, "main chunk");
    } else if (*frame->what == 'C') {
        const int top = lua_gettop(L);
        lua_getinfo(L, "f", frame);
        lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
        if (pushFieldNameOf(L, top + 1, 2)) {
            lua_pushfstring(L, "function '%s'", lua_tostring(L, -1));
            lua_replace(L, top + 1);
        } else {
            lua_pushliteral(L, "?");
            lua_replace(L, top + 1);
        }
        lua_settop(L, top + 1);
    } else {
        lua_pushfstring(L, "function <%s:%d>", frame->short_src, frame->linedefined);
    }
}

// How many levels a finalizer's error looks through for the guard's entry
// before it takes the finalizer for a deep one.
constexpr int kFinalizerLevels = 24;

// Lua calls it with a finalizer's error value, from the finalizer's message
// handler: returns the traceback of the finalizer's own levels, from the
// function that raised to the one the guard called, in the rows
// debug.traceback writes; nil when the guard is not within kFinalizerLevels
// levels. The collector runs a finalizer inside whatever code it
// interrupted, at any depth: those levels are no frames of the finalizer's,
// and leaving them out makes the report cost the same at any depth.
int pushFinalizerTraceback(lua_State* L) {
    luaL_checkstack(L, 16, "a finalizer's traceback");
    // Level 0: this function; 1: the message handler; 2: the function that raised.
    lua_Debug frame;
    int entry = 0;
    for (int level = 2; entry == 0 && level < 2 + kFinalizerLevels; ++level) {
        if (!lua_getstack(L, level, &frame)) return 0;
        if (ScriptFinalizers::isFinalizerEntry(L, &frame)) entry = level;
    }
    if (entry == 0) return 0;
    const int top = lua_gettop(L);
    lua_pushvalue(L, 1);
    lua_pushliteral(L, "\nstack traceback:");
    for (int level = 2; level < entry; ++level) {
        if (!lua_getstack(L, level, &frame) || isProtectedEntry(L, &frame)) continue;
        const int rowTop = lua_gettop(L);
        lua_getinfo(L, "Slnt", &frame);
        lua_pushfstring(L, "\n\t%s:", frame.short_src);
        if (frame.currentline > 0) lua_pushfstring(L, "%d:", frame.currentline);
        lua_pushliteral(L, " in ");
        pushFunctionWords(L, &frame);
        if (frame.istailcall) lua_pushliteral(L, "\n\t(...tail calls...)");
        lua_concat(L, lua_gettop(L) - rowTop);
        lua_concat(L, 2);
    }
    lua_concat(L, lua_gettop(L) - top);
    return 1;
}

// Calls `make` (pushTraceback, pushFinalizerTraceback) on the error value at
// `top` in a protected call: true, with `traceback` set, when it gave one.
// The error of a finalizer that a step of the collector ran meanwhile ends
// the making and goes to `finalizerError`.
bool runTracebackMaker(lua_State* L, lua_CFunction make, int top, std::string& traceback,
                       std::string& finalizerError) {
    lua_pushcfunction(L, make);
    lua_pushvalue(L, top);
    const int status = lua_pcall(L, 1, 1, 0);
    const bool made = status == LUA_OK && !lua_isnil(L, -1);
    if (made) traceback = scriptErrorText(L, -1);
    if (status == LUA_ERRGCMM) finalizerError = scriptErrorText(L, -1);
    lua_settop(L, top);
    return made;
}

// An error value's __tostring is script code run while an error is
// reported: it runs on a thread of its own, so that a yield only stops it
// and a debug hook of the script's neither fires in it nor loses its count,
// within a budget of instructions, and never inside another one's (its own
// error, or a handler's it makes, is reported with the value's type).
constexpr int kTextHookStep = 1000;
constexpr int kTextHookSteps = 1000;
int s_textSteps = 0;
bool s_describing = false;

void limitValueText(lua_State* T, lua_Debug*) {
    if (++s_textSteps > kTextHookSteps) luaL_error(T, "the error value's __tostring ran too long");
}

int resumeAsRunning(lua_State* T, lua_State* from) {
    ScriptThreads::RunningThread running(T);
    return lua_resume(T, from, 1);
}

// Runs the __tostring at `method` on the value at 1: true with the string it
// gave pushed. The thread is the running one meanwhile, so a handler an
// engine call of the method fires runs on it too.
bool pushTextOf(lua_State* L, int method) {
    lua_State* T = lua_newthread(L);
    lua_pushvalue(L, method);
    lua_pushvalue(L, 1);
    lua_xmove(L, T, 2);
    lua_sethook(T, &limitValueText, LUA_MASKCOUNT, kTextHookStep);
    s_textSteps = 0;
    s_describing = true;
    const int status = resumeAsRunning(T, L);
    s_describing = false;
    if (status != LUA_OK || lua_gettop(T) < 1 || lua_type(T, 1) != LUA_TSTRING) return false;
    lua_settop(T, 1);
    lua_xmove(T, L, 1);
    return true;
}

// Lua calls it with an error value that is no string or number: returns the
// string its __tostring gave, else (no __tostring; it failed, yielded, ran
// too long or gave no string) the value's type, "(error object is a table
// value)". The metamethod is read raw, as Lua's own tostring reads it.
int pushValueText(lua_State* L) {
    if (!s_describing && luaL_getmetafield(L, 1, "__tostring") && pushTextOf(L, lua_gettop(L))) return 1;
    lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    return 1;
}

// Pushes the text of the error value at `value` that is no string or number
// (see pushValueText): false, the stack as found, when it could not be made.
bool pushErrorValueText(lua_State* L, int value, std::string& finalizerError) {
    if (!lua_checkstack(L, 3)) return false;
    lua_pushcfunction(L, &pushValueText);
    lua_pushvalue(L, value);
    const int status = lua_pcall(L, 1, 1, 0);
    if (status == LUA_OK && lua_type(L, -1) == LUA_TSTRING) return true;
    if (status == LUA_ERRGCMM) finalizerError = scriptErrorText(L, -1);
    lua_pop(L, 1);
    return false;
}

void reportLuaErrorOn(lua_State* L, bool withTraceback, const char* prefix = "Lua error:",
                     bool finalizer = false) {
    // A script that asked to end the game is leaving, not failing.
    if (ScriptManager::isExitToken(L, -1)) return;
    const int top = lua_gettop(L);
    int type = lua_type(L, -1);
    // The error of a finalizer that a step of the collector ran while the
    // report was made: it ends that making, and is written after.
    std::string finalizerError;
    // The value the row shows: an error object (a table of an error class,
    // a handle ...) by its __tostring, as Lua's own interpreter shows it;
    // without one, its type. The traceback starts from that text.
    int shown = top;
    if (type != LUA_TSTRING && type != LUA_TNUMBER && type != LUA_TNONE &&
        pushErrorValueText(L, top, finalizerError)) {
        shown = lua_gettop(L);
        type = LUA_TSTRING;
    }
    const std::string message = scriptErrorText(L, shown);
    std::string traceback = message;

    if (withTraceback && finalizerError.empty() && (type == LUA_TSTRING || type == LUA_TNUMBER) &&
        lua_checkstack(L, 2)) {
        // In a protected call of its own: a script may have replaced the
        // function by one that fails, and the names looked up are Lua
        // values. A light C function and a copy make nothing here. A
        // finalizer's error shows the finalizer's own levels, unless it is
        // deep itself.
        const bool made = finalizer && runTracebackMaker(L, &pushFinalizerTraceback, shown, traceback, finalizerError);
        if (!made && finalizerError.empty() &&
            runTracebackMaker(L, &pushTraceback, shown, traceback, finalizerError))
            traceback = withoutEntryRows(L, traceback);
    }
    lua_settop(L, top);

    std::string text;
    if (traceback.compare(0, message.size(), message) == 0)
        text = std::string(prefix) + " " + traceback;
    else
        text = std::string(prefix) + " " + message + "\nstack:\n" + traceback;

    replaceAll(text, "stack:", "<strong>stack:</strong>");
    replaceAll(text, "\n", "<br />\n");
    replaceAll(text, prefix, std::string("<strong>") + prefix + "</strong>");
    replaceAll(text, "stack traceback:", "<strong>stack traceback:</strong>");
    Log::writeError("%s", text.c_str());
    if (!finalizerError.empty())
        Log::writeError("<strong>Lua error in a finalizer:</strong> %s", finalizerError.c_str());
}

// ---- require ----

// Where `require "name"` looks in the game's data, relative to the resource
// root, the dots of the name made folders ("?"): beside Init.lua first, then
// from the root, where the games written before this looked
// ("Data.Scripts.enemies").
const char* const kModuleFiles[] = {"Data/Scripts/?.lua", "Data/Scripts/?/init.lua", "?.lua", "?/init.lua"};

// The engine's searcher of package.searchers: the loaded chunk and its file,
// or the rows saying which files it tried. The files are read from the disk
// under the resource root, as the scripts the engine runs are.
int searchGameModule(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const char* file = luaL_gsub(L, name, ".", "/");
    const ResourceManager* resources = ResourceManager::peekInstance();
    const char* root = resources ? resources->getResourceRoot().c_str() : "";
    luaL_Buffer tried;
    luaL_buffinit(L, &tried);
    for (const char* pattern : kModuleFiles) {
        const char* relative = luaL_gsub(L, pattern, "?", file);
        const char* path = lua_pushfstring(L, "%s%s", root, relative);
        if (FILE* readable = std::fopen(path, "r")) {
            std::fclose(readable);
            if (luaL_loadfile(L, path) != LUA_OK)
                return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, path,
                                  lua_tostring(L, -1));
            lua_pushvalue(L, -2); // the path, as Lua's own searchers give it
            return 2;
        }
        lua_pop(L, 1);
        lua_pushfstring(L, "\n\tno file '%s'", relative);
        lua_remove(L, -2);
        luaL_addvalue(&tried);
    }
    luaL_pushresult(&tried);
    return 1;
}

// require finds the game's own modules by their plain names, and only Lua
// modules: package.path and package.cpath start empty, whatever the
// player's environment says (LUA_PATH, LUA_CPATH and their _5_2 forms,
// which Lua's package library reads), and no C module is searched for, so
// nothing outside the game's data decides which code the game runs. The
// preload table and Lua's own path searcher (for a path a script sets)
// stay, after the game's data.
void confineModules(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_getfield(L, -1, LUA_LOADLIBNAME);
    if (!lua_istable(L, -1)) return;
    const int package = lua_gettop(L);
    lua_pushliteral(L, "");
    lua_setfield(L, package, "path");
    lua_pushliteral(L, "");
    lua_setfield(L, package, "cpath");
    lua_getfield(L, package, "searchers");
    if (!lua_istable(L, -1)) return;
    const int searchers = lua_gettop(L);
    lua_rawgeti(L, searchers, 2); // Lua's path searcher
    for (int i = 2; i <= 4; ++i) {
        lua_pushnil(L);
        lua_rawseti(L, searchers, i);
    }
    lua_pushcfunction(L, &searchGameModule);
    lua_rawseti(L, searchers, 2);
    lua_rawseti(L, searchers, 3);
}

} // namespace

// ---------------------------------------------------------------------------

ScriptFunctionRef::ScriptFunctionRef(lua_State* L, int index, std::weak_ptr<void> stateLife)
    : m_state(L), m_ref(LUA_NOREF), m_stateLife(std::move(stateLife)) {
    lua_pushvalue(L, index);
    m_ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

ScriptFunctionRef::~ScriptFunctionRef() {
    if (isUsable()) luaL_unref(m_state, LUA_REGISTRYINDEX, m_ref);
}

void ScriptFunctionRef::push() const {
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_ref);
}

// ---------------------------------------------------------------------------

ScriptManager::ScriptManager() {
    m_state = luaL_newstate();
    m_stateLife = std::make_shared<int>(0);
    luabind::set_pcall_callback(&ScriptManager::onLuabindError);

    // Lua 5.2's standard libraries, as a plain interpreter opens them: the
    // scripts were written against some, and a library a game brings may
    // use any (bit32 packs bytes and hashes).
    static const luaL_Reg libs[] = {
        {"_G", luaopen_base},           {LUA_LOADLIBNAME, luaopen_package},
        {LUA_COLIBNAME, luaopen_coroutine}, {LUA_TABLIBNAME, luaopen_table},
        {LUA_IOLIBNAME, luaopen_io},    {LUA_OSLIBNAME, luaopen_os},
        {LUA_STRLIBNAME, luaopen_string}, {LUA_BITLIBNAME, luaopen_bit32},
        {LUA_MATHLIBNAME, luaopen_math}, {LUA_DBLIBNAME, luaopen_debug},
    };
    // Protected: making the libraries' tables can fail for want of memory,
    // and Lua's panic would end the process.
    const int top = lua_gettop(m_state);
    if (runProtected(m_state, [](lua_State* L) {
            ScriptFinalizers::giveLastFinalizer(L);
            for (const luaL_Reg& lib : libs) {
                luaL_requiref(L, lib.name, lib.func, 1);
                lua_pop(L, 1);
            }
            confineModules(L);
            // The debug functions are also the global table "debug" (requiref
            // above set it; scripts and the error report read it from there).
            luabind::open(L);
            // Every class shares the instance metatable that open() made:
            // guarded now, the operators of all of them end in a result or a
            // Lua error.
            guardLuaOperators(L);
            ScriptFinalizers::guardScriptFunctions(L);
            ScriptThreads::installCoroutines(L);
            return 0;
        }) != LUA_OK)
        Log::writeError("The Lua libraries could not be opened: %s", scriptErrorText(m_state, -1).c_str());
    lua_settop(m_state, top);
}

namespace {
ScriptManager::GlobalsRegistration s_globalsRegistration = nullptr;
} // namespace

void ScriptManager::setGlobalsRegistration(GlobalsRegistration registration) {
    s_globalsRegistration = registration;
}

void ScriptManager::init() {
    Log::writeInfo("ScriptManager Init");
    if (!s_globalsRegistration) return;
    // One protected call: no script has run yet, but nothing the
    // registration does may end the process if it fails.
    const int top = lua_gettop(m_state);
    if (runProtected(m_state, [](lua_State* L) {
            s_globalsRegistration(L);
            ScriptFinalizers::guardHandleClasses(L);
            return 0;
        }) != LUA_OK)
        Log::writeError("The engine's Lua API could not be registered: %s",
                        scriptErrorText(m_state, -1).c_str());
    lua_settop(m_state, top);
}

void ScriptManager::letGoneObjectsGo() {
    if (m_state) LuaCheckedHolderAccess::letGoneAnchorsGo(getRunningState());
}

ScriptManager::~ScriptManager() {
    closeState();
    Log::writeInfo("ScriptManager destroyed.");
}

void ScriptManager::closeState() {
    if (!m_state) return;
    // The application clears its own and the publisher services'
    // notifications before; other owners (the cursors' static notification
    // among them) register here.
    runShutdownClears();
    m_stateLife.reset(); // from here on, script handlers leave the state alone
    // What a finalizer makes while the state closes, Lua frees without
    // finalizing it (its rule for closing a state): closeState lets go what
    // such values hold, as it does for values whose finalizer Lua could not
    // call.
    ScriptFinalizers::closeState(m_state);
    m_state = nullptr;
}

namespace {
using ShutdownClears = std::vector<std::pair<const void*, std::function<void()>>>;
// Never freed: owners of static notifications may unregister during exit.
ShutdownClears& shutdownClears() {
    static ShutdownClears* list = new ShutdownClears;
    return *list;
}
} // namespace

void ScriptManager::addShutdownClear(const void* key, std::function<void()> clear) {
    removeShutdownClear(key);
    shutdownClears().emplace_back(key, std::move(clear));
}

void ScriptManager::removeShutdownClear(const void* key) {
    ShutdownClears& list = shutdownClears();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->first == key) {
            list.erase(it);
            return;
        }
    }
}

void ScriptManager::runShutdownClears() {
    // A clear action may release handlers whose destruction adds or removes
    // entries: work on a copy.
    ShutdownClears clears = shutdownClears();
    for (auto& entry : clears) {
        if (entry.second) entry.second();
    }
}

lua_State* ScriptManager::getRunningState() const { return ScriptThreads::running(m_state); }

std::shared_ptr<ScriptFunctionRef> ScriptManager::makeFunctionRef(int index) {
    return std::make_shared<ScriptFunctionRef>(m_state, index, m_stateLife);
}

ScriptManager::RunResult ScriptManager::doFile(const std::string& path) {
    if (!m_state) return RunResult::Failed;
    const std::string fullPath = ResourceManager::getInstance()->getResourceRoot() + path;
    // The file goes straight to the loader: its name is never pasted into
    // Lua source, whatever characters the folder holds.
    return runChunk([&fullPath](lua_State* L) { return luaL_loadfile(L, fullPath.c_str()); });
}

bool ScriptManager::doString(const std::string& source, const std::string& chunkName) {
    if (!m_state) return false;
    return runChunk([&](lua_State* L) {
               return luaL_loadbuffer(L, source.data(), source.size(), chunkName.c_str());
           }) == RunResult::Completed;
}

ScriptManager::RunResult ScriptManager::runChunk(const std::function<int(lua_State*)>& load) {
    lua_State* L = m_state;
    const int top = lua_gettop(L);
    // Loading and running in one protected call: the loader's own names and
    // the chunk's results are Lua values too.
    const int status = runProtected(L, [&load](lua_State* S) {
        if (load(S) != LUA_OK) return lua_error(S);
        lua_call(S, 0, 0);
        return 0;
    });
    RunResult result = RunResult::Completed;
    if (status != LUA_OK) {
        result = isExitToken(L, -1) ? RunResult::Exited : RunResult::Failed;
        reportLuaError(false);
    }
    lua_settop(L, top);
    return result;
}

void ScriptManager::raiseExit(lua_State* L) {
    pushExitToken(L);
    throw luabind::error(L);
}

void ScriptManager::reportLuaError(bool withTraceback) {
    reportLuaErrorOn(m_state, withTraceback);
}

void ScriptManager::pushExitToken(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kExitToken));
}

bool ScriptManager::isExitToken(lua_State* L, int index) {
    return lua_islightuserdata(L, index) && lua_touserdata(L, index) == &kExitToken;
}

bool ScriptManager::isExitError(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const luabind::error& e) {
        lua_State* L = e.state();
        return L && isExitToken(L, -1);
    } catch (...) {
    }
    return false;
}

void ScriptManager::reportUnwoundError(lua_State* L, const char* prefix) {
    reportLuaErrorOn(L, false, prefix);
}

int ScriptManager::onLuabindError(lua_State* L) {
    reportLuaErrorOn(L, true);
    return 1; // the error value, unchanged
}

int ScriptManager::onFinalizerError(lua_State* L) {
    reportLuaErrorOn(L, true, "Lua error in a finalizer:", true);
    return 1;
}

namespace {

// The most a listed frame shows of a string (a source, a name, a value).
const std::size_t kShownText = 120;

// How many bytes of `text` a row shows: all of a short one; of a long one its
// first kShownText bytes, not ending inside a UTF-8 sequence.
int shownLength(const char* text, std::size_t length) {
    if (length <= kShownText) return static_cast<int>(length);
    std::size_t cut = kShownText;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return static_cast<int>(cut);
}

// The row of the local `name` whose value is on top of the stack.
void writeLocalRow(lua_State* L, int indent, const char* name) {
    switch (lua_type(L, -1)) {
    case LUA_TNIL:
        Log::writeInfo("Lua:%*s  > %.120s = NIL", indent, "", name);
        break;
    case LUA_TNUMBER:
        Log::writeInfo("Lua:%*s  > %.120s = %s", indent, "", name, scriptErrorText(L, -1).c_str());
        break;
    case LUA_TSTRING: {
        std::size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        // Its length first: lua_isnumber reads the whole string, and a long
        // one is no number to show anyway.
        if (length <= kShownText && lua_isnumber(L, -1))
            Log::writeInfo("Lua:%*s  > %.120s = %s", indent, "", name, text);
        else if (length <= kShownText)
            Log::writeInfo("Lua:%*s  > %.120s = '%s'", indent, "", name, text);
        else
            Log::writeInfo("Lua:%*s  > %.120s = '%.*s' ... (%zu bytes)", indent, "", name,
                           shownLength(text, length), text, length);
        break;
    }
    case LUA_TBOOLEAN:
        Log::writeInfo("Lua:%*s  > %.120s = %s", indent, "", name, lua_toboolean(L, -1) ? "true" : "false");
        break;
    case LUA_TLIGHTUSERDATA:
        Log::writeInfo("Lua:%*s  > %.120s = <lightuserdata %p>", indent, "", name, lua_touserdata(L, -1));
        break;
    case LUA_TUSERDATA:
        Log::writeInfo("Lua:%*s  > %.120s = <userdata %p>", indent, "", name, lua_touserdata(L, -1));
        break;
    case LUA_TFUNCTION:
        if (lua_iscfunction(L, -1))
            Log::writeInfo("Lua:%*s  > %.120s = <C function %p>", indent, "", name,
                           reinterpret_cast<void*>(lua_tocfunction(L, -1)));
        else
            Log::writeInfo("Lua:%*s  > %.120s = <Lua function %p>", indent, "", name, lua_topointer(L, -1));
        break;
    case LUA_TTABLE:
        Log::writeInfo("Lua:%*s  > %.120s = <table %p>", indent, "", name, lua_topointer(L, -1));
        break;
    default:
        Log::writeInfo("Lua:%*s  > %.120s = <%s>", indent, "", name, luaL_typename(L, -1));
        break;
    }
}

// The rows of one frame, `row` levels deep in the listing.
void writeFrameRows(lua_State* L, lua_Debug* ar, int row) {
    lua_getinfo(L, "Slnuf", ar);
    const int fn = lua_gettop(L);
    const char* name = ar->name ? ar->name : "?";
    const int frameIndent = 2 * row;
    const int varIndent = 2 * row + 2;

    if (std::string(ar->short_src) == "[C]") {
        if (!isProtectedEntry(L, ar)) Log::writeInfo("Lua:%*s  ###:  %.120s", frameIndent, "", name);
        lua_pop(L, 1);
        return;
    }
    Log::writeInfo("Lua:%*s  %.120s (%d):  %.120s", frameIndent, "", ar->source, ar->currentline, name);
    for (int i = 1;; ++i) {
        const char* local = lua_getlocal(L, ar, i);
        if (!local) break;
        if (std::string(local) != "(*temporary)") writeLocalRow(L, varIndent, local);
        lua_pop(L, 1);
    }
    for (int i = 1;; ++i) {
        const char* up = lua_getupvalue(L, fn, i);
        if (!up) break;
        Log::writeInfo("Lua:%*s  => %.120s", varIndent, "", up);
        lua_pop(L, 1);
    }
    lua_pop(L, 1); // the frame's function
}

// Works on any Lua thread: L's own call stack is listed.
bool listCallStack(lua_State* L, ScriptManager::CallStackExtent extent) {
    lua_Debug ar;
    if (!lua_getstack(L, 0, &ar)) return false;
    LogBatch batch;
    // A frame's function and one of its values at a time.
    if (!lua_checkstack(L, 3)) {
        Log::writeInfo("Lua:  ... (the Lua stack is full: its levels cannot be listed)");
        return true;
    }
    const int firstShown = 12, lastShown = 11;
    const bool ends = extent == ScriptManager::CallStackExtent::Ends;
    const int levels = ends ? countLevels(L) : 0;
    // Each level found costs in proportion to its own depth: only those
    // shown are asked for.
    int row = 0;
    for (int level = 0; lua_getstack(L, level, &ar); ++level, ++row) {
        if (level == firstShown && !ends) {
            Log::writeInfo("Lua:%*s  ... (more levels left out)", 2 * row, "");
            break;
        }
        if (level == firstShown && levels > firstShown + lastShown) {
            Log::writeInfo("Lua:%*s  ... (%d levels left out)", 2 * row, "", levels - firstShown - lastShown);
            level = levels - lastShown - 1;
            continue;
        }
        writeFrameRows(L, &ar, row);
    }
    return true;
}

} // namespace

bool ScriptManager::printCallStack(CallStackExtent extent) {
    // The running thread's: a script in a coroutine (its printCallStack(), a
    // destroy it asks for) is found on the coroutine's own stack, while the
    // main thread only waits in the resume.
    return m_state && listCallStack(getRunningState(), extent);
}

// ---------------------------------------------------------------------------
// Script handlers of the notifications whose arguments this layer knows.

void ScriptManager::callNotificationHandler(const ScriptFunctionRef& f) {
    callScriptFunction(f);
}
void ScriptManager::callNotificationHandler(const ScriptFunctionRef& f, float value) {
    callScriptFunction(f, value);
}
void ScriptManager::callNotificationHandler(const ScriptFunctionRef& f, bool value) {
    callScriptFunction(f, value);
}
void ScriptManager::callNotificationHandler(const ScriptFunctionRef& f, const std::string& value) {
    callScriptFunction(f, value);
}
void ScriptManager::callNotificationHandler(const ScriptFunctionRef& f, int a, int b) {
    callScriptFunction(f, a, b);
}
void ScriptManager::callNotificationHandler(const ScriptFunctionRef& f, bool a,
                                            const std::string& b) {
    callScriptFunction(f, a, b);
}
void ScriptManager::callNotificationHandler(const ScriptFunctionRef& f, const std::string& a,
                                            const std::string& b) {
    callScriptFunction(f, a, b);
}
void ScriptManager::callNotificationHandler(const ScriptFunctionRef& f, Resource* resource) {
    callScriptFunction(f, resource);
}

} // namespace QeltEngine
