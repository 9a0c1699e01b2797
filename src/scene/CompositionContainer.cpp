#include "scene/CompositionContainer.h"

#include "foundation/DataStream.h"
#include "foundation/Log.h"
#include "resources/ResourceManager.h"
#include "scene/CompositionScriptScan.h"
#include "scene/CompositionSequence.h"
#include "scene/EntityManager.h"
#include "foundation/LuaCheckedPtrBinding.h"
#include "script/ScriptManager.h"
#include "script/ScriptProtected.h"
#include "script/ScriptThreads.h"

#include <luabind/luabind.hpp>

namespace QeltEngine {

CompositionContainer::CompositionContainer(const std::string& path) : m_path(path) {
    ScriptManager* scripts = ScriptManager::getInstance();
    // The file is opened (and its name checked) like every other resource
    // before anything of it runs: a name that leaves the content folder, or a
    // missing file, runs nothing.
    std::string text;
    if (DataStream* stream = ResourceManager::getInstance()->openFile(path)) {
        text = readWholeStream(stream);
        stream->release();
    } else {
        Log::writeError("Composition script '%s' can't be opened; the container stays empty.", path.c_str());
        return;
    }
    // The builders run on the thread of the script that makes the container
    // (a coroutine's, maybe): their errors and an exit leave through its call.
    lua_State* L = scripts->getRunningState();
    // The file itself runs as a script of its own on the main thread, which
    // is the running one meanwhile for whatever its calls fire.
    ScriptManager::RunResult ran = ScriptManager::RunResult::Completed;
    {
        const ScriptThreads::RunningThread onMain(scripts->getLuaState());
        ran = scripts->doFile(path);
    }
    // A composition file that ends the game stops the script that made the
    // container too, as any script it called would.
    if (ran == ScriptManager::RunResult::Exited) ScriptManager::raiseExit(L);

    // Watched: each builder is a script, which may destroy what an earlier one built.
    std::vector<WatchedPtr<CompositionSequence>> built;
    try {
        for (const std::string& name : CompositionScriptScan::findTopLevelBuilders(text)) {
            // A Lua error or a result of another type leaves as the binding's
            // exception, to the script that creates the container. The
            // builder is read raw: a game's strict globals do not answer.
            luabind::object result;
            callProtected(L, [&name, &result](lua_State* S) {
                lua_rawgeti(S, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
                lua_pushlstring(S, name.data(), name.size());
                lua_rawget(S, -2);
                lua_call(S, 0, 1);
                result = luabind::object(luabind::from_stack(S, -1));
                return 0;
            });
            if (!result.is_valid() || luabind::type(result) == LUA_TNIL) {
                Log::writeWarning("Composition builder '%s' in '%s' returned no sequence.", name.c_str(),
                                  path.c_str());
                continue;
            }
            CompositionSequence* sequence = luabind::object_cast<CompositionSequence*>(result);
            if (!sequence) continue;
            EntityManager::attach(sequence, this);
            m_compositions[name].reset(sequence);
            built.emplace_back(sequence);
        }
    } catch (...) {
        // The container is not made: the sequences it already took go with it.
        for (const auto& watched : built)
            if (CompositionSequence* sequence = watched.get()) sequence->destroy();
        throw;
    }
    // A tiny fixed box: the container itself is only a holder and should not
    // catch clicks meant for what lies around its origin.
    setBoundingBox(Rectanglef(Vector2f(-0.05f, -0.05f), Vector2f(0.1f, 0.1f)));
}

CompositionContainer::~CompositionContainer() = default;

CompositionSequence* CompositionContainer::getComposition(const std::string& name) const {
    auto it = m_compositions.find(name);
    return it == m_compositions.end() ? nullptr : it->second.get();
}

std::vector<std::string> CompositionContainer::getCompositionNames() const {
    std::vector<std::string> names;
    for (const auto& entry : m_compositions)
        if (entry.second.get()) names.push_back(entry.first);
    return names;
}

} // namespace QeltEngine
