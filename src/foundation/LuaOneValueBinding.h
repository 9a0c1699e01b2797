#pragma once
// One engine object, one Lua value, also for the objects scripts reach
// without a checked handle (LuaCheckedPtrBinding.h keeps it for those): an
// object that outlives the scripts' state, reached through a plain pointer
// or a reference (the audio manager, the window, a player of the profiles
// manager), a part of an object, returned by reference (a player's game
// state), and an object held by a shared pointer (an XML element). Its value
// is made once, kept in a registry table of its class by the object's
// address, and found there again by every later push, whichever call makes
// it: `rawequal` holds, and the fields a script sets on the value and the
// weak tables keyed by it stay with the object.
//
// A class takes part by a specialization of LuaOneValue (below) in the
// binding header of its family (persistence/PersistenceBinding.h ...), which
// every translation unit that hands the class to luabind, or takes it from
// luabind, includes: without it a file would convert the class with
// luabind's own converters, and one type with two converters in one program
// is one too many. An address names one object only while no object can be
// freed and another made at its address as long as the kept value lives:
// each specialization says why that holds for its class.

#include "foundation/LuaCheckedPtrBinding.h"

#include <luabind/luabind.hpp>
#include <luabind/std_shared_ptr_converter.hpp>

#include <memory>
#include <type_traits>

namespace QeltEngine {

// How long the one value of an object of a class is kept.
enum class LuaValueKeeping {
    // The class does not take part: luabind makes a new value at each push.
    kNone,
    // The object outlives the scripts' state: its value is kept as long as
    // the state (so fields set on it last as long as the object). Plain
    // pointers and references.
    kForState,
    // A part of an object, returned by reference: its value is kept while a
    // script holds it or its owner's value (the getter ties the two with
    // luaPartOfSelf, below), and keeps the owner's value alive. A part of an
    // object that outlives the state lasts as long, through its owner's value.
    kWithOwner,
    // Held by a shared pointer, which each value holds: the value is kept
    // only while a script holds it, and keeps the object alive meanwhile.
    // Pushed only as a shared pointer (LuaOneValueSharedConverter).
    kShared,
};

template <LuaValueKeeping Keeping>
struct LuaOneValueKept {
    static constexpr LuaValueKeeping keeping = Keeping;
};

// Specialized as `template <> struct LuaOneValue<C> : LuaOneValueKept<...> {};`.
template <class T>
struct LuaOneValue : LuaOneValueKept<LuaValueKeeping::kNone> {};

// Whether plain pointers and references to T are pushed as its one value.
template <class T>
constexpr bool kLuaOneValueByPointer = LuaOneValue<T>::keeping == LuaValueKeeping::kForState ||
                                       LuaOneValue<T>::keeping == LuaValueKeeping::kWithOwner;

// Their plain pointers and references are converted below, not by the
// converter LuaCheckedPtrBinding.h gives every other class.
template <class T>
struct HasOwnLuaPointerConverter<T, std::enable_if_t<kLuaOneValueByPointer<T>>> : std::true_type {};

namespace LuaOneValues {

// Pushes the value kept for `object` as an object of the registered class
// `cls`: true; false, nothing pushed, when none is kept (or the one kept was
// let go by a script's own call of its finalizer). Makes nothing, so raises
// nothing.
bool pushKept(lua_State* L, luabind::detail::class_id cls, const void* object);

// Keeps the value at `index` as `object`'s, for the state's life or only
// while it is held (`whileHeld`). In a protected call of its own: an error
// (memory running out) leaves as luabind::error with its value on top of the
// stack, the value at `index` removed.
void keep(lua_State* L, int index, luabind::detail::class_id cls, const void* object, bool whileHeld);

// Ties the part's value at `part` to its owner's at `owner`: the part keeps
// the owner alive and the owner the part, so each lives as long as either is
// held. Made once: a tie already made is left as it is. Protected as keep.
void tiePart(lua_State* L, int part, int owner);

} // namespace LuaOneValues

// Pushes `object`'s one value, made the first time with a copy of `holder`
// (the pointer its value holds) as luabind would make it.
template <class T, class P>
void pushOneValue(lua_State* L, const P& holder, T* object) {
    using Plain = std::remove_const_t<T>;
    constexpr LuaValueKeeping keeping = LuaOneValue<Plain>::keeping;
    static_assert(keeping != LuaValueKeeping::kNone, "the class takes no part: specialize LuaOneValue");
    const luabind::detail::class_id cls = luabind::detail::registered_class<Plain>::id;
    if (LuaOneValues::pushKept(L, cls, object)) return;
    makeInstance(L, holder, object);
    LuaOneValues::keep(L, -1, cls, object, keeping != LuaValueKeeping::kForState);
}

// The policy of a getter that returns a part of its object by reference
// (argument 1), in place of luabind's dependency(result, _1), which would add
// a reference to the reused value at every call.
struct LuaPartOfSelfPolicy {
    static void precall(lua_State*, const luabind::index_map&) {}
    static void postcall(lua_State* L, const luabind::index_map& indices) {
        LuaOneValues::tiePart(L, indices[0], indices[1]);
    }
};

inline luabind::detail::policy_cons<LuaPartOfSelfPolicy, luabind::detail::null_type> luaPartOfSelf() {
    return {};
}

// The policy of a constructor of a class held by a shared pointer whose
// objects come back to scripts (an element added to another): the value the
// script made is kept as the new object's one value.
template <class T>
struct LuaKeptOnConstructionPolicy {
    static void precall(lua_State*, const luabind::index_map&) {}
    static void postcall(lua_State* L, const luabind::index_map& indices) {
        static_assert(LuaOneValue<T>::keeping == LuaValueKeeping::kShared, "only shared objects come back");
        const luabind::detail::class_id cls = luabind::detail::registered_class<T>::id;
        const luabind::detail::object_rep* made = luabind::detail::get_instance(L, indices[1]);
        if (!made) return;
        const void* object = made->get_instance(cls).first;
        if (object) LuaOneValues::keep(L, indices[1], cls, object, true);
    }
};

template <class T>
luabind::detail::policy_cons<LuaKeptOnConstructionPolicy<T>, luabind::detail::null_type> luaKeptOnConstruction() {
    return {};
}

// The converter of std::shared_ptr<T> for a class that keeps kShared values;
// the family's header names it for both forms:
//   template <> struct default_converter<std::shared_ptr<E>> : LuaOneValueSharedConverter<E> {};
//   template <> struct default_converter<std::shared_ptr<E> const&> : LuaOneValueSharedConverter<E> {};
template <class T>
struct LuaOneValueSharedConverter : luabind::detail::shared_ptr_converter<std::shared_ptr<T>> {
    static_assert(LuaOneValue<T>::keeping == LuaValueKeeping::kShared, "specialize LuaOneValue as kShared");
    using luabind::detail::shared_ptr_converter<std::shared_ptr<T>>::apply;

    void apply(lua_State* L, const std::shared_ptr<T>& pointer) {
        if (!pointer) {
            lua_pushnil(L);
            return;
        }
        // One luabind made from a Lua value of a class without
        // shared_from_this names that value, as luabind pushes it.
        if (const auto* made = std::get_deleter<luabind::detail::shared_ptr_deleter>(pointer)) {
            made->life_support.push(L);
            return;
        }
        pushOneValue(L, pointer, pointer.get());
    }
};

} // namespace QeltEngine

namespace luabind {

// Plain pointers and references of the classes that take part: converted
// from Lua as luabind does, pushed as the object's one value.
template <class T>
struct default_converter<T*, std::enable_if_t<QeltEngine::kLuaOneValueByPointer<T>>> : detail::pointer_converter {
    using detail::pointer_converter::apply;

    void apply(lua_State* L, T* object) {
        if (!object) {
            lua_pushnil(L);
            return;
        }
        QeltEngine::pushOneValue(L, object, object);
    }
};

template <class T>
struct default_converter<T const*, std::enable_if_t<QeltEngine::kLuaOneValueByPointer<T>>>
    : detail::const_pointer_converter {
    using detail::const_pointer_converter::apply;

    void apply(lua_State* L, T const* object) {
        if (!object) {
            lua_pushnil(L);
            return;
        }
        QeltEngine::pushOneValue(L, object, object);
    }
};

template <class T>
struct default_converter<T&, std::enable_if_t<QeltEngine::kLuaOneValueByPointer<T>>> : detail::ref_converter {
    using detail::ref_converter::apply;

    void apply(lua_State* L, T& object) { QeltEngine::pushOneValue(L, &object, &object); }
};

template <class T>
struct default_converter<T const&, std::enable_if_t<QeltEngine::kLuaOneValueByPointer<T>>>
    : detail::const_ref_converter {
    using detail::const_ref_converter::apply;

    void apply(lua_State* L, T const& object) { QeltEngine::pushOneValue(L, &object, &object); }
};

} // namespace luabind
