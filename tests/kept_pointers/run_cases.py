#!/usr/bin/env python3
"""The kept-pointer check finds what it must and only that: a small source
tree of its own, compiled with its own compile commands, with each shape a
pointer to a destroyable object or a walk over a live list of them can take,
and the ones that keep or walk nothing."""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import code_check_cases as cases  # noqa: E402

CHECK = sys.argv[1]

SOURCES = {
    'scene/Entity.h': '''
#pragma once
#include <functional>
#include <vector>
class Validated {};
class InputResponder : public Validated {};
class Entity : public InputResponder {
public:
    const std::vector<Entity*>& getChilds() const { return m_childs; }  // a function: keeps nothing
    std::vector<Entity*> copyChilds() const { return m_childs; }
    void connect(std::function<void(Entity*)> handler);
    Entity* m_parent = nullptr;                         // kept: a member
    std::vector<Entity*> m_childs;                      // kept: a container
    std::function<void(Entity*)> m_callback;            // a parameter type: no pointer kept
    const char* m_label = "Entity* m_fake;";            // text, not code
};
class Effector {};
class Fader : public Effector {};
template <class T> class WatchedPtr { T* m_object = nullptr; };
''',
    'audio/Track.h': '''
#pragma once
#include "scene/Entity.h"
class IAudioTrack { public: virtual ~IAudioTrack(); };
class Track : public Entity, public IAudioTrack {};
class Mixer {
    using TrackList = std::vector<IAudioTrack*>;
    TrackList m_tracks;                                 // kept: through an alias, a base of an entity
    Fader* m_fader = nullptr;                           // kept: an effector's subclass
    Validated* m_alive = nullptr;                       // the liveness base: no view of an entity
};
''',
    'scene/Shapes.h': '''
#pragma once
#include "scene/Entity.h"
#include <map>
#define EXPORT __attribute__((visibility("default")))
class EXPORT Panel : public Entity {};                   // destroyable, behind a macro
template <class T> struct Slot { T* target = nullptr; int count = 0; };
template <class T> struct Counter { int count = 0; };
class Shapes {
public:
    Shapes(Entity& e) : m_reference(e), m_wrapped(e) {}
    void watch(Entity* e);
    Entity& m_reference;                                // kept: a reference member
    std::reference_wrapper<Entity> m_wrapped;           // kept: a reference_wrapper
    Entity* m_noted [[maybe_unused]] = nullptr;         // kept: behind an attribute
    Entity* m_first = nullptr, *m_second = nullptr;     // kept: both declarators
    Panel* m_panel = nullptr;                           // kept: a class whose head has a macro
    Slot<Entity> m_slot;                                // kept: a user template holding T*
    Slot<int> m_numbers;                                // no entity in it
    Counter<Entity> m_counter;                          // holds no pointer
    std::map<int, std::pair<Effector*, int>> m_pairs;   // kept: a pair inside a container
    Effector* m_steps[2] = {};                          // kept: an array
    WatchedPtr<Entity> m_watched;                       // watched
    std::function<void()> m_onChange;
    std::vector<std::function<void()>> m_handlers;
};
static Entity* s_current = nullptr;                     // kept: a static
''',
    'scene/Shapes.cpp': '''
#include "scene/Shapes.h"
void Shapes::watch(Entity* e) {                         // a parameter: not kept
    Entity* single = e;                                 // a plain local pointer: not kept
    auto kids = e->getChilds();                         // kept: a local auto copy of a child list
    static Entity* s_last = nullptr;                    // kept: a function-local static
    s_last = single;
    m_onChange = [e] { (void)e; };                      // kept: a stored lambda
    e->connect([this, e](Entity*) { (void)e; });        // kept: a lambda connected to a signal
    auto later = [e] { (void)e; };
    m_handlers.push_back(later);                        // kept: a lambda pushed into a list
    auto now = [e] { return e; };
    now();                                              // called where it is made
    std::vector<Entity*> sorted(kids);
    std::function<bool(Entity*)> none;
    (void)none;
    struct Frame { Entity* entity; int next; };         // kept: a local struct's member
    Frame frame{e, 0};
    (void)frame;
    (void)sorted;
}
''',
    'scene/Walks.cpp': '''
#include "scene/Entity.h"
static std::vector<Entity*> pick(std::vector<Entity*> a) { return a; }
void walks(Entity* e, std::vector<Entity*> byValue) {
    for (Entity* c : e->getChilds()) (void)c;           // kept: a range-for over a live list
    for (auto it = e->m_childs.begin(); it != e->m_childs.end(); ++it) (void)*it;  // kept: iterators
    Entity* const* p = e->m_childs.data();              // a pointer into the list: its walk is the place
    const std::size_t n = e->m_childs.size();
    for (std::size_t i = 0; i < n; ++i) (void)p[i];     // kept: a walk through data()
    for (Entity* c : e->copyChilds()) (void)c;          // a copy: not live
    for (Entity* c : byValue) (void)c;                  // a parameter by value: not live
    std::vector<Entity*> snapshot = e->getChilds();     // kept: a local list
    for (Entity* c : snapshot) (void)c;                 // a snapshot: not live
    std::vector<WatchedPtr<Entity>> watched;
    for (auto& w : watched) (void)w;                    // watched pointers
}
void twice(Entity* e) {
    std::vector<Entity*> first(pick(std::vector<Entity*>(e->getChilds())));   // kept, its own key
    std::vector<Entity*> second(pick(std::vector<Entity*>(e->getChilds())));  // kept, its own key
    for (std::size_t i = 0; i < e->m_childs.size(); ++i) (void)e->m_childs[i];  // kept: an index loop
    for (std::size_t i = 0; i < e->m_childs.size(); ++i) (void)e->m_childs[i];  // kept: the same again
}
''',
    'scene/Algorithms.cpp': '''
#include "scene/Entity.h"
#include <algorithm>
#include <iterator>
#include <numeric>
void algorithms(Entity* e, std::vector<Entity*>& byRef, std::vector<Entity*> byValue) {
    std::for_each(e->getChilds().begin(), e->getChilds().end(), [](Entity* c) { (void)c; });  // kept: a live list
    std::stable_sort(e->m_childs.begin(), e->m_childs.end(), [](Entity* a, Entity* b) { return a < b; });  // kept
    (void)std::find_if(byRef.cbegin(), byRef.cend(), [](Entity* c) { return c; });  // kept: a parameter by reference
    auto first = std::begin(e->m_childs);
    (void)std::count(first, std::end(e->m_childs), e);   // kept: through an iterator, once
    (void)std::accumulate(byRef.rbegin(), byRef.rend(), 0, [](int n, Entity*) { return n + 1; });  // kept
    (void)std::count(byValue.begin(), byValue.end(), e); // a parameter by value: not live
    std::vector<Entity*> copy = e->getChilds();         // kept: a local list
    (void)std::any_of(copy.begin(), copy.end(), [](Entity* c) { return !c; });  // a local copy: not live
    (void)std::none_of(e->copyChilds().begin(), e->copyChilds().end(), [](Entity*) { return true; });  // temporaries
    std::vector<WatchedPtr<Entity>> watched;
    std::for_each(watched.begin(), watched.end(), [](WatchedPtr<Entity>&) {});  // watched pointers
    std::vector<int> numbers(3);
    std::iota(numbers.begin(), numbers.end(), 0);       // no entity
    std::vector<Entity*> moved = std::move(byRef);      // kept: a local list; std::move of <utility> walks nothing
    (void)moved;
}
''',
    # The std::ranges forms take the list itself.
    'scene/Ranges.cpp': '''
#include "scene/Entity.h"
#include <algorithm>
void ranges(Entity* e) {
    std::ranges::for_each(e->m_childs, [](Entity* c) { (void)c; });  // kept: a live list
    std::ranges::sort(e->copyChilds());                 // a temporary: not live
    std::erase_if(e->m_childs, [](Entity* c) { return !c; });       // kept
}
''',
    # No source includes this header: its header-alone unit walks it.
    'scene/Lonely.h': '''
#pragma once
#include "scene/Entity.h"
struct Lonely { Entity* lone = nullptr; };              // kept
''',
}

EXPECTED = {
    'scene/Entity.h Entity::m_parent', 'scene/Entity.h Entity::m_childs',
    'audio/Track.h Mixer::m_tracks', 'audio/Track.h Mixer::m_fader',
    'scene/Shapes.h Shapes::m_reference', 'scene/Shapes.h Shapes::m_wrapped', 'scene/Shapes.h Shapes::m_noted',
    'scene/Shapes.h Shapes::m_first', 'scene/Shapes.h Shapes::m_second', 'scene/Shapes.h Shapes::m_panel',
    'scene/Shapes.h Shapes::m_slot', 'scene/Shapes.h Shapes::m_pairs', 'scene/Shapes.h Shapes::m_steps', 'scene/Shapes.h s_current',
    'scene/Shapes.cpp Shapes::watch::kids', 'scene/Shapes.cpp Shapes::watch::s_last',
    'scene/Shapes.cpp Shapes::watch::lambda(m_onChange)', 'scene/Shapes.cpp Shapes::watch::lambda(e->connect)',
    'scene/Shapes.cpp Shapes::watch::later(m_handlers.push_back)', 'scene/Shapes.cpp Shapes::watch::sorted',
    'scene/Shapes.cpp Shapes::watch::Frame::entity',
    'scene/Walks.cpp walks::loop(e->getChilds())', 'scene/Walks.cpp walks::loop(e->m_childs)',
    'scene/Walks.cpp walks::loop(e->m_childs)#2', 'scene/Walks.cpp walks::snapshot',
    'scene/Walks.cpp twice::first', 'scene/Walks.cpp twice::second',
    'scene/Walks.cpp twice::loop(e->m_childs)', 'scene/Walks.cpp twice::loop(e->m_childs)#2',
    'scene/Lonely.h Lonely::lone',
    'scene/Algorithms.cpp algorithms::algorithm(std::for_each,e->getChilds())',
    'scene/Algorithms.cpp algorithms::algorithm(std::stable_sort,e->m_childs)',
    'scene/Algorithms.cpp algorithms::algorithm(std::find_if,byRef)',
    'scene/Algorithms.cpp algorithms::algorithm(std::count,e->m_childs)',
    'scene/Algorithms.cpp algorithms::algorithm(std::accumulate,byRef)',
    'scene/Algorithms.cpp algorithms::copy', 'scene/Algorithms.cpp algorithms::moved',
    'scene/Ranges.cpp ranges::algorithm(std::ranges::for_each,e->m_childs)',
    'scene/Ranges.cpp ranges::algorithm(std::erase_if,e->m_childs)',
}
# Units built to another standard than C++17.
STANDARDS = {'scene/Ranges.cpp': 'c++20'}


def command(unit, src):
    # A sanitizer's flags change nothing.
    standard = STANDARDS.get(os.path.relpath(unit, src), 'c++17')
    return f'/usr/bin/c++ -I{src} -std={standard} -O2 -fsanitize=address,undefined -Wall -o {unit}.o -c {unit}'


def run(src, build, allowed, *extra):
    return subprocess.run([sys.executable, CHECK, '--src', src, '--build', build, '--allowed', allowed,
                           '--jobs', '2', *extra], capture_output=True, text=True)


def main():
    faults = []
    with tempfile.TemporaryDirectory() as tmp:
        src, build = cases.write_tree(tmp, SOURCES, command,
                                      headers=os.path.join('layers', 'headers'))
        allowed = os.path.join(tmp, 'allowed')
        os.makedirs(allowed)
        result = run(src, build, allowed, '--list')
        listed = [line.split(': ')[:2] for line in result.stdout.splitlines()]
        found = {f'{where.rsplit(":", 1)[0]} {key}' for where, key in listed}
        if found != EXPECTED:
            faults.append(f'missed {sorted(EXPECTED - found)}, reported {sorted(found - EXPECTED)}')
        if result.returncode != 1 or 'cannot parse' in result.stderr:
            faults.append(f'exit {result.returncode} with places not allowed: {result.stderr[-2000:]}')
        # Every place allowed, one entry that names nothing, and a unit that
        # does not parse: exactly these two faults.
        cases.allow_all(allowed, found, 'scene/Entity.h Entity::m_gone: a place that no longer exists')
        broken = os.path.join(src, 'scene', 'Broken.cpp')
        with open(broken, 'w') as f:
            f.write('#include "scene/Entity.h"\nvoid broken() { Entity* e = ; }\n')
        with open(os.path.join(build, 'compile_commands.json')) as f:
            commands = json.load(f)
        commands.append({'directory': build, 'file': broken, 'command': f'c++ -I{src} -std=c++17 -c {broken}'})
        with open(os.path.join(build, 'compile_commands.json'), 'w') as f:
            json.dump(commands, f)
        second = run(src, build, allowed)
        lines = second.stderr.splitlines()
        stale = [line for line in lines if 'names no kept pointer' in line]
        unparsed = [line for line in lines if 'cannot parse' in line and 'Broken.cpp' in line]
        others = [line for line in lines if line not in stale and 'cannot parse' not in line]
        if second.returncode != 1 or len(stale) != 1 or not unparsed or others:
            faults.append(f'all allowed, one stale entry and one broken unit: exit {second.returncode}, '
                          f'{second.stderr[-2000:]}')
    return cases.report(faults)


if __name__ == '__main__':
    sys.exit(main())
