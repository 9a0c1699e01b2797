#pragma once
#include "foundation/Singleton.h"
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct lua_State;

namespace QeltEngine {

class ScriptManager;
class Resource;

// A Lua value (normally a function) kept alive in the registry of the script
// manager's state. The reference is dropped when this object dies; once the
// state has been closed the object knows it and touches nothing.
class ScriptFunctionRef {
public:
    // Takes the value at `index` of L's stack (left in place).
    ScriptFunctionRef(lua_State* L, int index, std::weak_ptr<void> stateLife);
    ~ScriptFunctionRef();
    ScriptFunctionRef(const ScriptFunctionRef&) = delete;
    ScriptFunctionRef& operator=(const ScriptFunctionRef&) = delete;

    // Whether the state still exists (and so the value can be called).
    bool isUsable() const { return !m_stateLife.expired(); }
    lua_State* getState() const { return m_state; }
    // Pushes the value; only while usable.
    void push() const;

private:
    lua_State* m_state;
    int m_ref;
    std::weak_ptr<void> m_stateLife;
};

// Owns the program's Lua state; runs script files and turns Lua errors into
// log rows.
class ScriptManager : public Singleton<ScriptManager> {
public:
    lua_State* getLuaState() const { return m_state; }
    // The thread that runs script code now (script/ScriptThreads.h): the
    // coroutine being resumed, else the state's main thread. Engine code
    // entering Lua on a script's behalf (a handler, a hook, a builder) runs
    // on it, so that an error reaches the script with its own value.
    lua_State* getRunningState() const;

    // Lets go the anchors of the Lua values of objects that died since (one
    // object, one value: foundation/LuaCheckedPtrBinding.h), so those values
    // go once the scripts drop them. Once a frame, and at any other time.
    void letGoneObjectsGo();

    // The function that declares the engine's whole Lua API on a fresh state
    // (the application layer's master registration). It runs once in init(),
    // before the first script; set it before the manager is first used.
    using GlobalsRegistration = void (*)(lua_State*);
    static void setGlobalsRegistration(GlobalsRegistration registration);

    // How a script file run by doFile ended.
    enum class RunResult {
        Completed,
        Failed, // a Lua error, logged (without traceback)
        Exited, // the script called os.exit: it stopped there, without a row
    };

    // Runs a script file relative to the resource root. Errors are logged
    // (without traceback) and swallowed; a caller that was itself called by
    // a script passes an exit on (raiseExit), so that script stops too.
    RunResult doFile(const std::string& path);
    // Runs Lua source held in memory; `chunkName` names it in messages. Like
    // doFile, errors are logged and swallowed. False when it failed.
    bool doString(const std::string& source, const std::string& chunkName);

    // Writes the "Lua error" row for the error value on top of the stack
    // (left there). The traceback step is only taken from the error callback.
    void reportLuaError(bool withTraceback = false);
    // How much of a deep call stack printCallStack lists. Each level it
    // lists costs at most a bounded amount (a string value shows its first
    // 120 bytes), whatever the values hold.
    enum class CallStackExtent {
        // The innermost 12 levels and the outermost 11, as Lua's own
        // traceback shows a stack deeper than 23 levels (a row "..." names
        // how many levels were left out between them): a script asking for
        // the listing sees where the run began. Costs in proportion to the
        // depth.
        Ends,
        // The innermost 12 levels only (a row "..." says that more were left
        // out): costs the same from any depth, for code that writes the
        // listing often (each destroy request).
        Innermost,
    };
    // Lists the call stack of the running thread (getRunningState) as Info
    // rows; false when no Lua code runs. It makes nothing in Lua, so no
    // collector step (and no script's finalizer) runs inside it: engine code
    // may call it mid-change.
    bool printCallStack(CallStackExtent extent = CallStackExtent::Ends);
    // luabind's message handler for every protected call made from engine
    // code into Lua.
    static int onLuabindError(lua_State* L);
    // Writes the "Lua error" row (or the row `prefix` names), without
    // traceback, for the error value on top of L's stack (left there): for an
    // error that reached a protected call without its message handler having
    // run.
    static void reportUnwoundError(lua_State* L, const char* prefix = "Lua error:");

    // The error value a script's os.exit raises to leave the script that
    // called it. It ends a script without failing it: no "Lua error" row is
    // written for it, and it travels like any script error to the engine
    // code that called the script.
    static void pushExitToken(lua_State* L);
    static bool isExitToken(lua_State* L, int index);
    // Whether `error` is a script's os.exit leaving: a luabind::error whose
    // value (on top of its state's stack, where it stays while the error
    // travels) is the token.
    static bool isExitError(const std::exception_ptr& error);
    // Leaves engine code called by a script as that script's os.exit would:
    // the token travels on as the script's error.
    [[noreturn]] static void raiseExit(lua_State* L);
    // The error handler of the protected call each script finalizer runs
    // in: writes "Lua error in a finalizer: ..." with the traceback.
    static int onFinalizerError(lua_State* L);

    // Script handlers of notifications whose arguments this layer knows:
    // each converts the arguments to Lua values and calls the function (a
    // resource arrives as a checked handle of its own class, nil for null).
    // A Lua error is reported by onLuabindError and leaves as luabind::error.
    // The callers for objects of the layers above (entities, effectors, screen
    // focuses) belong to a class of a layer that knows them: a script handler
    // names its callers' class (script/ScriptHandler.h).
    static void callNotificationHandler(const ScriptFunctionRef& function);
    static void callNotificationHandler(const ScriptFunctionRef& function, float value);
    static void callNotificationHandler(const ScriptFunctionRef& function, bool value);
    static void callNotificationHandler(const ScriptFunctionRef& function, const std::string& value);
    static void callNotificationHandler(const ScriptFunctionRef& function, int a, int b);
    static void callNotificationHandler(const ScriptFunctionRef& function, bool a,
                                        const std::string& b);
    static void callNotificationHandler(const ScriptFunctionRef& function, const std::string& a,
                                        const std::string& b);
    static void callNotificationHandler(const ScriptFunctionRef& function, Resource* resource);

    // A reference to the Lua value at `index`, for a script handler.
    std::shared_ptr<ScriptFunctionRef> makeFunctionRef(int index);

    // Notifications that outlive the Lua state (the application's, the
    // publisher services', static ones) are registered here by their owner,
    // whether or not the script manager exists yet; the destructor runs every
    // clear action before the state is closed, so no script handler outlives
    // the state. `key` identifies the entry for removal when the owner dies
    // first (see clearOnScriptShutdown in script/ScriptHandler.h).
    static void addShutdownClear(const void* key, std::function<void()> clear);
    static void removeShutdownClear(const void* key);
    // Runs the clear actions now; closeState calls it before closing.
    static void runShutdownClears();

    // Closes the Lua state: the clear actions run, then the state closes,
    // which runs the scripts' finalizers (__gc), the last script code of the
    // program. The application calls it once the scene has been taken down,
    // while everything else a finalizer can reach is alive; the destructor
    // closes a state still open. Afterwards getLuaState() is null.
    void closeState();

protected:
    ScriptManager();
    ~ScriptManager() override;
    void init() override;

private:
    // Loads a chunk with `load` and runs it, both in one protected call.
    RunResult runChunk(const std::function<int(lua_State*)>& load);

    lua_State* m_state = nullptr;
    // Expires when the state is closed; script handlers watch it.
    std::shared_ptr<void> m_stateLife;
};

} // namespace QeltEngine
