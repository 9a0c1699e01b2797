#include "foundation/LuaCheckedPtrBinding.h"

#include "foundation/LuaValueAnchors.h"

#include <luabind/detail/object_rep.hpp>
#include <luabind/error.hpp>

#include <lua.hpp>

#include <stdexcept>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace QeltEngine {

namespace {
// Registry keys of the objects' values, by object id. An object has its
// value anchored while it lives (LuaValueLastsWithObject): only a living
// object's handle is ever pushed (a dead one pushes nil), so that one table
// both finds the value and keeps it. A texture a script made lives as long as
// its value, and a plain reference-counted object may live by its value's
// references: anchoring such a value would keep it for ever, so those values
// are only found here while a script holds them (a weak table).
const char kAnchors = 0;
const char kHeldValues = 0;

const char* tableKey(bool anchored) { return anchored ? &kAnchors : &kHeldValues; }

lua_State* mainThreadOf(lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    lua_State* mainThread = lua_tothread(L, -1);
    lua_pop(L, 1);
    return mainThread;
}

// The registry's table under `key`, made (with the weak mode `mode`, if any)
// when there is none yet; true when it was made.
bool pushTable(lua_State* L, const char* key, const char* mode) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, key);
    if (lua_istable(L, -1)) return false;
    lua_pop(L, 1);
    lua_newtable(L);
    if (mode) {
        lua_createtable(L, 0, 1);
        lua_pushstring(L, mode);
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
    }
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, key);
    return true;
}

struct NewInstance {
    luabind::detail::class_rep* cls = nullptr;
    uint32_t objectId = 0;
    bool anchored = true;
    luabind::detail::object_rep* made = nullptr;
    bool madeTables = false;
};

// Protected: its frame and push_new_instance's hold nothing to destroy.
int newInstance(lua_State* L) {
    auto* job = static_cast<NewInstance*>(lua_touserdata(L, 1));
    lua_pop(L, 1);
    job->made = luabind::detail::push_new_instance(L, job->cls);
    if (job->objectId == 0) return 1;
    const int value = lua_gettop(L);
    job->madeTables |= pushTable(L, tableKey(job->anchored), job->anchored ? nullptr : "v");
    lua_pushnumber(L, job->objectId);
    lua_pushvalue(L, value);
    lua_rawset(L, value + 1);
    lua_settop(L, value);
    return 1;
}

// Protected: the value at argument 2 kept as the value of the object whose
// id argument 1 (a NewInstance) names.
int keepValue(lua_State* L) {
    auto* job = static_cast<NewInstance*>(lua_touserdata(L, 1));
    job->madeTables |= pushTable(L, tableKey(job->anchored), job->anchored ? nullptr : "v");
    lua_pushnumber(L, job->objectId);
    lua_pushvalue(L, 2);
    lua_rawset(L, 3);
    return 0;
}

// Protected: the anchors of the ids at upvalue-free argument 1 (a list kept
// by the caller) let go. Setting a present key to nil makes nothing.
int dropAnchors(lua_State* L) {
    const auto* ids = static_cast<const std::vector<uint32_t>*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kAnchors);
    if (!lua_istable(L, 1)) return 0;
    for (const uint32_t id : *ids) {
        lua_pushnumber(L, id);
        lua_rawget(L, 1);
        const bool anchored = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!anchored) continue;
        lua_pushnumber(L, id);
        lua_pushnil(L);
        lua_rawset(L, 1);
    }
    return 0;
}

// The registered class `id`, or null.
luabind::detail::class_rep* classOf(lua_State* L, luabind::detail::class_id id) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &luabind::detail::class_map_tag);
    const auto* classes = static_cast<const luabind::detail::class_map*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return classes ? classes->get(id) : nullptr;
}

// Whether `cls` is `base` or one of its derived classes. An object whose own
// type has no class of its own gets the class of the handle it was first
// pushed as; a later push as one of that class's bases (an entity's list
// handing over a cursor) takes that value too.
bool isOrDerives(const luabind::detail::class_rep* cls, const luabind::detail::class_rep* base) {
    if (!cls || !base) return false;
    std::vector<const luabind::detail::class_rep*> open{cls};
    while (!open.empty()) {
        const luabind::detail::class_rep* at = open.back();
        open.pop_back();
        if (at == base) return true;
        for (const luabind::detail::class_rep* up : at->bases()) open.push_back(up);
    }
    return false;
}

// Ids taken from the queue and not yet let go (main threads only).
std::vector<uint32_t> s_goneIds;

// One past the largest id of a registered class: every class id luabind hands
// out for a registered type is given as the program starts, so an id taken
// later for a type of our own lies above them all.
struct ClassIdBound {};
luabind::detail::class_id classIdBound() {
    static const luabind::detail::class_id bound = luabind::detail::allocate_class_id(typeid(ClassIdBound));
    return bound;
}

// The class chosen for each type without a class of its own (main threads
// only). The answer holds for every object of the type: whether an object is
// of a class is a matter of its type.
std::unordered_map<std::type_index, luabind::detail::class_id>& unlistedTypeClasses() {
    static auto* chosen = new std::unordered_map<std::type_index, luabind::detail::class_id>;
    return *chosen;
}
} // namespace

luabind::detail::class_rep* classOfUnlistedType(const luabind::detail::class_map& classes, void* object,
                                                 luabind::detail::class_id from, const std::type_info& dynamicType,
                                                 luabind::detail::class_id dynamicId, void* dynamicPtr) {
    using namespace luabind::detail;
    class_rep* base = classes.get(from);
    if (!base) return nullptr;
    auto& chosen = unlistedTypeClasses();
    const auto known = chosen.find(std::type_index(dynamicType));
    if (known != chosen.end()) {
        // Another state may have other classes: the answer is used where it
        // fits this push.
        class_rep* cls = classes.get(known->second);
        if (cls && isOrDerives(cls, base)) return cls;
    }
    // From the pushed class down: each class derived from the best so far
    // that the object is (a cast to it succeeds) becomes the best. Along one
    // line of descent this ends at the most derived class, whatever order
    // the ids come in.
    class_rep* best = base;
    class_id bestId = from;
    const cast_graph& casts = base->casts();
    const class_id bound = classIdBound();
    for (class_id id = 0; id < bound; ++id) {
        class_rep* cls = classes.get(id);
        if (!cls || cls == best || cls->get_class_type() != class_rep::cpp_class || !isOrDerives(cls, best))
            continue;
        const std::pair<void*, int> cast = casts.cast(object, from, id, dynamicId, dynamicPtr);
        if (cast.first && cast.second >= 0) {
            best = cls;
            bestId = id;
        }
    }
    chosen[std::type_index(dynamicType)] = bestId;
    return best;
}

luabind::detail::object_rep* pushNewInstance(lua_State* L, luabind::detail::class_rep* cls, uint32_t objectId,
                                             bool anchored) {
    if (!lua_checkstack(L, 4)) throw std::runtime_error("the Lua stack is full");
    if (objectId != 0 && LuaValueAnchors::anyGone()) LuaCheckedHolderAccess::letGoneAnchorsGo(L);
    NewInstance job;
    job.cls = cls;
    job.objectId = objectId;
    job.anchored = anchored;
    // A light C function and a light userdata: pushing them makes no value.
    lua_pushcfunction(L, &newInstance);
    lua_pushlightuserdata(L, &job);
    const int status = lua_pcall(L, 1, 1, 0);
    if (job.madeTables) LuaValueAnchors::watchState(mainThreadOf(L));
    if (status != LUA_OK) throw luabind::error(L);
    return job.made;
}

bool LuaCheckedHolderAccess::pushValueOf(lua_State* L, const LuaCheckData* record, const std::type_info& dynamicType,
                                         luabind::detail::class_id staticClass, bool anchored) {
    if (!record->hasAnchoredValue()) return false;
    if (LuaValueAnchors::anyGone()) letGoneAnchorsGo(L);
    if (!lua_checkstack(L, 2)) return false;
    lua_rawgetp(L, LUA_REGISTRYINDEX, tableKey(anchored));
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushnumber(L, record->watchedId);
    lua_rawget(L, -2);
    if (const luabind::detail::object_rep* value = luabind::detail::get_instance(L, -1)) {
        const std::pair<void*, int> access = value->get_instance(queryId());
        const auto* holder = static_cast<const LuaCheckedHolderAccess*>(access.first);
        if (holder && access.second >= 0 && holder->handleRecord() == record && holder->m_madeFor &&
            *holder->m_madeFor == dynamicType &&
            (holder->m_ownClass || isOrDerives(value->crep(), classOf(L, staticClass)))) {
            lua_replace(L, -2);
            return true;
        }
    }
    lua_pop(L, 2);
    return false;
}

bool LuaCheckedHolderAccess::handOver(lua_State* L, int index, void* object, LuaCheckData* record,
                                      const std::type_info& type, bool anchored) {
    if (!record || !lua_checkstack(L, 4)) return false;
    index = lua_absindex(L, index);
    const luabind::detail::object_rep* value = luabind::detail::get_instance(L, index);
    if (!value) return false;
    const std::pair<void*, int> access = value->get_instance(queryId());
    auto* holder = static_cast<LuaCheckedHolderAccess*>(access.first);
    if (!holder || access.second < 0 || !holder->takesSuccessor(type)) return false;
    NewInstance job;
    job.objectId = record->watchedId;
    job.anchored = anchored;
    lua_pushcfunction(L, &keepValue);
    lua_pushlightuserdata(L, &job);
    lua_pushvalue(L, index);
    const int status = lua_pcall(L, 2, 0, 0);
    if (job.madeTables) LuaValueAnchors::watchState(mainThreadOf(L));
    if (status != LUA_OK) {
        lua_pop(L, 1);
        return false;
    }
    holder->pointAt(object);
    record->noteAnchoredValue();
    return true;
}

void LuaCheckedHolderAccess::letGoneAnchorsGo(lua_State* L) {
    lua_State* mainThread = mainThreadOf(L);
    std::vector<uint32_t> taken;
    LuaValueAnchors::takeGone(mainThread, taken);
    s_goneIds.insert(s_goneIds.end(), taken.begin(), taken.end());
    if (s_goneIds.empty() || !lua_checkstack(L, 2)) return;
    lua_pushcfunction(L, &dropAnchors);
    lua_pushlightuserdata(L, &s_goneIds);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        lua_pop(L, 1);
        return;
    }
    s_goneIds.clear();
}

} // namespace QeltEngine
