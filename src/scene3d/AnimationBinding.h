#pragma once
// How luabind holds animations for Lua: by a counted pointer, so the
// script's values keep an animation alive and the last one to go frees it.
// Include this (instead of luabind alone) in every registration file that
// binds the class or returns one. A null pointer is pushed as nil.

#include "foundation/LuaCheckedPtrBinding.h"
#include "scene3d/Animation.h"

#include <luabind/luabind.hpp>

namespace luabind {

template <>
struct default_converter<QeltEngine::RefPtr<QeltEngine::Animation>> : detail::value_converter {
    using detail::value_converter::apply;

    void apply(lua_State* L, const QeltEngine::RefPtr<QeltEngine::Animation>& animation) {
        if (!animation) {
            lua_pushnil(L);
            return;
        }
        QeltEngine::makeInstance(L, animation, animation.get());
    }
};

template <>
struct default_converter<QeltEngine::RefPtr<QeltEngine::Animation> const>
    : default_converter<QeltEngine::RefPtr<QeltEngine::Animation>> {};

template <>
struct default_converter<QeltEngine::RefPtr<QeltEngine::Animation> const&>
    : default_converter<QeltEngine::RefPtr<QeltEngine::Animation>> {};

} // namespace luabind
