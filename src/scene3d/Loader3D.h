#pragma once
#include "scene/WatchedPtr.h"

#include <string>
#include <utility>
#include <vector>

struct lua_State;

namespace QeltEngine {

class Animation;
class RenderedObject3D;
class Skeleton;
struct QeltMesh;

// Turns model files into trees of 3D meshes (with their surfaces, first
// textures and skeletons) and cameras, and animation files into animations.
// Loading is synchronous, textures included.
class Loader3D {
public:
    // A new root "rootObj3D" holding the whole file; null (Error row) for a
    // missing or refused file.
    RenderedObject3D* load(const std::string& path);
    // One mesh of the file on its own (the first when name is empty); null
    // when there is none.
    RenderedObject3D* loadObject(const std::string& path, const std::string& name);
    // Null for a missing or refused file, or one without tracks.
    Animation* loadAnimation(const std::string& path);

    // The meshes of the last load with their parent names, in file order;
    // a mesh destroyed since reads as null.
    std::vector<std::pair<RenderedObject3D*, std::string>> getParentNames() const;

    static void registerLua(lua_State* L);

private:
    RenderedObject3D* buildObject(const QeltMesh& mesh);
    Skeleton* buildSkeleton(const QeltMesh& mesh);

    // Watched: the loader (a script's) outlives what it loaded.
    std::vector<std::pair<WatchedPtr<RenderedObject3D>, std::string>> m_parentNames;
};

} // namespace QeltEngine
