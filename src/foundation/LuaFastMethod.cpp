#include "foundation/LuaFastMethod.h"

#include "foundation/Log.h"

#include <luabind/detail/class_registry.hpp>
#include <luabind/detail/class_rep.hpp>

namespace QeltEngine {
namespace luafast {

namespace {

using luabind::detail::function_object;

// The number of parameters a luabind signature text names
// ("void setXY(RenderedObject&,float,float)" names 3).
int parameterCount(const std::string& text) {
    const std::string::size_type open = text.find('(');
    if (open == std::string::npos) return -1;
    int depth = 0;
    int commas = 0;
    bool any = false;
    for (std::string::size_type i = open + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(' || c == '<' || c == '[') {
            ++depth;
        } else if (c == ')' || c == '>' || c == ']') {
            if (depth == 0) break;
            --depth;
        } else if (c == ',' && depth == 0) {
            ++commas;
        }
        any = true;
    }
    return any ? commas + 1 : 0;
}

std::string overloadText(lua_State* L, const function_object* overload, const char* name) {
    overload->format_signature(L, name);
    std::string text = lua_tostring(L, -1);
    lua_pop(L, 1);
    return text;
}

function_object* overloadsOf(lua_State* L, int index) {
    lua_getupvalue(L, index, 1);
    auto* overloads = *static_cast<function_object**>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return overloads;
}

// In the table on top: `name` set to the fast entry (one below the table)
// where it holds luabind's function (two below).
void replaceIn(lua_State* L, const char* name) {
    if (!lua_istable(L, -1)) return;
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    const bool same = lua_rawequal(L, -1, -4);
    lua_pop(L, 1);
    if (!same) return;
    lua_pushstring(L, name);
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
}

} // namespace

bool install(lua_State* L, const luabind::type_id& self, const char* name, lua_CFunction fast) {
    const std::string wanted = lua_tostring(L, -1);
    lua_pop(L, 1);
    luabind::detail::class_registry* registry = luabind::detail::class_registry::get_registry(L);
    luabind::detail::class_rep* cls = registry->find_class(self);
    if (!cls) {
        Log::writeError("Lua fast method %s: its class is not registered", wanted.c_str());
        return false;
    }
    cls->get_table(L);
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    if (!luabind::detail::is_luabind_function(L, -1)) {
        Log::writeError("Lua fast method %s: class %s binds no such method", wanted.c_str(), cls->name());
        lua_pop(L, 2);
        return false;
    }
    // The fast entry decides for one overload by the number of arguments
    // alone, so no other overload may take as many.
    const int count = parameterCount(wanted);
    int same = 0;
    int clashes = 0;
    for (const function_object* f = overloadsOf(L, -1); f; f = f->next) {
        const std::string text = overloadText(L, f, name);
        if (text == wanted) ++same;
        else if (parameterCount(text) == count) ++clashes;
    }
    if (same != 1 || clashes != 0) {
        Log::writeError("Lua fast method %s: class %s has %d such overloads and %d others of as many arguments",
                        wanted.c_str(), cls->name(), same, clashes);
        lua_pop(L, 2);
        return false;
    }

    lua_getupvalue(L, -1, 1);
    lua_getupvalue(L, -2, 2);
    lua_pushnil(L); // the fast entry's own: the instance metatable it saw last
    lua_pushcclosure(L, fast, 3);
    // Stack: class table, luabind's function, the fast one. luabind copies
    // a base class's members into each derived class's table.
    for (const auto& entry : registry->get_classes()) {
        if (!entry.second) continue;
        entry.second->get_table(L);
        replaceIn(L, name);
        lua_pop(L, 1);
    }
    lua_pop(L, 3);
    return true;
}

bool isFastEntry(lua_State* L, int index) {
    if (!luabind::detail::is_luabind_function(L, index)) return false;
    return lua_tocfunction(L, index) != overloadsOf(L, index)->entry;
}

} // namespace luafast
} // namespace QeltEngine
