#include "foundation/LuaListedHolder.h"

#include <lua.hpp>

#include <vector>

namespace QeltEngine {

namespace {
// The listed holders, newest first. Lua values are made and let go on the
// main thread only.
LuaListedHolder* s_first = nullptr;
// The state closing now, if any.
lua_State* s_closing = nullptr;
} // namespace

LuaListedHolder::~LuaListedHolder() { unlink(); }

void LuaListedHolder::list(lua_State* L) {
    if (m_state || !lua_checkstack(L, 1)) return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    lua_State* mainThread = lua_tothread(L, -1);
    lua_pop(L, 1);
    if (!mainThread) return;
    m_state = mainThread;
    m_madeWhileClosing = mainThread == s_closing;
    m_prev = nullptr;
    m_next = s_first;
    if (s_first) s_first->m_prev = this;
    s_first = this;
}

void LuaListedHolder::unlink() {
    if (!m_state) return;
    if (m_prev) m_prev->m_next = m_next;
    else s_first = m_next;
    if (m_next) m_next->m_prev = m_prev;
    m_prev = m_next = nullptr;
    m_state = nullptr;
}

void LuaListedHolder::noteClosing(lua_State* mainThread) { s_closing = mainThread; }

LuaListedHolder::Left LuaListedHolder::letGoLeftBy(lua_State* mainThread) {
    Left left;
    std::vector<LuaListedHolder*> found;
    for (LuaListedHolder* h = s_first; h; h = h->m_next)
        if (h->m_state == mainThread) found.push_back(h);
    // All unlisted first: letting one go may let others go (a copied list of
    // handles), never one of these, whose values are gone.
    for (LuaListedHolder* h : found) {
        if (h->m_madeWhileClosing) ++left.madeWhileClosing;
        else ++(h->holdsHandle() ? left.handlesMadeBefore : left.valuesMadeBefore);
        h->unlink();
    }
    for (LuaListedHolder* h : found) h->destroyAndFree();
    return left;
}

} // namespace QeltEngine
