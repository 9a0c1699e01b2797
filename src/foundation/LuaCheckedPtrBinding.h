#pragma once
// How luabind holds engine objects for Lua: through checked handles. Include
// this (instead of luabind alone) in every registration file that binds a
// class held by LuaCheckedPtr<T> or returns one:
//
//   class_<Entity, LuaCheckedPtr<Entity>>("Entity") ...
//   .def("getParent", &getParentHandle)   // returns LuaCheckedPtr<Entity>
//
// A handle whose object is gone (or no longer matches its record) is pushed
// as nil, and a Lua value holding one matches no parameter type, so luabind
// refuses the call ("No matching overload found") and no engine code runs.

#include "foundation/LuaCheckedPtr.h"

#include <luabind/luabind.hpp>

#include <stdexcept>
#include <utility>

namespace luabind {
namespace detail {

template <class T, class Pointee>
class pointer_holder<QeltEngine::LuaCheckedPtr<T>, Pointee> : public instance_holder {
public:
    using Handle = QeltEngine::LuaCheckedPtr<T>;

    pointer_holder(Handle p, class_id dynamic_id, void* dynamic_ptr)
        : instance_holder(false), m_p(std::move(p)), m_dynamicId(dynamic_id),
          m_dynamicPtr(dynamic_ptr) {}

    std::pair<void*, int> get(cast_graph const& casts, class_id target) const override {
        if (target == registered_class<Handle>::id)
            return std::pair<void*, int>(&m_p, 0);
        // The liveness check (and its Error row) happens here, before any
        // conversion: a refused handle scores as no match at all.
        T* object = m_p.get();
        if (!object) return std::pair<void*, int>(static_cast<void*>(nullptr), -1);
        return casts.cast(object, registered_class<T>::id, target, m_dynamicId, m_dynamicPtr);
    }

    // Handles own nothing, so there is no ownership to give up.
    void release() override {}

private:
    mutable Handle m_p;
    class_id m_dynamicId;
    void* m_dynamicPtr;
};

} // namespace detail

// Pushing a handle: nil for a refused one (checked once, so one Error row),
// otherwise a Lua value of the object's own registered class holding a copy.
template <class T>
struct default_converter<QeltEngine::LuaCheckedPtr<T>> : detail::value_converter {
    using detail::value_converter::apply;

    void apply(lua_State* L, const QeltEngine::LuaCheckedPtr<T>& handle) {
        if (!handle.get()) {
            lua_pushnil(L);
            return;
        }
        detail::make_instance(L, handle);
    }
};

template <class T>
struct default_converter<QeltEngine::LuaCheckedPtr<T> const>
    : default_converter<QeltEngine::LuaCheckedPtr<T>> {};

template <class T>
struct default_converter<QeltEngine::LuaCheckedPtr<T> const&>
    : default_converter<QeltEngine::LuaCheckedPtr<T>> {};

} // namespace luabind
