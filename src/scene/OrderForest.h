#pragma once

namespace QeltEngine {

// The order lists as a forest: each entity hangs below the entity whose
// order list it stands in (one at most). An entity's order walk (draw, hit
// test) reaches exactly the entities below it here, so the question a new
// entry asks, whether the list it joins is reached by its own walk, is
// whether it lies above that list's owner. Kept as a link-cut tree (each
// path of the forest a splay tree), so linking, cutting and that question
// each cost the logarithm of the forest's size amortised, however long the
// chains of lists a script builds; every operation is a loop.
struct OrderForestNode {
    OrderForestNode* child[2] = {nullptr, nullptr};
    // The parent in this node's splay tree, or, at a splay tree's root, the
    // node above the path the tree holds (null at a forest root).
    OrderForestNode* up = nullptr;
};

namespace OrderForest {
// Hangs `node`, a forest root, below `owner`.
void link(OrderForestNode* node, OrderForestNode* owner);
// Takes `node` (and what hangs below it) from the node above it, if any.
void cut(OrderForestNode* node);
// Whether `top` is `node` or lies above it.
bool reaches(OrderForestNode* top, OrderForestNode* node);
} // namespace OrderForest

} // namespace QeltEngine
