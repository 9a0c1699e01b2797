// lua_api_dump: writes the reference of everything game scripts can call
// (docs/lua-api.md) from the engine's own Lua state, so the reference cannot
// drift from the registration code. No window is opened: the script manager
// alone builds the state and runs the master registration.
//
//   lua_api_dump [--source-dir DIR] [--notes FILE] OUTPUT
//
// DIR is the repository (its src/ and README.md place each name in a layer);
// FILE holds the hand-kept sentences (default DIR/docs/lua-api-notes.txt).
// The reference is written in any case; the exit status is 1 when an entry
// lacks its sentence or argument names, or a sentence names nothing the
// engine registers.
#include "LuaApiLayers.h"
#include "LuaApiMarkdown.h"
#include "LuaApiModel.h"

#include "GameApp.h"

#include "app/LuaRegistration.h"
#include "foundation/Log.h"
#include "script/ScriptManager.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

using namespace QeltEngine;

namespace {

int usage() {
    std::cerr << "usage: lua_api_dump [--source-dir DIR] [--notes FILE] OUTPUT\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string sourceDir = QELT_ENGINE_SOURCE_DIR;
    std::string notesPath;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--source-dir" && i + 1 < argc) sourceDir = argv[++i];
        else if (arg == "--notes" && i + 1 < argc) notesPath = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && output.empty()) output = arg;
        else return usage();
    }
    if (output.empty()) return usage();
    if (notesPath.empty()) notesPath = sourceDir + "/docs/lua-api-notes.txt";

    LuaApi::Notes notes;
    {
        std::ifstream in(notesPath, std::ios::binary);
        if (!in) {
            std::cerr << "lua_api_dump: cannot read " << notesPath << "\n";
            return 1;
        }
        std::ostringstream text;
        text << in.rdbuf();
        std::string error;
        if (!notes.load(text.str(), error)) {
            std::cerr << "lua_api_dump: " << notesPath << ": " << error << "\n";
            return 1;
        }
    }

    // The log would echo the start-up rows on stdout and into a log file;
    // this tool only reads the state.
    Log::setEnabled(false);
    // The whole API, installed as the application installs it at start-up.
    ScriptManager::setGlobalsRegistration(&registerScriptGlobals);
    const std::vector<std::string> baseline = LuaApi::baselineGlobals();
    lua_State* L = ScriptManager::getInstance()->getLuaState();
    // The game layer adds its own globals before the first script runs.
    GameApp::registerBuildFlags(L);
    const LuaApi::Api api = LuaApi::readApi(L, baseline);
    const LuaApi::SourceIndex sources(sourceDir);
    std::vector<std::string> problems;
    const std::string markdown = LuaApi::writeMarkdown(api, sources, notes, problems);
    for (const std::string& problem : problems) std::cerr << "lua_api_dump: " << problem << "\n";

    // A sentence for a name the engine no longer registers is stale: say so
    // rather than let the notes drift.
    const std::vector<std::string> unused = notes.unused();
    for (const std::string& name : unused)
        std::cerr << "lua_api_dump: " << notesPath << " describes " << name
                  << ", which the engine does not register\n";

    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << markdown;
    out.close();
    if (!out) {
        std::cerr << "lua_api_dump: cannot write " << output << "\n";
        return 1;
    }
    return unused.empty() && problems.empty() ? 0 : 1;
}
