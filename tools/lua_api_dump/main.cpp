// lua_api_dump: writes the reference of everything game scripts can call
// (docs/lua-api.md) from the engine's own Lua state, so the reference cannot
// drift from the registration code. No window is opened: the script manager
// alone builds the state and runs the master registration.
//
//   lua_api_dump [--source-dir DIR] [--notes FILE] [--raw-allowed FILE] OUTPUT
//
// DIR is the repository (its src/ and README.md place each name in a layer);
// --notes names the hand-kept sentences (default DIR/docs/lua-api-notes.txt);
// --raw-allowed the few results that may stay plain pointers or references
// into the engine, each with the reason it is safe (default
// DIR/tools/lua_api_dump/raw-results-allowed.txt). The reference is written in
// any case; the exit status is 1 when an entry lacks its sentence or argument
// names, a sentence names nothing the engine registers, or a plain pointer or
// reference result is not on the allow-list (scripts keep what they get, so it
// must be a copy or a checked handle).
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
#include <map>
#include <sstream>
#include <string>

using namespace QeltEngine;

namespace {

int usage() {
    std::cerr << "usage: lua_api_dump [--source-dir DIR] [--notes FILE] [--raw-allowed FILE] OUTPUT\n";
    return 2;
}

bool readList(const std::string& path, LuaApi::Notes& list) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "lua_api_dump: cannot read " << path << "\n";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string error;
    if (!list.load(text.str(), error)) {
        std::cerr << "lua_api_dump: " << path << ": " << error << "\n";
        return false;
    }
    return true;
}

// Every plain pointer or reference result must be on the allow-list, one
// "<name>: <reason>" a line ('#' starts a comment), and every entry there
// must still be one.
bool checkRawResults(const LuaApi::Api& api, const std::string& allowedPath) {
    std::ifstream in(allowedPath, std::ios::binary);
    if (!in) {
        std::cerr << "lua_api_dump: cannot read " << allowedPath << "\n";
        return false;
    }
    std::map<std::string, bool> allowed; // name -> seen among the results
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const auto colon = line.find(": ");
        if (colon == std::string::npos || colon == 0 || line.size() == colon + 2) {
            std::cerr << "lua_api_dump: " << allowedPath << ": expected \"<name>: <reason>\": " << line << "\n";
            return false;
        }
        allowed[line.substr(0, colon)] = false;
    }
    bool ok = true;
    for (const auto& entry : LuaApi::rawResults(api)) {
        const auto it = allowed.find(entry.first);
        if (it != allowed.end()) {
            it->second = true;
            continue;
        }
        std::cerr << "lua_api_dump: " << entry.first << " returns a " << LuaApi::resultKindName(entry.second)
                  << " into the engine: return a copy or a checked handle, or list it in "
                  << allowedPath << " with the reason it outlives every script\n";
        ok = false;
    }
    for (const auto& entry : allowed) {
        if (entry.second) continue;
        std::cerr << "lua_api_dump: " << allowedPath << " lists " << entry.first
                  << ", which returns no raw pointer or reference\n";
        ok = false;
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    std::string sourceDir = QELT_ENGINE_SOURCE_DIR;
    std::string notesPath;
    std::string allowedPath;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--source-dir" && i + 1 < argc) sourceDir = argv[++i];
        else if (arg == "--notes" && i + 1 < argc) notesPath = argv[++i];
        else if (arg == "--raw-allowed" && i + 1 < argc) allowedPath = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && output.empty()) output = arg;
        else return usage();
    }
    if (output.empty()) return usage();
    if (notesPath.empty()) notesPath = sourceDir + "/docs/lua-api-notes.txt";
    if (allowedPath.empty()) allowedPath = sourceDir + "/tools/lua_api_dump/raw-results-allowed.txt";

    LuaApi::Notes notes;
    if (!readList(notesPath, notes)) return 1;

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
    const bool rawResultsOk = checkRawResults(api, allowedPath);
    return unused.empty() && problems.empty() && rawResultsOk ? 0 : 1;
}
