/*
 * Reads every .h and .cpp file under the root's src/ and game/ folders into memory once, along
 * with README.md, and answers layer questions by searching that text. A class's layer comes from
 * the folder of a header named after it, and otherwise from the global lookup on its Lua name. A
 * global's layer comes from the files that spell its name in quotes. All lookups scan m_files in
 * sorted path order, so ties resolve the same way on every run.
 */
#include "LuaApiLayers.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace QeltEngine::LuaApi {

namespace {

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "Notification<void (Entity*)>" -> "Notification", "a::b::Name" -> "Name".
std::string simpleName(std::string cppName) {
    const auto angle = cppName.find('<');
    if (angle != std::string::npos) cppName.erase(angle);
    const auto colons = cppName.rfind("::");
    if (colons != std::string::npos) cppName.erase(0, colons + 2);
    return cppName;
}

} // namespace

SourceIndex::SourceIndex(const std::string& sourceRoot) : m_root(sourceRoot) {
    namespace fs = std::filesystem;
    // The engine's layers under src/, then the game layer in game/.
    for (const char* top : {"src", "game"}) {
        std::error_code ec;
        // The error_code overloads make a missing src/ or game/ folder end that folder's scan
        // instead of throwing.
        for (auto it = fs::recursive_directory_iterator(fs::path(sourceRoot) / top, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file()) continue;
            const std::string ext = it->path().extension().string();
            if (ext != ".h" && ext != ".cpp") continue;
            m_files.emplace_back(fs::relative(it->path(), sourceRoot).generic_string(), readText(it->path()));
        }
    }
    // Sorting by path makes the first match in layerOfClass and layerOfGlobal independent of
    // directory iteration order.
    std::sort(m_files.begin(), m_files.end());
    m_readme = readText(fs::path(sourceRoot) / "README.md");
}

std::string SourceIndex::layerOfPath(const std::string& relativePath) const {
    // src/<layer>/..., game/...
    if (relativePath.compare(0, 5, "game/") == 0) return "game";
    // For example, "src/render/Mesh.h" gives first = 3 and second = 10, so the layer is "render".
    // A file directly in src/, like "src/Main.cpp", has no second slash and goes to "other".
    const auto first = relativePath.find('/');
    const auto second = relativePath.find('/', first + 1);
    if (first == std::string::npos || second == std::string::npos) return kOtherLayer;
    return relativePath.substr(first + 1, second - first - 1);
}

std::string SourceIndex::layerOfClass(const Class& cls) const {
    // For example, "a::Notification<void (Entity*)>" becomes "/Notification.h". The leading slash
    // stops "MyNotification.h" from matching.
    const std::string header = "/" + simpleName(cls.cppName) + ".h";
    for (const auto& file : m_files)
        if (endsWith(file.first, header)) return layerOfPath(file.first);
    return layerOfGlobal(cls.name);
}

std::string SourceIndex::layerOfGlobal(const std::string& luaName) const {
    // The registration files (<Class>Lua.cpp) first: a name may also appear
    // in a log message elsewhere.
    const std::string literal = "\"" + luaName + "\"";
    std::string anywhere;
    for (const auto& file : m_files) {
        if (file.second.find(literal) == std::string::npos) continue;
        // A registration file wins at once. Otherwise the first other file in path order is
        // remembered as the fallback.
        if (endsWith(file.first, "Lua.cpp")) return layerOfPath(file.first);
        if (anywhere.empty()) anywhere = file.first;
    }
    return anywhere.empty() ? kOtherLayer : layerOfPath(anywhere);
}

std::vector<std::string> SourceIndex::layerOrder() const {
    std::vector<std::string> order;
    // Rows of the layout table: | `src/<layer>/` | ... |
    static const std::regex row(R"(^\|\s*`src/([A-Za-z0-9_]+)/`)");
    std::istringstream lines(m_readme);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        // A layer listed twice in the README keeps only its first position.
        if (std::regex_search(line, m, row) &&
            std::find(order.begin(), order.end(), m[1].str()) == order.end())
            order.push_back(m[1].str());
    }
    std::set<std::string> rest;
    for (const auto& file : m_files) rest.insert(layerOfPath(file.first));
    for (const std::string& layer : rest)
        if (std::find(order.begin(), order.end(), layer) == order.end()) order.push_back(layer);
    // "other" is removed wherever the README or a path put it, then appended once, so it is always
    // last.
    order.erase(std::remove(order.begin(), order.end(), std::string(kOtherLayer)), order.end());
    order.push_back(kOtherLayer);
    return order;
}

} // namespace QeltEngine::LuaApi
