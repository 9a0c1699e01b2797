#pragma once

namespace QeltEngine {

class Entity;

// Marks the entity and everything now below it (queued children included)
// as parts the engine keeps for itself (Entity::setEnginePart): no script
// unlocks or destroys them, so they go only with the entity's parent. For
// what an engine tool builds whole for its own use; entities attached later
// are not marked.
void markEngineParts(Entity* entity);

} // namespace QeltEngine
