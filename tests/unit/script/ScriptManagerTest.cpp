/*
 * These tests cover the script manager's `doFile`, its error report, `printCallStack` and the
 * globals, libraries and types its registration gives scripts. `doFile` is expected to log each
 * failure as a single row, never throw, and leave the Lua stack at the height it had before the
 * call. The error report is checked for how it places the message and the traceback, and for error
 * values that are not strings. The call stack is checked for its row format, and for being written
 * without any Lua allocation. `TempFolder` makes a scratch folder and sets it as the resource
 * root, so scripts are written and loaded by bare file names.
 */
#include "support/LuaTestSupport.h"
#include "resources/ResourceManager.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace QeltEngine;
using namespace QeltEngine::test;

namespace {

// Scoped scratch folder: the constructor creates it and sets it as the resource root, and the
// destructor deletes it with everything inside.
class TempFolder {
public:
    explicit TempFolder(const std::string& name) {
        // The process id and the caller's suffix keep folders apart between test runs and between
        // tests, e.g. pid 4321 with "-syntax" gives "qelt-script-4321-syntax".
        m_path = fs::temp_directory_path() / ("qelt-script-" + std::to_string(::getpid()) + name);
        fs::create_directories(m_path);
        // Scripts are named relative to the resource root.
        ResourceManager::getInstance()->setResourceRoot(m_path.string());
    }
    ~TempFolder() {
        // The error_code overload reports failure through `ec` instead of throwing, so the
        // destructor cannot throw.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    // Writes a file into the folder; its name relative to the root.
    std::string write(const std::string& name, const std::string& content) const {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the name is returned; binary mode writes the content bytes unchanged.
        std::ofstream(m_path / name, std::ios::binary) << content;
        // Returns the bare name, not the full path, because scripts are resolved against the root
        // the constructor set.
        return name;
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

} // namespace

// ---- doFile: logs, never throws, reads files without pasting their path ----

TEST(ScriptManagerDoFile, SyntaxErrorIsOneRowWithoutTracebackAndTheNextFileRuns) {
    TempFolder folder("-syntax");
    std::string bad = folder.write("bad.lua", "x = = 1\n");
    std::string good = folder.write("good.lua", "doFileResult = 'ran'\n");
    LogCapture log;
    lua_State* L = luaState();
    // The stack height is recorded so that both the failing and the succeeding call can be shown
    // to leave nothing behind.
    const int top = lua_gettop(L);

    scripts()->doFile(bad);
    std::string rows = log.text();
    EXPECT_EQ(1, log.count("Lua error:"));
    EXPECT_NE(std::string::npos, rows.find("<strong>Lua error:</strong> ")) << rows;
    EXPECT_NE(std::string::npos, rows.find("bad.lua:1:")) << rows;
    // A load failure is expected as the message row alone, with no traceback attached.
    EXPECT_EQ(std::string::npos, rows.find("stack traceback")) << rows;
    EXPECT_EQ(top, lua_gettop(L));

    scripts()->doFile(good);
    EXPECT_EQ("ran", luaGlobalText("doFileResult"));
    // The count stays at one: a file that runs without error adds no row.
    EXPECT_EQ(1, log.count("Lua error:"));
    EXPECT_EQ(top, lua_gettop(L));
}

TEST(ScriptManagerDoFile, RuntimeErrorAndMissingFileAreLoggedOnly) {
    TempFolder folder("-runtime");
    std::string failing = folder.write("fail.lua", "partial = 1\nerror('stop here')\npartial = 2\n");
    LogCapture log;
    EXPECT_NO_THROW(scripts()->doFile(failing));
    // "1" shows that the statement before `error` ran and the one after it did not.
    EXPECT_EQ("1", luaGlobalText("partial"));
    EXPECT_NE(std::string::npos, log.text().find("stop here"));

    EXPECT_NO_THROW(scripts()->doFile("absent.lua"));
    EXPECT_NE(std::string::npos, log.text().find("cannot open")) << log.text();
    // Exactly two rows: one for the runtime error and one for the missing file.
    EXPECT_EQ(2, log.count("Lua error:"));
}

TEST(ScriptManagerDoFile, QuotesAndLuaCodeInTheFolderNameAreJustAName) {
    // A folder name that would end the string and run code if it were pasted
    // into a Lua chunk.
    TempFolder folder("-q\")injected=true--\\");
    std::string file = folder.write("ok.lua", "quotedFolderRan = true\n");
    LogCapture log;
    scripts()->doFile(file);
    EXPECT_EQ("true", luaGlobalText("quotedFolderRan"));
    // "nil" shows that the text in the folder name was never run as code.
    EXPECT_EQ("nil", luaGlobalText("injected"));
    EXPECT_EQ(0, log.count("Lua error:")) << log.text();
}

// ---- the error report ----

TEST(ScriptManagerReport, ErrorCallbackRowHasMessageOnceThenTraceback) {
    LogCapture log;
    ASSERT_TRUE(runLua("function failingFunction() local a = nil; return a.field end"));
    lua_State* L = luaState();
    const int top = lua_gettop(L);
    // `call_function` throws `luabind::error` and leaves the error value on the stack, so the next
    // line restores the recorded top.
    EXPECT_THROW(luabind::call_function<void>(L, "failingFunction"), luabind::error);
    lua_settop(L, top); // the error value stays for the caller

    std::string rows = log.text();
    EXPECT_EQ(1, log.count("Lua error:"));
    EXPECT_EQ(1, log.count("attempt to index"));
    EXPECT_NE(std::string::npos, rows.find("<strong>stack traceback:</strong><br />\n")) << rows;
    EXPECT_NE(std::string::npos, rows.find("\t[string \"test\"]:1: in function")) << rows;
    // When Lua's own traceback is used, no "stack:" marker appears; that marker is kept for a
    // foreign traceback.
    EXPECT_EQ(std::string::npos, rows.find("\nstack:")) << rows;
}

TEST(ScriptManagerReport, ForeignTracebackIsAppendedAfterStackMarker) {
    LogCapture log;
    // `debug.traceback` is replaced with a function that returns "custom trace", and
    // `error('plain', 0)` adds no position, so the message is exactly "plain".
    ASSERT_TRUE(runLua(
        "savedTraceback = debug.traceback\n"
        "debug.traceback = function(m, l) return 'custom trace' end\n"
        "function failsWithCustomTrace() error('plain', 0) end"));
    lua_State* L = luaState();
    const int top = lua_gettop(L);
    EXPECT_THROW(luabind::call_function<void>(L, "failsWithCustomTrace"), luabind::error);
    lua_settop(L, top);
    // The real traceback is restored so that the report rows in later tests are built from it
    // again.
    ASSERT_TRUE(runLua("debug.traceback = savedTraceback"));
    EXPECT_NE(std::string::npos,
              log.text().find("<strong>Lua error:</strong> plain<br />\n"
                              "<strong>stack:</strong><br />\ncustom trace"))
        << log.text();
}

TEST(ScriptManagerReport, NonStringErrorValuesAreReportedWithoutFailing) {
    LogCapture log;
    // `error({code = 3})` raises a table and `error()` raises nil; neither has a text the report
    // can read directly.
    ASSERT_TRUE(runLua("function throwsTable() error({code = 3}) end\n"
                       "function throwsNothing() error() end"));
    lua_State* L = luaState();
    const int top = lua_gettop(L);
    EXPECT_THROW(luabind::call_function<void>(L, "throwsTable"), luabind::error);
    lua_settop(L, top);
    EXPECT_THROW(luabind::call_function<void>(L, "throwsNothing"), luabind::error);
    lua_settop(L, top);
    EXPECT_EQ(2, log.count("Lua error:"));
    EXPECT_NE(std::string::npos, log.text().find("table value")) << log.text();
}

// ---- printCallStack ----

TEST(ScriptManagerCallStack, ListsFramesLocalsAndTheBindingItself) {
    LogCapture log;
    ASSERT_TRUE(runLua("local function inspect()\n"
                       "  local count = 5\n"
                       "  local word = 'abc'\n"
                       "  local numeric = '42'\n"
                       "  local nothing = nil\n"
                       "  local flag = true\n"
                       "  local list = {}\n"
                       "  printCallStack()\n"
                       "end\n"
                       "inspect()"));
    std::string rows = log.text();
    // The binding shows as the innermost frame, with "###" in place of a source and line.
    EXPECT_NE(std::string::npos, rows.find("Lua:  ###:  printCallStack\n")) << rows;
    EXPECT_NE(std::string::npos, rows.find("Lua:    test (8):  inspect\n")) << rows;
    EXPECT_NE(std::string::npos, rows.find("Lua:      > count = 5\n")) << rows;
    EXPECT_NE(std::string::npos, rows.find("Lua:      > word = 'abc'\n")) << rows;
    // The string '42' is expected without quotes, while 'abc' keeps them.
    EXPECT_NE(std::string::npos, rows.find("Lua:      > numeric = 42\n")) << rows;
    EXPECT_NE(std::string::npos, rows.find("Lua:      > nothing = NIL\n")) << rows;
    EXPECT_NE(std::string::npos, rows.find("Lua:      > flag = true\n")) << rows;
    EXPECT_NE(std::string::npos, rows.find("Lua:      > list = <table 0x")) << rows;
}

// Every Lua allocation may step the collector, and a step runs the scripts'
// finalizers: the engine writes call stacks in the middle of its own changes
// (an entity's destroy request), so writing one must make nothing in Lua.
// Numbers are the case: Lua would turn each into a new string.
namespace allocations {
lua_Alloc original = nullptr;
void* originalData = nullptr;
int counted = 0;
// Counts only calls that need more memory: a new block, or a reallocation to a larger size. Frees
// and shrinks are not counted, so 16 to 32 bytes counts and 32 to 16 does not.
void* counting(void* ud, void* block, size_t oldSize, size_t newSize) {
    if (newSize > 0 && newSize > (block ? oldSize : 0)) ++counted;
    return original(ud, block, oldSize, newSize);
}
// Called from Lua, so `printCallStack` runs with a script frame live. The counting allocator is
// installed only around that call and then the original is restored. The result is -1 when nothing
// was printed, so "printed with zero allocations" cannot be confused with "printed nothing".
int printCountingAllocations(lua_State* L) {
    original = lua_getallocf(L, &originalData);
    counted = 0;
    lua_setallocf(L, counting, originalData);
    const bool printed = scripts()->printCallStack();
    lua_setallocf(L, original, originalData);
    lua_pushinteger(L, printed ? counted : -1);
    return 1;
}
} // namespace allocations

TEST(ScriptManagerCallStack, WritingItMakesNothingInLua) {
    lua_State* L = luaState();
    // Installs the counter as a global function that the chunk below calls.
    lua_register(L, "printCountingAllocations", &allocations::printCountingAllocations);
    LogCapture log;
    ASSERT_TRUE(runLua("local function inspect()\n"
                       "  local fraction = 4096.125\n"
                       "  local tiny = -7.25e-9\n"
                       "  local huge = 123456789012345678\n"
                       "  local word = 'abc'\n"
                       "  made = printCountingAllocations()\n"
                       "  texts = tostring(fraction) .. ' ' .. tostring(tiny) .. ' ' .. tostring(huge)\n"
                       "end\n"
                       "inspect()"));
    // "0" means the allocator saw no growth while the stack was written, numbers included.
    EXPECT_EQ("0", luaGlobalText("made"));
    // The numbers read as Lua writes them.
    std::string rows = log.text();
    // Lua's own `tostring` texts are the reference: each number in the log must read exactly as
    // Lua formats it.
    std::istringstream texts(luaGlobalText("texts"));
    for (const char* name : {"fraction", "tiny", "huge"}) {
        std::string text;
        texts >> text;
        EXPECT_NE(std::string::npos, rows.find(std::string("> ") + name + " = " + text + "\n")) << rows;
    }
}

TEST(ScriptManagerCallStack, NothingRunningWritesNothing) {
    scripts(); // created outside the capture: its start-up row is not ours
    LogCapture log;
    // With no Lua function running, the call returns false.
    EXPECT_FALSE(scripts()->printCallStack());
    EXPECT_EQ("", log.text());
}

// ---- the master registration ----

TEST(ScriptRegistration, GlobalsAndConstants) {
    ASSERT_TRUE(runLua(
        "bits = table.concat({bitwise_shift_right(-8, 1), bitwise_shift_left(1, 33),\n"
        "  bitwise_not(0), bitwise_and(2.5, 3), bitwise_or(2^32 - 1, 0), bitwise_and(3.5, 7),\n"
        "  bitwise_xor(6, 3), bitwise_shift_right(-1, 31), bitwise_or(0/0, 0)}, ' ')\n"
        "consts = table.concat({tostring(isDebugMode()), tostring(OS_WIN32), tostring(OS_DESKTOP),\n"
        "  QELTK_A, QELTK_F12, QELTK_PGDN, QELTK_DIVIDE, QELTK_ESCAPE, DEFAULT_TAG_NAME}, ' ')\n"
        "paths = ExtractFileExtention('a/b.c.png') .. ' ' .. ExtractFileName('a/b.png') ..\n"
        "  ' ' .. GetParentFolderPath('a/b.png')"));
    // Worked values: -8 shifted right by 1 is -4; 1 shifted left by 33 is 2; `not 0` is -1; 6 xor
    // 3 is 5; -1 shifted right by 31 stays -1. The expected values read 2.5 as 2 and 3.5 as 4.
    EXPECT_EQ("-4 2 -1 2 -2147483648 4 5 -1 -2147483648", luaGlobalText("bits"));
    EXPECT_EQ("false true true 65 123 34 111 27 Default", luaGlobalText("consts"));
    // Only the last extension is taken ("png" from "b.c.png"), and the parent path keeps its
    // trailing slash.
    EXPECT_EQ("png b a/", luaGlobalText("paths"));
}

// Every library of Lua 5.2's standard set is there, bit32 among them (Lua
// libraries a game brings pack bytes and hash with it), beside the engine's
// own bitwise functions.
TEST(ScriptRegistration, LuasStandardLibrariesAreOpen) {
    // A library counts as missing unless `_G` holds a table under its name and `package.loaded`
    // holds that same table, so an empty list means all nine are open.
    ASSERT_TRUE(runLua(
        "local missing = {}\n"
        "for _, name in ipairs({'coroutine', 'package', 'table', 'io', 'os', 'string', 'bit32', 'math',\n"
        "                       'debug'}) do\n"
        "  if type(_G[name]) ~= 'table' or package.loaded[name] ~= _G[name] then missing[#missing + 1] = name end\n"
        "end\n"
        "libraries = table.concat(missing, ' ')\n"
        "bits = table.concat({bit32.band(0xF0F0, 0xFF00), bit32.lshift(1, 31), bit32.extract(0xABCD, 4, 8),\n"
        "  bit32.bxor(-1, 0), bit32.arshift(-8, 1)}, ' ')"));
    EXPECT_EQ("", luaGlobalText("libraries"));
    // bit32 works in unsigned 32 bits: 0xF0F0 & 0xFF00 = 0xF000 = 61440; 1 << 31 = 2147483648;
    // bits 4 to 11 of 0xABCD are 0xBC = 188; -1 becomes 4294967295; -8 shifted right
    // arithmetically is -4, or 4294967292.
    EXPECT_EQ("61440 2147483648 188 4294967295 4294967292", luaGlobalText("bits"));
}

TEST(ScriptRegistration, VectorsAreZeroBasedAndRefuseOutOfRange) {
    LogCapture log;
    // Trace: size 0; after pushing 'a' and 'b', `get(1)` is 'b'; `erase(0)` leaves {'b'}, so
    // `get(0)` is 'b'. `get(1)`, `get(-1)` and `erase(5)` then fail, and `clear` gives size 0.
    ASSERT_TRUE(runLua(
        "local v = vector_string()\n"
        "local r = {v:size()}\n"
        "v:push_back('a'); v:push_back('b')\n"
        "r[#r + 1] = v:get(1)\n"
        "v:erase(0)\n"
        "r[#r + 1] = v:get(0)\n"
        "r[#r + 1] = tostring(pcall(function() return v:get(1) end))\n"
        "r[#r + 1] = tostring(pcall(function() return v:get(-1) end))\n"
        "r[#r + 1] = tostring(pcall(function() v:erase(5) end))\n"
        "v:clear(); r[#r + 1] = v:size()\n"
        "local f = vector_float(); f:push_back(1.5); r[#r + 1] = f:get(0)\n"
        "local u = vector_unsigned_short(); u:push_back(65535); r[#r + 1] = u:get(0)\n"
        "local p = vector_Vector2f(); p:push_back(Vector2f(1, 2)); r[#r + 1] = p:get(0).y\n"
        "vectors = table.concat(r, ' ')"));
    EXPECT_EQ("0 b b false false false 0 1.5 65535 2", luaGlobalText("vectors"));
}

TEST(ScriptRegistration, MathValues) {
    // Two-argument `Rectanglef(4, 2)` is centred on the origin, so its left top is (-2, -1).
    // `Rectanglef(1, 2, 3, 4)` has right 1 + 3 = 4 and height 4. `(3, 4) + (1, 1)` doubled is (8,
    // 10), and 3 / 2 gives z 1.5.
    ASSERT_TRUE(runLua(
        "local r = Rectanglef(4, 2)\n"
        "local lt = r:getLeftTop()\n"
        "local q = Rectanglef(1, 2, 3, 4)\n"
        "local v = Vector2f(3, 4)\n"
        "local w = (v + Vector2f(1, 1)) * 2\n"
        "local n = Vector3(1, 2, 3) / 2\n"
        "local c = Colorf(0.5, 0.25, 1, 1); c.r = 0.75\n"
        "math_values = table.concat({lt.x, lt.y, q:getRightBottom().x, q:getHeight(),\n"
        "  tostring(q:isInside(Vector2f(2, 3))), v:length(), w.x, w.y, n.z,\n"
        "  tostring(Vector2f(1, 2) == Vector2f(1, 2)), tostring((-v).x), c:getR(), c.g}, ' ')"));
    EXPECT_EQ("-2 -1 4 4 true 5 8 10 1.5 true -3 0.75 0.25", luaGlobalText("math_values"));
}
