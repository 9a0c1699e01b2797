#pragma once
// How luabind holds XML elements and attributes for Lua: by shared pointers,
// one value per object while a script holds it
// (foundation/LuaOneValueBinding.h). Include this (instead of luabind alone)
// in every file that binds the classes, returns one or takes one from Lua.

#include "foundation/LuaOneValueBinding.h"
#include "resources/XMLDocument.h"

#include <memory>

namespace QeltEngine {

// Each value holds a shared pointer, so its object stays at its address
// while the value is kept.
template <>
struct LuaOneValue<XMLDocument::XMLElement> : LuaOneValueKept<LuaValueKeeping::kShared> {};
template <>
struct LuaOneValue<XMLDocument::XMLAttribute> : LuaOneValueKept<LuaValueKeeping::kShared> {};

} // namespace QeltEngine

namespace luabind {

template <>
struct default_converter<std::shared_ptr<QeltEngine::XMLDocument::XMLElement>>
    : QeltEngine::LuaOneValueSharedConverter<QeltEngine::XMLDocument::XMLElement> {};
template <>
struct default_converter<std::shared_ptr<QeltEngine::XMLDocument::XMLElement> const&>
    : QeltEngine::LuaOneValueSharedConverter<QeltEngine::XMLDocument::XMLElement> {};
template <>
struct default_converter<std::shared_ptr<QeltEngine::XMLDocument::XMLAttribute>>
    : QeltEngine::LuaOneValueSharedConverter<QeltEngine::XMLDocument::XMLAttribute> {};
template <>
struct default_converter<std::shared_ptr<QeltEngine::XMLDocument::XMLAttribute> const&>
    : QeltEngine::LuaOneValueSharedConverter<QeltEngine::XMLDocument::XMLAttribute> {};

} // namespace luabind
