#include "foundation/LuaCheckedPtrBinding.h"

#include <luabind/detail/object_rep.hpp>
#include <luabind/error.hpp>

#include <lua.hpp>

#include <stdexcept>
#include <vector>

namespace QeltEngine {

namespace {
// The listed holders, newest first. Lua values are made and let go on the
// main thread only.
LuaCheckedHolderAccess* s_first = nullptr;
// The state closing now, if any.
lua_State* s_closing = nullptr;
} // namespace

namespace {
struct NewInstance {
    luabind::detail::class_rep* cls = nullptr;
    luabind::detail::object_rep* made = nullptr;
};

// Protected: its frame and push_new_instance's hold nothing to destroy.
int newInstance(lua_State* L) {
    auto* job = static_cast<NewInstance*>(lua_touserdata(L, 1));
    lua_pop(L, 1);
    job->made = luabind::detail::push_new_instance(L, job->cls);
    return 1;
}
} // namespace

luabind::detail::object_rep* pushNewInstance(lua_State* L, luabind::detail::class_rep* cls) {
    if (!lua_checkstack(L, 2)) throw std::runtime_error("the Lua stack is full");
    NewInstance job;
    job.cls = cls;
    // A light C function and a light userdata: pushing them makes no value.
    lua_pushcfunction(L, &newInstance);
    lua_pushlightuserdata(L, &job);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) throw luabind::error(L);
    return job.made;
}

LuaCheckedHolderAccess::~LuaCheckedHolderAccess() { unlink(); }

void LuaCheckedHolderAccess::link(lua_State* mainThread, bool whileClosing) {
    m_state = mainThread;
    m_madeWhileClosing = whileClosing;
    m_prev = nullptr;
    m_next = s_first;
    if (s_first) s_first->m_prev = this;
    s_first = this;
}

void LuaCheckedHolderAccess::unlink() {
    if (!m_state) return;
    if (m_prev) m_prev->m_next = m_next;
    else s_first = m_next;
    if (m_next) m_next->m_prev = m_prev;
    m_prev = m_next = nullptr;
    m_state = nullptr;
}

void LuaCheckedHolderAccess::listMadeHolder(lua_State* L) {
    luabind::detail::object_rep* value = luabind::detail::get_instance(L, -1);
    if (!value) return;
    const std::pair<void*, int> access = value->get_instance(queryId());
    if (!access.first) return;
    auto* holder = static_cast<LuaCheckedHolderAccess*>(access.first);
    if (holder->m_state || !holder->storedApart(value, sizeof(*value))) return;
    if (!lua_checkstack(L, 1)) return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    lua_State* mainThread = lua_tothread(L, -1);
    lua_pop(L, 1);
    if (mainThread) holder->link(mainThread, mainThread == s_closing);
}

void LuaCheckedHolderAccess::noteClosing(lua_State* mainThread) { s_closing = mainThread; }

LuaCheckedHolderAccess::LeftHolders LuaCheckedHolderAccess::letGoLeftBy(lua_State* mainThread) {
    LeftHolders left;
    std::vector<LuaCheckedHolderAccess*> found;
    for (LuaCheckedHolderAccess* h = s_first; h; h = h->m_next)
        if (h->m_state == mainThread) found.push_back(h);
    // All unlisted first: letting one go touches no other.
    for (LuaCheckedHolderAccess* h : found) {
        ++(h->m_madeWhileClosing ? left.madeWhileClosing : left.madeBefore);
        h->unlink();
    }
    for (LuaCheckedHolderAccess* h : found) h->destroyAndFree();
    return left;
}

} // namespace QeltEngine
