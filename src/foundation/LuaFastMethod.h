#pragma once
// Fast entries for the methods scripts call on many objects every frame
// (moving, turning, fading things). luabind's own path pays for the instance
// check, overload resolution over every candidate and a walk of the cast
// graph on each call; a fast entry does the one common case directly:
//
//   addLuaFastMethod<&RenderedObject::setXY>(L, "setXY");   // after module(L)[...]
//
// It takes the place of luabind's function of that name in the class table
// of the method's class and in every registered class that inherited it (and
// derived classes registered later copy it from there). It keeps luabind's
// upvalues, so the function still reads as the same bound function with the
// same overloads. It runs only when the call has the method's exact number
// of arguments, the object is a live checked handle of (a class derived
// from) the method's class and every argument passes luabind's own
// converter; anything else - a destroyed object, wrong or missing arguments,
// another overload, another class - goes to luabind's original entry with
// the stack untouched, so the Error rows, errors and overload choices are
// exactly luabind's. Only bool and number arguments and results qualify.

#include "foundation/LuaCheckedPtrBinding.h"

#include <luabind/detail/object_rep.hpp>
#include <luabind/exception_handler.hpp>
#include <luabind/make_function.hpp>

#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace QeltEngine {

namespace luafast {

// The object a call is made on and the rest of its parameters, for member
// functions and for free functions whose first parameter is the object.
template <class F>
struct Callable;
template <class R, class C, class... A>
struct Callable<R (C::*)(A...)> {
    using Self = C;
    using Result = R;
    static constexpr int kArgs = sizeof...(A);
    template <std::size_t I> using Arg = std::tuple_element_t<I, std::tuple<A...>>;
};
template <class R, class C, class... A>
struct Callable<R (C::*)(A...) const> : Callable<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct Callable<R (*)(C&, A...)> : Callable<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct Callable<R (*)(const C&, A...)> : Callable<R (C::*)(A...)> {};

template <class T>
using Converter = luabind::default_converter<std::remove_cv_t<std::remove_reference_t<T>>>;

template <class T>
constexpr bool kPlainValue = std::is_arithmetic_v<std::remove_cv_t<std::remove_reference_t<T>>>;

template <auto Fn, std::size_t... I>
constexpr bool plainArguments(std::index_sequence<I...>) {
    return (kPlainValue<typename Callable<decltype(Fn)>::template Arg<I>> && ... && true);
}

// luabind's own entry of the bound function this closure stands for: the
// closure holds luabind's upvalues, so that entry finds its overloads.
inline int callLuabind(lua_State* L) {
    auto* overloads = *static_cast<luabind::detail::function_object**>(lua_touserdata(L, lua_upvalueindex(1)));
    return overloads->entry(L);
}

// The object at stack index 1 as a `target`, when it is a live checked handle
// of such an object; null (and no row) otherwise.
inline void* quietSelf(lua_State* L, luabind::detail::class_id target) {
    void* userdata = lua_touserdata(L, 1);
    if (!userdata || !lua_getmetatable(L, 1)) return nullptr;
    // luabind tells its instances by their metatable (one per class). The
    // closure keeps the last one it has seen pass that test, so a run of
    // calls on objects of one class costs one comparison.
    if (lua_rawequal(L, -1, lua_upvalueindex(3))) {
        lua_pop(L, 1);
    } else if (luabind::detail::get_instance(L, 1)) {
        lua_replace(L, lua_upvalueindex(3));
    } else {
        lua_pop(L, 1);
        return nullptr;
    }
    auto* instance = static_cast<luabind::detail::object_rep*>(userdata);
    const std::pair<void*, int> access = instance->get_instance(LuaCheckedHolderAccess::queryId());
    if (!access.first || access.second < 0) return nullptr;
    return static_cast<const LuaCheckedHolderAccess*>(access.first)
        ->quietObjectAs(instance->crep()->casts(), target);
}

template <auto Fn, std::size_t... I>
bool argumentsMatch([[maybe_unused]] lua_State* L, std::index_sequence<I...>) {
    using C = Callable<decltype(Fn)>;
    return ((Converter<typename C::template Arg<I>>().compute_score(L, static_cast<int>(I) + 2) >= 0) && ...);
}

template <auto Fn, std::size_t... I>
int invoke([[maybe_unused]] lua_State* L, typename Callable<decltype(Fn)>::Self& self, std::index_sequence<I...>) {
    using C = Callable<decltype(Fn)>;
    if constexpr (std::is_void_v<typename C::Result>) {
        std::invoke(Fn, self, Converter<typename C::template Arg<I>>().from(L, static_cast<int>(I) + 2)...);
        return 0;
    } else {
        Converter<typename C::Result>().to(
            L, std::invoke(Fn, self, Converter<typename C::template Arg<I>>().from(L, static_cast<int>(I) + 2)...));
        return 1;
    }
}

template <auto Fn>
int entry(lua_State* L) {
    using C = Callable<decltype(Fn)>;
    using Self = typename C::Self;
    using Indices = std::make_index_sequence<C::kArgs>;
    if (lua_gettop(L) != C::kArgs + 1) return callLuabind(L);
    void* self = quietSelf(L, luabind::detail::registered_class<Self>::id);
    if (!self || !argumentsMatch<Fn>(L, Indices())) return callLuabind(L);
    int results = 0;
    bool failed = false;
    try {
        results = invoke<Fn>(L, *static_cast<Self*>(self), Indices());
    } catch (...) {
        // As luabind's entry does: the exception becomes the Lua error,
        // raised once nothing of this frame needs unwinding.
        failed = true;
        luabind::detail::handle_exception_aux(L);
    }
    if (failed) return lua_error(L);
    return results;
}

// Puts `fast` in place of the luabind function `name` of the class `self`
// and of every registered class holding that same function, after checking
// that one of its overloads has the signature `signature` (on the stack top,
// popped) and that no other overload takes as many arguments. A failed check
// is a Error row and leaves luabind's function alone.
bool install(lua_State* L, const luabind::type_id& self, const char* name, lua_CFunction fast);

// Whether the value at `index` is a fast entry in luabind's place.
bool isFastEntry(lua_State* L, int index);

} // namespace luafast

template <auto Fn>
bool addLuaFastMethod(lua_State* L, const char* name) {
    using C = luafast::Callable<decltype(Fn)>;
    static_assert(std::is_void_v<typename C::Result> || luafast::kPlainValue<typename C::Result>,
                  "a fast method returns nothing, a bool or a number");
    static_assert(luafast::plainArguments<Fn>(std::make_index_sequence<C::kArgs>()),
                  "a fast method takes bools and numbers only");
    luabind::detail::format_signature(L, name, luabind::detail::deduce_signature(Fn));
    return luafast::install(L, typeid(typename C::Self), name, &luafast::entry<Fn>);
}

} // namespace QeltEngine
