#include "scene/OrderForest.h"

namespace QeltEngine {

namespace {

using Node = OrderForestNode;

bool isSplayRoot(const Node* x) { return !x->up || (x->up->child[0] != x && x->up->child[1] != x); }

void rotate(Node* x) {
    Node* p = x->up;
    Node* g = p->up;
    const int side = p->child[1] == x ? 1 : 0;
    if (!isSplayRoot(p)) g->child[g->child[1] == p ? 1 : 0] = x;
    x->up = g;
    p->child[side] = x->child[1 - side];
    if (p->child[side]) p->child[side]->up = p;
    x->child[1 - side] = p;
    p->up = x;
}

void splay(Node* x) {
    while (!isSplayRoot(x)) {
        Node* p = x->up;
        if (!isSplayRoot(p)) {
            Node* g = p->up;
            const bool sameSide = (g->child[0] == p) == (p->child[0] == x);
            rotate(sameSide ? p : x);
        }
        rotate(x);
    }
}

// Makes the path from the forest root down to x one splay tree, with x at
// its root and nothing below x on it.
void access(Node* x) {
    Node* below = nullptr;
    for (Node* y = x; y; y = y->up) {
        splay(y);
        y->child[1] = below;
        below = y;
    }
    splay(x);
}

} // namespace

void OrderForest::link(Node* node, Node* owner) {
    access(node);
    node->up = owner;
}

void OrderForest::cut(Node* node) {
    access(node);
    if (Node* above = node->child[0]) {
        above->up = nullptr;
        node->child[0] = nullptr;
    }
}

bool OrderForest::reaches(Node* top, Node* node) {
    if (top == node) return true;
    // After the access, node's splay tree holds exactly the path down to it
    // from its forest root. Splaying top moves node off its tree's root only
    // when top is in that tree, that is on that path.
    access(node);
    splay(top);
    return !isSplayRoot(node);
}

} // namespace QeltEngine
