// Reads the API off a live Lua state through luabind's own bookkeeping: the
// class registry (every class_<> registered on the state, with its bases and
// its member table), the function objects behind every bound function (they
// print their C++ signature for "No matching overload" messages; the
// function_info module hands those texts out) and the global table.
#include "LuaApiModel.h"
#include "LuaApiTypes.h"
#include "foundation/LuaCheckedPtrBinding.h"

#include <lua.hpp>
#include <luabind/detail/class_registry.hpp>
#include <luabind/detail/class_rep.hpp>
#include <luabind/detail/primitives.hpp>
#include <luabind/function_introspection.hpp>
#include <luabind/luabind.hpp>
#include <luabind/make_function.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace luabind::detail {
int property_tag(lua_State*);
}

namespace QeltEngine::LuaApi {

namespace {

// Enumeration values declared with class_<>::enum_ live in a private map of
// the class record, which luabind only ever searches by name. An explicit
// instantiation may name a private member (access checks do not apply
// there), which lets this one template hand out the member pointer.
using StaticConstants = std::map<const char*, int, luabind::detail::ltstr>;
using StaticConstantsMember = StaticConstants luabind::detail::class_rep::*;
StaticConstantsMember staticConstantsMember();

template <StaticConstantsMember Member>
struct StaticConstantsAccess {
    friend StaticConstantsMember staticConstantsMember() { return Member; }
};
template struct StaticConstantsAccess<&luabind::detail::class_rep::m_static_constants>;

// The string keys of the table at `index`, sorted.
std::vector<std::string> tableKeys(lua_State* L, int index) {
    index = lua_absindex(L, index);
    std::vector<std::string> keys;
    lua_pushnil(L);
    while (lua_next(L, index)) {
        if (lua_type(L, -2) == LUA_TSTRING) keys.emplace_back(lua_tostring(L, -2));
        lua_pop(L, 1);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The signature texts of the bound function at `index` ("void play(SpriteEntity&)"),
// newest overload first as luabind chains them.
std::vector<std::string> overloadTexts(lua_State* L, int index) {
    index = lua_absindex(L, index);
    std::vector<std::string> texts;
    lua_getglobal(L, "function_info");
    lua_getfield(L, -1, "get_function_overloads");
    lua_pushvalue(L, index);
    if (lua_pcall(L, 1, 1, 0) == LUA_OK && lua_istable(L, -1)) {
        const int n = static_cast<int>(lua_rawlen(L, -1));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, -1, i);
            if (const char* s = lua_tostring(L, -1)) texts.emplace_back(s);
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 2);
    return texts;
}

class Reader {
public:
    explicit Reader(lua_State* L) : m_L(L) {
        auto* registry = luabind::detail::class_registry::get_registry(L);
        for (const auto& entry : registry->get_classes()) {
            luabind::detail::class_rep* crep = entry.second;
            if (!crep || crep->get_class_type() != luabind::detail::class_rep::cpp_class) continue;
            m_classes.push_back(crep);
            m_types.addClass(entry.first.name(), crep->name());
        }
        std::sort(m_classes.begin(), m_classes.end(),
                  [](auto* a, auto* b) { return std::string(a->name()) < b->name(); });
    }

    Api read(const std::vector<std::string>& baseline) {
        Api api;
        for (auto* crep : m_classes) api.classes.push_back(readClass(crep));
        readGlobals(api, baseline);
        return api;
    }

private:
    std::vector<Signature> signaturesAt(int index, bool dropSelf) {
        std::vector<Signature> result;
        for (const std::string& text : overloadTexts(m_L, index)) {
            Signature s = m_types.parse(text, dropSelf);
            bool seen = false;
            for (const Signature& other : result)
                seen = seen || (other.arguments == s.arguments && other.result == s.result &&
                                other.kind == s.kind);
            if (!seen) result.push_back(std::move(s));
        }
        std::sort(result.begin(), result.end(), [](const Signature& a, const Signature& b) {
            if (a.arguments.size() != b.arguments.size())
                return a.arguments.size() < b.arguments.size();
            return a.arguments < b.arguments;
        });
        return result;
    }

    // Whether the member `key` of the table on top equals the one some base
    // class holds: luabind copies base members into each derived table.
    bool isInherited(luabind::detail::class_rep* crep, const std::string& key) {
        for (auto* base : crep->bases()) {
            if (!base) continue;
            base->get_table(m_L);
            lua_getfield(m_L, -1, key.c_str());
            const bool same = lua_rawequal(m_L, -1, -3);
            lua_pop(m_L, 2);
            if (same) return true;
        }
        return false;
    }

    Class readClass(luabind::detail::class_rep* crep) {
        Class cls;
        cls.name = crep->name();
        cls.cppName = m_types.cppDisplayName(crep->type().name());
        for (auto* base : crep->bases())
            if (base) cls.bases.emplace_back(base->name());
        std::sort(cls.bases.begin(), cls.bases.end());

        crep->get_table(m_L);
        const int table = lua_gettop(m_L);
        for (const std::string& key : tableKeys(m_L, table)) {
            lua_getfield(m_L, table, key.c_str());
            if (!isInherited(crep, key)) readMember(cls, key);
            lua_pop(m_L, 1);
        }
        // Functions of the class's own scope (Class.name) that are not
        // members as well.
        crep->get_default_table(m_L);
        const int defaults = lua_gettop(m_L);
        for (const std::string& key : tableKeys(m_L, defaults)) {
            lua_getfield(m_L, table, key.c_str());
            lua_getfield(m_L, defaults, key.c_str());
            const bool alsoMember = lua_rawequal(m_L, -1, -2);
            // "__init" there is luabind's own constructor entry, listed already.
            if (!alsoMember && key.compare(0, 2, "__") != 0 &&
                luabind::detail::is_luabind_function(m_L, -1)) {
                Member m;
                m.kind = Member::Kind::StaticFunction;
                m.name = key;
                m.overloads = signaturesAt(-1, false);
                cls.members.push_back(std::move(m));
            }
            lua_pop(m_L, 2);
        }
        lua_pop(m_L, 2);

        for (const auto& value : (*crep).*staticConstantsMember())
            cls.constants.push_back({value.first, std::to_string(value.second)});
        std::sort(cls.constants.begin(), cls.constants.end(),
                  [](const Constant& a, const Constant& b) { return a.name < b.name; });
        return cls;
    }

    // The member value is on top of the stack.
    void readMember(Class& cls, const std::string& key) {
        Member m;
        m.name = key;
        if (lua_tocfunction(m_L, -1) == &luabind::detail::property_tag) {
            // A property is a closure over its getter and (when writable) its setter.
            m.kind = Member::Kind::Property;
            lua_getupvalue(m_L, -1, 1);
            std::vector<Signature> getter = signaturesAt(-1, true);
            lua_pop(m_L, 1);
            if (!getter.empty()) {
                m.type = getter.front().result;
                m.typeKind = getter.front().kind;
            }
            lua_getupvalue(m_L, -1, 2);
            m.writable = !lua_isnil(m_L, -1);
            lua_pop(m_L, 1);
        } else if (luabind::detail::is_luabind_function(m_L, -1)) {
            if (key == "__init") m.kind = Member::Kind::Constructor;
            else if (key.compare(0, 2, "__") == 0) m.kind = Member::Kind::Operator;
            else m.kind = Member::Kind::Method;
            // Operators keep both operands; every other member drops the object itself.
            m.overloads = signaturesAt(-1, m.kind != Member::Kind::Operator);
        } else {
            return; // luabind's own bookkeeping entries
        }
        cls.members.push_back(std::move(m));
    }

    void readGlobals(Api& api, const std::vector<std::string>& baseline) {
        const std::set<std::string> skip(baseline.begin(), baseline.end());
        std::set<std::string> classNames;
        for (auto* crep : m_classes) classNames.insert(crep->name());

        lua_pushglobaltable(m_L);
        const int globals = lua_gettop(m_L);
        for (const std::string& key : tableKeys(m_L, globals)) {
            if (skip.count(key) || classNames.count(key) || key == "function_info") continue;
            lua_getfield(m_L, globals, key.c_str());
            readGlobal(api, key);
            lua_pop(m_L, 1);
        }
        lua_pop(m_L, 1);
    }

    // The global's value is on top of the stack.
    void readGlobal(Api& api, const std::string& name) {
        const int type = lua_type(m_L, -1);
        if (luabind::detail::is_luabind_function(m_L, -1)) {
            api.functions.push_back({name, signaturesAt(-1, false)});
        } else if (type == LUA_TNUMBER) {
            const lua_Number n = lua_tonumber(m_L, -1);
            char text[64];
            if (n == std::floor(n) && std::fabs(n) < 1e15)
                std::snprintf(text, sizeof text, "%lld", static_cast<long long>(n));
            else
                std::snprintf(text, sizeof text, "%.9g", static_cast<double>(n));
            api.constants.push_back({name, text});
        } else if (type == LUA_TBOOLEAN) {
            api.constants.push_back({name, lua_toboolean(m_L, -1) ? "true" : "false"});
        } else if (type == LUA_TSTRING) {
            api.constants.push_back({name, quoted(lua_tostring(m_L, -1))});
        } else if (type == LUA_TTABLE) {
            // A module table: its bound functions are listed as module.name.
            const int table = lua_gettop(m_L);
            bool any = false;
            for (const std::string& key : tableKeys(m_L, table)) {
                lua_getfield(m_L, table, key.c_str());
                if (luabind::detail::is_luabind_function(m_L, -1)) {
                    api.functions.push_back({name + "." + key, signaturesAt(-1, false)});
                    any = true;
                }
                lua_pop(m_L, 1);
            }
            if (!any) api.others.push_back({name, "table"});
        } else if (type == LUA_TFUNCTION) {
            // A plain C function (lua_register): callable, but its arguments
            // are known only to its notes.
            api.functions.push_back({name, {}});
        } else {
            api.others.push_back({name, luaL_typename(m_L, -1)});
        }
    }

    static std::string quoted(const std::string& text) {
        std::string out = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\') out += '\\';
            if (c == '\n') out += "\\n";
            else out += c;
        }
        return out + "\"";
    }

    lua_State* m_L;
    std::vector<luabind::detail::class_rep*> m_classes;
    TypeNames m_types;
};

} // namespace

const char* resultKindName(ResultKind kind) {
    switch (kind) {
    case ResultKind::Copy: return "copy";
    case ResultKind::Handle: return "checked handle";
    case ResultKind::Shared: return "shared";
    case ResultKind::Pointer: return "raw pointer";
    case ResultKind::Reference: return "reference";
    case ResultKind::PointerList: return "list of raw pointers";
    }
    return "copy";
}

std::vector<std::pair<std::string, ResultKind>> rawResults(const Api& api) {
    std::vector<std::pair<std::string, ResultKind>> found;
    const auto overloads = [&](const std::string& name, const std::vector<Signature>& signatures) {
        for (const Signature& s : signatures) {
            if (!isRaw(s.kind)) continue;
            found.emplace_back(name, s.kind);
            return;
        }
    };
    for (const Class& cls : api.classes) {
        for (const Member& m : cls.members) {
            switch (m.kind) {
            case Member::Kind::Property:
                if (isRaw(m.typeKind)) found.emplace_back(cls.name + "." + m.name, m.typeKind);
                break;
            case Member::Kind::Method: overloads(cls.name + ":" + m.name, m.overloads); break;
            case Member::Kind::StaticFunction:
            case Member::Kind::Operator: overloads(cls.name + "." + m.name, m.overloads); break;
            case Member::Kind::Constructor: break;
            }
        }
    }
    for (const Function& f : api.functions) overloads(f.name, f.overloads);
    return found;
}

Api readApi(lua_State* L, const std::vector<std::string>& baseline) {
    luabind::bind_function_introspection(L);
    const int top = lua_gettop(L);
    Api api = Reader(L).read(baseline);
    lua_settop(L, top);
    return api;
}

std::vector<std::string> baselineGlobals() {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luabind::open(L);
    lua_pushglobaltable(L);
    std::vector<std::string> names = tableKeys(L, -1);
    lua_close(L);
    return names;
}

} // namespace QeltEngine::LuaApi
