#pragma once
// Turns luabind's C++ signature texts ("void setSize(SpriteEntity&,int,int)",
// with unregistered types as "custom [<mangled name>]") into the types a
// script sees: number, integer, string, boolean, any, or a class's Lua name.
#include "LuaApiModel.h"

#include <map>
#include <string>

namespace QeltEngine::LuaApi {

class TypeNames {
public:
    // A registered class: its mangled C++ type name and its Lua name.
    void addClass(const std::string& mangled, const std::string& luaName);

    // One overload text. `dropSelf` leaves out the first argument (the object
    // a method or constructor is called on).
    Signature parse(const std::string& text, bool dropSelf) const;

    // One C++ type as written in a signature text; empty for void and for the
    // Lua state luabind passes by itself.
    std::string luaType(const std::string& cppType) const;

    // A mangled type name, demangled, without the engine's namespace.
    std::string cppDisplayName(const std::string& mangled) const;

    // How a result of the C++ type `cppType` (Lua type `luaName`) reaches a
    // script. A container (a registered container class included) counts by
    // what it holds: one of plain pointers or references is a PointerList.
    ResultKind resultKind(const std::string& cppType, const std::string& luaName) const;

private:
    std::string fromCpp(std::string demangled) const;
    std::map<std::string, std::string> m_luaNameOfCpp; // demangled C++ name -> Lua name
    std::map<std::string, std::string> m_cppOfLuaName; // Lua name -> demangled C++ name
};

// Whether the demangled C++ type is a standard container (vector, list, map,
// set, pair, tuple, array, optional ...) whose elements, at any depth, are
// plain pointers or references.
bool holdsRawElements(const std::string& demangled);

// A demangled C++ type name, or the input when it is not a mangled name.
std::string demangle(const std::string& mangled);

} // namespace QeltEngine::LuaApi
