#pragma once
#include "foundation/Vector2.h"

#include <functional>
#include <string>

namespace QeltEngine {

class Entity;

// What the description needs to know of a video entity, which lives in the
// media layer above: the application installs a reader that fills it in.
struct VideoFacts {
    Vector2f size;
    float fps = 0;
    float timePosition = 0;
    float duration = 0;
    bool alphaChannel = false;
    bool looped = false;
    Vector2f softEdgesSize;
    std::string path;
    std::string soundPath;
    bool playing = false;
};

// The multi-line text the hierarchy inspector shows for one entity: its
// identity, its flags with the ancestor that overrides them, and the
// properties of its kind, as fixed line templates.
class EntityDescription {
public:
    static std::string describe(Entity* entity);

    // True and the facts when the entity is a video; without a reader a video
    // is described by its sprite size only.
    using VideoFactsReader = std::function<bool(Entity*, VideoFacts&)>;
    static void setVideoFactsReader(const VideoFactsReader& reader);

    // The class name a user reads: the demangled run-time type name without
    // the engine's namespace prefix.
    static std::string typeName(const Entity& entity);
};

// The first entity of the parent chain, starting at `entity` itself, that is
// inactive / not respondable / invisible; null when there is none.
Entity* findInactiveAncestor(Entity* entity);
Entity* findNonRespondableAncestor(Entity* entity);
Entity* findInvisibleAncestor(Entity* entity);

} // namespace QeltEngine
