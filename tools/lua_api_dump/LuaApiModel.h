#pragma once
// What scripts can reach on a Lua state, as the binding library describes it:
// the registered classes with their members, the global functions and the
// global constants. Types are already written the way a script sees them
// ("number", "string", an engine class name ...).
#include <string>
#include <utility>
#include <vector>

struct lua_State;

namespace QeltEngine::LuaApi {

// How a result reaches the script. Only objects can be anything but copies:
// numbers, strings and booleans always arrive as Lua's own values.
enum class ResultKind {
    Copy,      // Lua owns a value of its own
    Handle,    // a checked handle: refused with a Lua error once the object is gone
    Shared,    // Lua holds a share of the object's ownership
    Pointer,   // a plain pointer into the engine: must outlive every script
    Reference, // a plain reference into the engine: the same
    PointerList, // a list (or pair, map ...) of plain pointers or references: the same
};

const char* resultKindName(ResultKind kind);
inline bool isRaw(ResultKind kind) {
    return kind == ResultKind::Pointer || kind == ResultKind::Reference || kind == ResultKind::PointerList;
}

// One way to call a function: its argument types and its result type (empty
// when it returns nothing).
struct Signature {
    std::vector<std::string> arguments;
    std::string result;
    ResultKind kind = ResultKind::Copy;
};

struct Member {
    enum class Kind { Constructor, Property, Method, StaticFunction, Operator };
    Kind kind = Kind::Method;
    std::string name;                // Lua name ("play", "onFinish", "__add")
    std::vector<Signature> overloads; // constructors, methods, functions, operators
    std::string type;                // properties: the value's type
    ResultKind typeKind = ResultKind::Copy; // properties: how the value arrives
    bool writable = false;           // properties: whether scripts can assign it
};

struct Constant {
    std::string name;
    std::string value; // as Lua source: 3, true, "text"
};

struct Class {
    std::string name;    // Lua name
    std::string cppName; // the C++ type, without namespaces of the engine
    std::vector<std::string> bases;
    std::vector<Member> members;     // own members only; inherited ones stay with the base
    std::vector<Constant> constants; // enumeration values reached as Class.NAME
};

struct Function {
    std::string name;
    std::vector<Signature> overloads;
};

// Everything the state's master registration added, sorted by name.
struct Api {
    std::vector<Class> classes;
    std::vector<Function> functions;
    std::vector<Constant> constants;
    // Globals of any other kind (plain Lua functions, tables, objects): name
    // and Lua type, so nothing registered goes unlisted.
    std::vector<Constant> others;
};

// The names of every member and function whose result (a property's value)
// is a plain pointer or reference, or a container of them: "Class:method", "Class.property",
// "Class.function", "function".
std::vector<std::pair<std::string, ResultKind>> rawResults(const Api& api);

// Walks `L`. `baseline` names the globals that exist before any engine
// registration (the standard libraries, luabind's own); they are left out.
Api readApi(lua_State* L, const std::vector<std::string>& baseline);

// The globals of a fresh state with the standard libraries and luabind open.
std::vector<std::string> baselineGlobals();

} // namespace QeltEngine::LuaApi
