#pragma once
// Which layer of the engine each Lua name belongs to, found in the source
// tree rather than in a hand-kept list, so a class added on any branch lands
// in its layer by itself:
// - a class belongs to the folder under src/ holding its header (a file per
//   class, named as the class);
// - a global (and a class without such a header, like a container wrapper)
//   belongs to the folder of the registration code that spells its Lua name
//   (the game layer's registration in game/ makes the layer "game");
// - anything else goes to "other".
// The layers' order is the order of the src/ rows in the README's layout
// table; folders missing there follow alphabetically, "other" comes last.
#include "LuaApiModel.h"

#include <string>
#include <utility>
#include <vector>

namespace QeltEngine::LuaApi {

class SourceIndex {
public:
    explicit SourceIndex(const std::string& sourceRoot);

    std::string layerOfClass(const Class& cls) const;
    std::string layerOfGlobal(const std::string& luaName) const;
    std::vector<std::string> layerOrder() const;

    static constexpr const char* kOtherLayer = "other";

private:
    std::string layerOfPath(const std::string& relativePath) const;

    std::string m_root;
    std::vector<std::pair<std::string, std::string>> m_files; // path under the root, text
    std::string m_readme;
};

} // namespace QeltEngine::LuaApi
