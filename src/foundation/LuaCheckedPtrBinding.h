#pragma once
// How luabind holds engine objects and values for Lua. Include this (instead
// of luabind alone) in every file that binds a class, hands a value to Lua or
// takes one from it (tools/check_lua_bindings.py checks it).
//
// Engine objects go through checked handles:
//
//   class_<Entity, LuaCheckedPtr<Entity>>("Entity") ...
//   .def("getParent", &getParentHandle)   // returns LuaCheckedPtr<Entity>
//
// A handle whose object is gone (or no longer matches its record) is pushed
// as nil, and a Lua value holding one matches no parameter type, so luabind
// refuses the call ("No matching overload found") and no engine code runs.
//
// Every holder luabind keeps for a Lua value (a handle's, a copy's, a
// pointer's: see "Values" below) is made through makeInstance and listed
// with its state (LuaListedHolder.h), so it is let go however the state
// closes.

#include "foundation/LuaCheckedPtr.h"
#include "foundation/LuaListedHolder.h"
#include "foundation/RefCounted.h"

#include <luabind/adopt_policy.hpp>
#include <luabind/luabind.hpp>
#include <luabind/shared_ptr_converter.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace QeltEngine {

// What the fast entries of hot methods (LuaFastMethod.h) ask of the holder of
// a checked handle. A holder answers luabind's lookup for queryId() with this
// part of itself; holders of any other kind find no such class and answer null.
class LuaCheckedHolderAccess : public LuaListedHolder {
public:
    static luabind::detail::class_id queryId() {
        return luabind::detail::registered_class<LuaCheckedHolderAccess>::id;
    }

    // The object as the registered class `target`, or null when the handle is
    // refused or the object is no `target`. Writes no row: the caller hands
    // every refusal to luabind's own path, which reports it.
    virtual void* quietObjectAs(luabind::detail::cast_graph const& casts,
                                luabind::detail::class_id target) const = 0;

    // The id of the object the handle names, dead or alive: two values name
    // one object exactly when their ids are equal.
    virtual uint32_t objectId() const = 0;

    // One object, one Lua value: the value made for a handle is kept as its
    // object's value in the state (anchored while the object lives, so the
    // fields a script sets on it and the weak tables keyed by it last as
    // long as the object; let go once it is gone, when the script's own
    // copies of the value are all that keep it; a value not `anchored`
    // (anchorsValue) only while a script holds it). Pushes that value of `record`'s object, when there is one of the
    // class a new value would get or of a class derived from it
    // (`dynamicType`: the object's type now; one made while the object was
    // being constructed has a base class; `staticClass`: the pushed handle's
    // class); false (nothing pushed) otherwise. Makes nothing, so raises
    // nothing.
    static bool pushValueOf(lua_State* L, const LuaCheckData* record, const std::type_info& dynamicType,
                            luabind::detail::class_id staticClass, bool anchored);

    // Lets go the anchors of the values whose objects are gone since (their
    // teardown queued them, LuaValueAnchors.h). Main thread of L's state.
    static void letGoneAnchorsGo(lua_State* L);

    // The value at `index` of L, when it holds a handle of a class with a
    // successor (below) of type `type` whose object is gone, is pointed at
    // `object` (that type's successor, named by `record`) and kept as its
    // one value: true then, and the scripts that held the old object's value
    // now reach the new object through it. False, nothing changed, for any
    // other value. Raises nothing.
    static bool handOver(lua_State* L, int index, void* object, LuaCheckData* record,
                         const std::type_info& type, bool anchored);

    // Notes what the value of this holder was made for, once it is made:
    // the object's type then and whether the value's class is that type's.
    void noteMadeFor(const std::type_info& dynamicType, bool ownClass) {
        m_madeFor = &dynamicType;
        m_ownClass = ownClass;
    }

protected:
    LuaCheckedHolderAccess() = default;
    ~LuaCheckedHolderAccess() = default;

    bool holdsHandle() const override { return true; }
    // The record of the handle, as it is (no successor followed).
    virtual const LuaCheckData* handleRecord() const = 0;
    // Whether the handle is of a class with a successor, of type `type`,
    // and its object is gone; pointAt then points it at `object`.
    virtual bool takesSuccessor(const std::type_info& type) const = 0;
    virtual void pointAt(void* object) = 0;

private:
    const std::type_info* m_madeFor = nullptr;
    bool m_ownClass = false;
};

// The object's type as luabind picks its class: the dynamic type of a
// polymorphic object, the static one otherwise.
template <class T>
const std::type_info& dynamicTypeOf(T* object) {
    if constexpr (std::is_polymorphic_v<T>) return typeid(*object);
    else return typeid(T);
}

// Whether the value of an object of class T lasts as long as the object
// (anchored while it lives) or only while a script holds it. An object with a
// life of its own has its value for its life; a reference-counted class says
// so itself (`static constexpr bool kLuaValueLastsWithObject = true`, as
// resources and notifications do), since a plain one may live only by the
// references scripts' values give it.
template <class T, class = void>
struct LuaValueLastsWithObject : std::bool_constant<!std::is_base_of_v<RefCounted, T>> {};
template <class T>
struct LuaValueLastsWithObject<T, std::void_t<decltype(T::kLuaValueLastsWithObject)>>
    : std::bool_constant<T::kLuaValueLastsWithObject> {};

// Whether the value of `record`'s object, pushed as a handle of class T, is
// anchored while the object lives.
template <class T>
bool anchorsValue(const LuaCheckData* record) {
    return LuaValueLastsWithObject<T>::value && !(record && record->isOwnedByItsValue());
}

// A class whose object scripts reach through a handle that outlives it (the
// console's global) declares `static T* luaSuccessor()`: using a handle
// whose object of that class is gone asks for it (made again, or null: none).
// The new object's value is the old one's when its maker hands that over
// (LuaCheckedHolderAccess::handOver, pushSuccessorValue): then the scripts'
// copies of the old value reach it. Any other value of a gone object stays
// refused: the new object has its one value already.
template <class T, class = void>
struct HasLuaSuccessor : std::false_type {};
template <class T>
struct HasLuaSuccessor<T, std::void_t<decltype(T::luaSuccessor())>> : std::true_type {};

// Pushes a new Lua value of class `cls` without its holder, as luabind's
// push_new_instance does, in a protected call of its own: making the value
// may take a step of the collector, which may raise a finalizer's error (one
// written into a metatable after setmetatable, or one Lua could not call).
// That error leaves as luabind::error, with its value on top of the stack,
// so the C++ frames between here and luabind's entry unwind (the handle and
// the result being pushed are destroyed) before luabind raises it again as
// the call's error. With an `objectId` (not 0), the same step keeps the
// value as that object's one value (LuaCheckedHolderAccess::pushValueOf),
// `anchored` while the object lives or only while a script holds it.
luabind::detail::object_rep* pushNewInstance(lua_State* L, luabind::detail::class_rep* cls,
                                             uint32_t objectId = 0, bool anchored = true);

// The class of the value of an object whose own type (`dynamicType`) has no
// class: the most derived of the classes derived from `from` (the class of
// `object`, the pointer pushed) that the object is, so that the value gets
// the same class whichever handle it is first pushed as (a cursor met in the
// tree as an Entity or through its own getter as a CursorEntity). Null when
// `from` is not registered.
luabind::detail::class_rep* classOfUnlistedType(const luabind::detail::class_map& classes, void* object,
                                                 luabind::detail::class_id from, const std::type_info& dynamicType,
                                                 luabind::detail::class_id dynamicId, void* dynamicPtr);

// luabind's holder of anything but a handle (a copy the value owns, an
// owning or counted pointer, a plain pointer to an object that lives
// elsewhere), listed: luabind's own in every other way.
template <class P>
class LuaValueHolder final : public luabind::detail::pointer_holder<P>, public LuaListedHolder {
public:
    LuaValueHolder(P p, luabind::detail::class_id dynamicId, void* dynamicPtr)
        : luabind::detail::pointer_holder<P>(std::move(p), dynamicId, dynamicPtr) {}

private:
    void destroyAndFree() override {
        void* storage = this;
        this->~LuaValueHolder();
        std::free(storage);
    }
};

// The holder of a Lua value made for `P`.
template <class P>
struct LuaHolderOf {
    using type = LuaValueHolder<P>;
};
template <class T>
struct LuaHolderOf<LuaCheckedPtr<T>> {
    using type = luabind::detail::pointer_holder<LuaCheckedPtr<T>>;
};

// luabind's make_instance for the pointer `p` to `object`, its one step that
// makes a Lua value through pushNewInstance. The holder made is listed
// with L's state and returned; `ownClass` tells whether the value's class
// is the object's dynamic one.
template <class P, class T>
typename LuaHolderOf<P>::type* makeInstance(lua_State* L, P p, T* object, uint32_t objectId = 0,
                                            bool* ownClass = nullptr, bool anchored = true) {
    using namespace luabind::detail;
    const std::pair<class_id, void*> dynamic = get_dynamic_class(L, object);
    // As luabind's get_pointee_class: the dynamic type's class, else (unlike
    // luabind, which takes the pointer's own) the most derived class the
    // object is.
    lua_rawgetp(L, LUA_REGISTRYINDEX, &class_map_tag);
    const class_map& classes = *static_cast<const class_map*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    class_rep* own = classes.get(dynamic.first);
    void* pushed = const_cast<std::remove_const_t<T>*>(object);
    class_rep* cls = own ? own
                         : classOfUnlistedType(classes, pushed, registered_class<T>::id, dynamicTypeOf(object),
                                               dynamic.first, dynamic.second);
    if (!cls) throw std::runtime_error("Trying to use unregistered class");
    if (ownClass) *ownClass = own != nullptr;
    object_rep* instance = pushNewInstance(L, cls, objectId, anchored);
    using Holder = typename LuaHolderOf<P>::type;
    // Larger than the buffer luabind keeps inside the value (32 bytes), so
    // luabind stores it apart, where it outlives the value's memory.
    static_assert(sizeof(Holder) > 32, "a listed holder must lie outside the Lua value");
    void* storage = instance->allocate(sizeof(Holder));
    try {
        new (storage) Holder(std::move(p), dynamic.first, dynamic.second);
    } catch (...) {
        instance->deallocate(storage);
        lua_pop(L, 1);
        throw;
    }
    auto* holder = static_cast<Holder*>(storage);
    instance->set_instance(holder);
    // pushNewInstance left the slot listing takes.
    holder->list(L);
    return holder;
}

} // namespace QeltEngine

namespace luabind {
namespace detail {

template <class T, class Pointee>
class pointer_holder<QeltEngine::LuaCheckedPtr<T>, Pointee> : public instance_holder,
                                                              public QeltEngine::LuaCheckedHolderAccess {
public:
    using Handle = QeltEngine::LuaCheckedPtr<T>;

    pointer_holder(Handle p, class_id dynamic_id, void* dynamic_ptr)
        : instance_holder(false), m_p(std::move(p)), m_dynamicId(dynamic_id),
          m_dynamicPtr(dynamic_ptr) {}

    std::pair<void*, int> get(cast_graph const& casts, class_id target) const override {
        // The engine's own look at the holder follows nothing: a successor
        // being made hands its value over through it.
        if (target == queryId())
            return std::pair<void*, int>(
                const_cast<QeltEngine::LuaCheckedHolderAccess*>(
                    static_cast<const QeltEngine::LuaCheckedHolderAccess*>(this)),
                0);
        followSuccessor();
        if (target == registered_class<Handle>::id)
            return std::pair<void*, int>(&m_p, 0);
        // The liveness check (and its Error row) happens here, before any
        // conversion: a refused handle scores as no match at all.
        T* object = m_p.get();
        if (!object) return std::pair<void*, int>(static_cast<void*>(nullptr), -1);
        return castTo(casts, object, target);
    }

    void* quietObjectAs(cast_graph const& casts, class_id target) const override {
        followSuccessor();
        T* object = m_p.getQuietly();
        if (!object) return nullptr;
        const std::pair<void*, int> cast = castTo(casts, object, target);
        return cast.second < 0 ? nullptr : cast.first;
    }

    uint32_t objectId() const override {
        followSuccessor();
        const QeltEngine::LuaCheckData* record = m_p.record();
        return record ? record->watchedId : 0;
    }

    // Handles own nothing, so there is no ownership to give up.
    void release() override {}

protected:
    const QeltEngine::LuaCheckData* handleRecord() const override { return m_p.record(); }

    void destroyAndFree() override {
        void* storage = this;
        this->~pointer_holder();
        std::free(storage);
    }

    bool takesSuccessor(const std::type_info& type) const override {
        if constexpr (QeltEngine::HasLuaSuccessor<T>::value)
            return type == typeid(T) && !m_p.isNull() && !m_p.getQuietly();
        else
            return false;
    }

    void pointAt(void* object) override {
        if constexpr (QeltEngine::HasLuaSuccessor<T>::value) {
            T* next = static_cast<T*>(object);
            m_p = Handle(next);
            m_dynamicPtr = dynamic_cast<void*>(next);
            m_castTarget = unknown_class;
        }
    }

private:
    // Has the successor made, which takes this value over if it is the one
    // its maker hands over (a value of the object that went, as the console
    // takes its global's).
    void followSuccessor() const {
        if constexpr (QeltEngine::HasLuaSuccessor<T>::value) {
            if (m_p.isNull() || m_p.getQuietly()) return;
            T::luaSuccessor();
        }
    }

    // The cast graph's answer, kept for the last class asked: a script calls
    // one object's methods of one class over and over, and the answer for a
    // given object and class never changes.
    std::pair<void*, int> castTo(cast_graph const& casts, T* object, class_id target) const {
        if (target == m_castTarget)
            return std::pair<void*, int>(reinterpret_cast<char*>(object) + m_castOffset, m_castDistance);
        const std::pair<void*, int> cast =
            casts.cast(object, registered_class<T>::id, target, m_dynamicId, m_dynamicPtr);
        if (cast.first && cast.second >= 0) {
            m_castTarget = target;
            m_castOffset = static_cast<char*>(cast.first) - reinterpret_cast<char*>(object);
            m_castDistance = cast.second;
        }
        return cast;
    }

    mutable Handle m_p;
    class_id m_dynamicId;
    mutable void* m_dynamicPtr;
    mutable class_id m_castTarget = unknown_class;
    mutable std::ptrdiff_t m_castOffset = 0;
    mutable int m_castDistance = 0;
};

} // namespace detail

// Pushing a handle: nil for a refused one (checked once, so one Error row),
// otherwise the object's one Lua value, made the first time: of the object's
// own registered class, holding a copy of the handle.
template <class T>
struct default_converter<QeltEngine::LuaCheckedPtr<T>> : detail::value_converter {
    using detail::value_converter::apply;

    void apply(lua_State* L, const QeltEngine::LuaCheckedPtr<T>& handle) {
        T* object = handle.get();
        if (!object) {
            lua_pushnil(L);
            return;
        }
        using Access = QeltEngine::LuaCheckedHolderAccess;
        const std::type_info& type = QeltEngine::dynamicTypeOf(object);
        const bool anchored = QeltEngine::anchorsValue<T>(handle.record());
        if (Access::pushValueOf(L, handle.record(), type, detail::registered_class<T>::id, anchored)) return;
        bool ownClass = false;
        Access* made =
            QeltEngine::makeInstance(L, handle, object, handle.record()->watchedId, &ownClass, anchored);
        made->noteMadeFor(type, ownClass);
        handle.record()->noteAnchoredValue();
    }
};

template <class T>
struct default_converter<QeltEngine::LuaCheckedPtr<T> const>
    : default_converter<QeltEngine::LuaCheckedPtr<T>> {};

template <class T>
struct default_converter<QeltEngine::LuaCheckedPtr<T> const&>
    : default_converter<QeltEngine::LuaCheckedPtr<T>> {};

} // namespace luabind

namespace QeltEngine {

// Pushes the value of `object`, a successor of a class that has one: the
// value at `index` when it is the value of the object that went (it is then
// handed over), else the object's own.
template <class T>
void pushSuccessorValue(lua_State* L, int index, T* object) {
    static_assert(HasLuaSuccessor<T>::value, "only a class with a successor hands values over");
    LuaCheckedPtr<T> handle(object);
    const bool anchored = anchorsValue<T>(handle.record());
    if (handle.record() &&
        LuaCheckedHolderAccess::handOver(L, index, object, handle.record(), typeid(T), anchored)) {
        lua_pushvalue(L, index);
        return;
    }
    luabind::detail::convert_to_lua(L, handle);
}

} // namespace QeltEngine

// ---- Values ----------------------------------------------------------------
//
// Everything else luabind hands to Lua in a holder of its own goes through
// the engine's makeInstance too, so its holder is listed (LuaListedHolder.h)
// and let go however the state closes: a copy of a value returned or passed
// by value (a vector, a colour, a rectangle, a connection, a hotkey, a list),
// a counted or owning pointer (RefPtr, std::unique_ptr: a buffer or loader
// Lua owns outright), a plain pointer or reference to an object that lives
// elsewhere (a profile, a game state), an object a script constructs and
// one a binding gives Lua outright (adopt(result)).
// Each converts exactly as luabind's own converter for it would: from Lua
// through luabind's, to Lua into the same kind of holder. A file that hands
// such a value to Lua includes this header (tools/check_lua_bindings.py).

namespace QeltEngine {

template <class T>
struct IsLuaOwningPointer : std::false_type {};
template <class T>
struct IsLuaOwningPointer<std::unique_ptr<T>> : std::true_type {};
template <class T>
struct IsLuaOwningPointer<RefPtr<T>> : std::true_type {};

// Class types with converters of their own: the handles above, luabind's
// for shared pointers (a file that hands them over specializes for its types
// with LuaOneValueSharedConverter, LuaOneValueBinding.h), strings, the state.
template <class T>
struct HasOwnLuaConverter : std::false_type {};
template <class T>
struct HasOwnLuaConverter<LuaCheckedPtr<T>> : std::true_type {};
template <class T>
struct HasOwnLuaConverter<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct HasOwnLuaConverter<boost::shared_ptr<T>> : std::true_type {};
template <>
struct HasOwnLuaConverter<std::string> : std::true_type {};
template <>
struct HasOwnLuaConverter<lua_State> : std::true_type {};

// Classes whose plain pointers and references have converters of their own
// (one value per object, LuaOneValueBinding.h, whose holders makeInstance
// lists as well).
template <class T, class = void>
struct HasOwnLuaPointerConverter : std::false_type {};

template <class C>
constexpr bool isLuaHeldClass() {
    using U = std::remove_cv_t<C>;
    return std::is_class_v<U> && !HasOwnLuaConverter<U>::value;
}

// Whether luabind hands T (a class by value or reference, or a pointer to
// one) to Lua in a holder of its own.
template <class T>
constexpr bool isLuaHeldConversion() {
    using Bare = std::remove_cv_t<std::remove_reference_t<T>>;
    if constexpr (luabind::is_value_wrapper_arg<T>::value) {
        return false;
    } else if constexpr (std::is_pointer_v<Bare>) {
        using Class = std::remove_cv_t<std::remove_pointer_t<Bare>>;
        return !std::is_reference_v<T> && isLuaHeldClass<Class>() && !HasOwnLuaPointerConverter<Class>::value;
    } else if constexpr (std::is_reference_v<T>) {
        return isLuaHeldClass<Bare>() && !HasOwnLuaPointerConverter<Bare>::value;
    } else {
        return isLuaHeldClass<Bare>();
    }
}

// Pushes `value` (an owning pointer to it, or a copy) as a new Lua value.
template <class V>
void pushHeldValue(lua_State* L, V&& value) {
    using Value = std::remove_cv_t<std::remove_reference_t<V>>;
    if (luabind::get_back_reference(L, value)) return;
    if constexpr (IsLuaOwningPointer<Value>::value) {
        auto* object = value.get();
        if (!object) {
            lua_pushnil(L);
            return;
        }
        makeInstance(L, Value(std::forward<V>(value)), object);
    } else {
        auto copy = std::make_unique<Value>(std::forward<V>(value));
        Value* object = copy.get();
        makeInstance(L, std::move(copy), object);
    }
}

// Pushes a new Lua value pointing at `object` (not owned), or nil.
template <class C>
void pushHeldPointer(lua_State* L, C* object) {
    if (!object) {
        lua_pushnil(L);
        return;
    }
    if (luabind::get_back_reference(L, object)) return;
    makeInstance(L, object, object);
}

// luabind's converter for T, with the push into Lua through makeInstance.
template <class T, class Base = typename luabind::detail::default_converter_generator<T>::type>
struct LuaHeldConverter;

template <class T>
struct LuaHeldConverter<T, luabind::detail::value_converter> : luabind::detail::value_converter {
    using Value = std::remove_cv_t<std::remove_reference_t<T>>;
    using luabind::detail::value_converter::apply;
    void apply(lua_State* L, const Value& value) { pushHeldValue(L, value); }
    void apply(lua_State* L, Value&& value) { pushHeldValue(L, std::move(value)); }
};

template <class T>
struct LuaHeldConverter<T, luabind::detail::pointer_converter> : luabind::detail::pointer_converter {
    using Class = std::remove_pointer_t<std::remove_cv_t<T>>;
    using luabind::detail::pointer_converter::apply;
    void apply(lua_State* L, Class* object) { pushHeldPointer(L, object); }
};

template <class T>
struct LuaHeldConverter<T, luabind::detail::const_pointer_converter> : luabind::detail::const_pointer_converter {
    using Class = std::remove_pointer_t<std::remove_cv_t<T>>;
    using luabind::detail::const_pointer_converter::apply;
    void apply(lua_State* L, Class* object) { pushHeldPointer(L, object); }
};

// A reference to a counted or owning pointer hands over a copy of it, as
// luabind does; any other reference a pointer to its object.
template <class T>
struct LuaHeldConverter<T, luabind::detail::ref_converter> : luabind::detail::ref_converter {
    using Class = std::remove_reference_t<T>;
    using luabind::detail::ref_converter::apply;
    void apply(lua_State* L, Class& object) {
        if constexpr (IsLuaOwningPointer<std::remove_cv_t<Class>>::value) pushHeldValue(L, object);
        else pushHeldPointer(L, &object);
    }
};

template <class T>
struct LuaHeldConverter<T, luabind::detail::const_ref_converter> : luabind::detail::const_ref_converter {
    using Class = std::remove_reference_t<T>;
    using luabind::detail::const_ref_converter::apply;
    void apply(lua_State* L, Class& object) {
        if constexpr (IsLuaOwningPointer<std::remove_cv_t<Class>>::value) pushHeldValue(L, object);
        else pushHeldPointer(L, &object);
    }
};

// An object a script constructs (`Vector2f(1, 2)`, `Profile(name, path)`),
// held by `P` (its class's holder type), as luabind's own constructor makes
// it.
template <class T, class P>
struct LuaHeldConstruct {
    template <class... Args>
    void operator()(const luabind::argument& self, Args&&... args) const {
        lua_State* L = self.interpreter();
        if (!lua_checkstack(L, 1)) throw std::runtime_error("the Lua stack is full");
        auto* instance = luabind::touserdata<luabind::detail::object_rep>(self);
        std::unique_ptr<T> made(new T(std::forward<Args>(args)...));
        luabind::detail::inject_backref(L, made.get(), made.get());
        void* object = made.get();
        using Holder = LuaValueHolder<P>;
        void* storage = instance->allocate(sizeof(Holder));
        Holder* holder = new (storage) Holder(P(made.release()), luabind::detail::registered_class<T>::id, object);
        instance->set_instance(holder);
        holder->list(L);
    }
};

} // namespace QeltEngine

namespace luabind {

template <class T>
struct default_converter<T, std::enable_if_t<QeltEngine::isLuaHeldConversion<T>()>>
    : QeltEngine::LuaHeldConverter<T> {};

namespace detail {

// adopt(result): Lua owns the object outright.
template <>
struct adopt_pointer<void, cpp_to_lua> {
    typedef adopt_pointer type;

    template <class T>
    void apply(lua_State* L, T* object) {
        if (!object) {
            lua_pushnil(L);
            return;
        }
        if (luabind::move_back_reference(L, object)) return;
        QeltEngine::makeInstance(L, std::unique_ptr<T>(object), object);
    }
};

template <class T, class Signature>
struct construct<T, std::unique_ptr<T>, Signature> : QeltEngine::LuaHeldConstruct<T, std::unique_ptr<T>> {};

template <class T, class Signature>
struct construct<T, std::shared_ptr<T>, Signature> : QeltEngine::LuaHeldConstruct<T, std::shared_ptr<T>> {};

} // namespace detail
} // namespace luabind
