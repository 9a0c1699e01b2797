#pragma once

namespace QeltEngine {

class Entity;

// What a control or a cursor takes over to show or play (a state sprite, a
// sound track, a label) becomes its locked child. Nothing a refused call
// took over stays locked where it was: the child is left as it was.

// Whether `holder` may take `child` over now: not while either is being
// destroyed (an Error row names `operation`, the holder and the child).
bool mayTakeOver(const Entity* holder, const Entity* child, const char* operation);

// Unlocks `child` for the move, attaches it under `holder` and locks it.
// When the attach is refused (the entity manager's row says why) the child
// stays as it was, its lock included, and the answer is false.
bool adoptLockedChild(Entity* holder, Entity* child);

} // namespace QeltEngine
