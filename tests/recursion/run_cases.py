#!/usr/bin/env python3
"""The recursion check finds every cycle of the call graph and only those: a
small source tree of its own with each way a function can come back to
itself (directly, through another, through a virtual call, a lambda run at
once, a destructor that owns or deletes its own kind, a constructor that
makes one), and the ways that are no edge (a handler kept in a
std::function, a virtual call in a constructor, a walk with its own stack).
Both checks read one parse (--save, --load)."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import code_check_cases as cases  # noqa: E402

TOOLS = sys.argv[1]

SOURCES = {
    'scene/Node.h': '''
#pragma once
#include <functional>
#include <memory>
#include <vector>
class Node {
public:
    virtual ~Node();
    virtual void visit();                                // recurses through its override
    void depth();                                        // calls itself
    void connect(std::function<void()> handler) { m_handler = std::move(handler); }
    std::vector<Node*> m_childs;
    std::function<void()> m_handler;
};
class Leaf : public Node {
public:
    void visit() override;
};
struct Shape {
    Shape() { build(); }                                 // the object under construction: no override
    virtual ~Shape() = default;
    virtual void build() {}
};
struct Box : Shape { void build() override { Shape part; (void)part; } };
struct Frame : Shape { void build() override { Shape::build(); } };  // the base's own: no recursion
struct Owner { std::vector<std::unique_ptr<Owner>> kids; };  // its destructor destroys its own kind
struct Single { std::unique_ptr<Node> node; };         // owns a node, no cycle of its own
''',
    'scene/Node.cpp': '''
#include "scene/Node.h"
#include <algorithm>
Node::~Node() {
    for (Node* c : m_childs) delete c;                  // a destructor that deletes its own kind
}
void Node::visit() {
    for (Node* c : m_childs) c->visit();                // virtual: every override too
}
void Leaf::visit() {
    Node::visit();                                       // by its qualified name: Node's only
}
void Node::depth() {
    std::for_each(m_childs.begin(), m_childs.end(), [](Node* c) { c->depth(); });  // a lambda run at once
}
static void pong(int n);
static void ping(int n) { if (n > 0) pong(n - 1); }   // with pong: one cycle
static void pong(int n) { if (n > 0) ping(n - 1); }
void start() { ping(3); }
void later(Node* n) { n->connect([n] { later(n); }); } // a kept handler: no edge
void own(Node* root) {                                   // its own stack: no recursion
    std::vector<Node*> open{root};
    while (!open.empty()) { Node* n = open.back(); open.pop_back(); for (Node* c : n->m_childs) open.push_back(c); }
}
template <class T> void walk(T* t) { for (T* c : t->m_childs) walk(c); }  // chosen by its argument
void walkAll(Node* n) { walk(n); }
struct Keeper { ~Keeper(); std::shared_ptr<int> m_note; };
static void forget(Keeper* k) { k->m_note = nullptr; }  // destroys the note, not the keeper
Keeper::~Keeper() { forget(this); }
void viaFunction(Node* root) {                           // a local std::function that calls itself
    std::function<void(Node*)> walk = [&](Node* n) { for (Node* c : n->m_childs) walk(c); };
    walk(root);
}
void viaAssigned(Node* root) {
    std::function<void(Node*)> walk;
    walk = [&walk](Node* n) { for (Node* c : n->m_childs) walk(c); };
    walk(root);
}
void callsLocal(Node* root) {                            // calls its lambdas: no recursion
    std::function<void(Node*)> f = [](Node* n) { (void)n; };
    auto g = [&f](Node* n) { f(n); };
    g(root);
}
struct Counted { virtual ~Counted() = default; virtual void release() {} };
struct Note : Counted {};
struct Resource : Counted {
    void release() override { if (m_note) m_note->release(); }  // a note's release: no resource's
    Note* m_note = nullptr;
};
struct Maker {
    Maker(int n) { if (n > 0) next = std::make_unique<Maker>(n - 1); }  // makes its own kind
    std::unique_ptr<Maker> next;
};
''',
}

EXPECTED = {
    'scene/Node.cpp recursion(Leaf::visit,Node::visit)',
    'scene/Node.cpp recursion(Node::depth)',
    'scene/Node.cpp recursion(Node::~Node)',
    'scene/Node.cpp recursion(ping,pong)',
    'scene/Node.cpp recursion(Maker::Maker)',
    'scene/Node.cpp recursion(walk)',
    'scene/Node.cpp recursion(viaFunction)',
    'scene/Node.cpp recursion(viaAssigned)',
    'scene/Node.cpp recursion(Maker::~Maker)',
    'scene/Node.h recursion(Owner::~Owner)',
}


def main():
    faults = []
    with tempfile.TemporaryDirectory() as tmp:
        tree, fault = cases.parsed_tree(tmp, TOOLS, SOURCES)
        if fault:
            return cases.report([fault])
        src, build, allowed, saved = tree
        result = cases.run(TOOLS, 'check_recursion.py', '--src', src, '--load', saved, '--allowed', allowed, '--list')
        found = {f'{line.split(":")[0]} {line.split(": ")[1]}' for line in result.stdout.splitlines()
                 if not line.startswith(' ')}
        if found != EXPECTED:
            faults.append(f'missed {sorted(EXPECTED - found)}, reported {sorted(found - EXPECTED)}')
        if result.returncode != 1 or 'cannot parse' in result.stderr:
            faults.append(f'exit {result.returncode} with cycles not allowed: {result.stderr[-2000:]}')
        # Every cycle allowed and one entry that names nothing: that one fault.
        cases.allow_all(allowed, found, 'scene/Node.cpp recursion(gone): a cycle that no longer exists')
        second = cases.run(TOOLS, 'check_recursion.py', '--src', src, '--load', saved, '--allowed', allowed)
        lines = second.stderr.splitlines()
        if second.returncode != 1 or len(lines) != 1 or 'recursion(gone)' not in lines[0]:
            faults.append(f'all allowed and one stale entry: exit {second.returncode}, {second.stderr[-2000:]}')
        # The same parse, made afresh: the same answer.
        fresh = cases.run(TOOLS, 'check_recursion.py', '--src', src, '--build', build, '--jobs', '2',
                          '--allowed', allowed)
        if fresh.stderr != second.stderr:
            faults.append(f'a fresh parse differs from the saved one: {fresh.stderr[-2000:]}')
    return cases.report(faults)


if __name__ == '__main__':
    sys.exit(main())
