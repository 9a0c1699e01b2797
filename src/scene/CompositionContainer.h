#pragma once
#include "scene/RenderedObject.h"
#include "scene/WatchedPtr.h"

#include <map>
#include <string>

struct lua_State;

namespace QeltEngine {

class CompositionSequence;

// Turns a composition script into live scene content: runs the file, finds
// its top-level builders ("name = function()" lines that no line calls),
// calls each once and keeps the sequences they return as its children, by
// builder name.
class CompositionContainer : public RenderedObject {
public:
    explicit CompositionContainer(const std::string& path);
    ~CompositionContainer() override;

    bool isOfKind(int kind) const override {
        return kind == QELT_KIND_COMPOSITION_CONTAINER || RenderedObject::isOfKind(kind);
    }

    // Null for a name that was no top-level builder, or whose sequence is gone.
    CompositionSequence* getComposition(const std::string& name) const;
    const std::string& getPath() const { return m_path; }
    std::vector<std::string> getCompositionNames() const;

    static void registerLua(lua_State* L);

private:
    std::map<std::string, WatchedPtr<CompositionSequence>> m_compositions;
    std::string m_path;
};

} // namespace QeltEngine
