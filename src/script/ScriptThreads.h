#pragma once
// Which Lua thread runs script code now.
//
// A coroutine is a Lua thread of its own, with its own stack. When a script
// running in one calls the engine, luabind's entry of that call raises a
// failure from the coroutine's stack; so whatever the engine runs in Lua on
// the script's behalf (a handler the call fires, a hook, a builder) must run
// on that same thread: its error value then lies where luabind raises from,
// a yield out of it meets the protected call it runs in and fails there as
// an ordinary error, and the reported traceback shows the coroutine's
// frames. Lua itself does not tell which thread runs, so the scripts'
// coroutine.resume and coroutine.wrap are ours: they do what Lua's own do,
// with the same results and error texts, and name the thread they resume as
// the running one until the resume returns.
//
// They also pass the exit token on: a coroutine that os.exit ended raises it
// again in the thread that resumed it, so the exit leaves every script up to
// the engine, however deep in coroutines it was called (a pcall still
// catches it, as anywhere else).

struct lua_State;

namespace QeltEngine::ScriptThreads {

// Puts our resume and wrap in place of Lua's in the coroutine table of a
// fresh state (the table the library opened, so error messages still name
// them "coroutine.resume" and "coroutine.wrap").
void installCoroutines(lua_State* L);

// The thread that runs script code now: the innermost coroutine being
// resumed (or thread named by a RunningThread), else `main`, the state's own.
lua_State* running(lua_State* main);

// While one lives, `thread` is the running thread: for engine code that runs
// a script on a thread of its own choosing (a whole file on the main thread)
// while a coroutine may be running.
class RunningThread {
public:
    explicit RunningThread(lua_State* thread);
    ~RunningThread();
    RunningThread(const RunningThread&) = delete;
    RunningThread& operator=(const RunningThread&) = delete;

private:
    lua_State* m_thread;
    RunningThread* m_outer;

    friend lua_State* running(lua_State* main);
};

} // namespace QeltEngine::ScriptThreads
