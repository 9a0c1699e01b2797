#pragma once

#include <string>

namespace QeltEngine {

class Entity;

// The multi-line text the hierarchy inspector shows for one entity: its
// identity, its flags with the ancestor that overrides them, and the
// properties of its kind, as fixed line templates.
class EntityDescription {
public:
    static std::string describe(Entity* entity);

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
