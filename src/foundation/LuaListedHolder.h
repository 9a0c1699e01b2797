#pragma once
// What a Lua value owns outside Lua's memory: luabind's holder of an engine
// object or value (a handle, a copy of a vector, a connection, a plain pointer
// into an object that lives elsewhere) and whatever that holder owns, or the
// anchor of a texture a script made. Each is listed with its state from the
// moment it is made until its value's finalizer lets it go.
//
// Lua frees what a finalizer makes while the state closes without finalizing
// it, and never retries a finalizer it could not call (a step of the
// collector taken on a full C or Lua stack): the value's own memory goes with
// Lua's, and what it owned outside would outlive the state. So the engine's
// close of a state (ScriptFinalizers::closeState) lets go whatever is still
// listed with it, as the values' finalizers would have.

struct lua_State;

namespace QeltEngine {

class LuaListedHolder {
public:
    // Lists the holder with L's state (L: its main thread or one of its
    // coroutines), once made: until its value's finalizer destroys it.
    // Takes one slot of L's stack; a caller that cannot give one makes
    // nothing (the holder is left unlisted only if L's stack is full).
    void list(lua_State* L);

    // Marks `mainThread`'s state as closing (null: none); holders listed
    // meanwhile are counted apart.
    static void noteClosing(lua_State* mainThread);

    struct Left {
        int handlesMadeBefore = 0;
        int valuesMadeBefore = 0;
        int madeWhileClosing = 0;
    };
    // Lets go every holder listed with `mainThread`'s state, which Lua has
    // closed (the pointer only names it): no value of it remains, so each
    // holder left is destroyed as its value's finalizer would have.
    static Left letGoLeftBy(lua_State* mainThread);

protected:
    LuaListedHolder() = default;
    LuaListedHolder(const LuaListedHolder&) = delete;
    LuaListedHolder& operator=(const LuaListedHolder&) = delete;
    // Unlists it.
    ~LuaListedHolder();

    // Destroys the holder and frees the storage it was made in.
    virtual void destroyAndFree() = 0;
    // Whether it holds a checked handle (counted apart when let go).
    virtual bool holdsHandle() const { return false; }

private:
    void unlink();

    LuaListedHolder* m_prev = nullptr;
    LuaListedHolder* m_next = nullptr;
    lua_State* m_state = nullptr;
    bool m_madeWhileClosing = false;
};

} // namespace QeltEngine
