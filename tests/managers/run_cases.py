#!/usr/bin/env python3
"""The manager check lists every call of a manager's getInstance whose answer
is used without a test for null, and only those: a small source tree of its
own with each way of spelling the call (through the class, through
Singleton<T>, unqualified in the manager's own method, through helpers that
hand it on), each way of testing the answer before its use, and the uses
that are no test (a dereference, a use before the test, a test that guards
something else, an argument, a member, a guard outside a lambda that reads
the answer when it runs). The check
reads the parse the kept-pointer check saves (--save, --load)."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import code_check_cases as cases  # noqa: E402

TOOLS = sys.argv[1]

SOURCES = {
    'foundation/Singleton.h': '''
#pragma once
template <class T> class Singleton {
public:
    static T* getInstance() { if (!s_instance) s_instance = new T(); return s_instance; }
    static T* peekInstance() { return s_instance; }
    static bool isDestroyed() { return s_destroyed; }
protected:
    virtual ~Singleton() = default;
private:
    static inline T* s_instance = nullptr;
    static inline bool s_destroyed = false;
};
''',
    'scene/Scene.h': '''
#pragma once
#include "foundation/Singleton.h"
class Scene : public Singleton<Scene> {
public:
    int count();
    void self();
    // A helper: hands the answer on; its callers are checked.
    static Scene* orNull() { return isDestroyed() ? peekInstance() : getInstance(); }
};
class Fonts : public Singleton<Fonts> { public: int style(); };
class Plain { public: static Plain* getInstance(); int f(); };   // no manager singleton
Scene* sceneOf(int);                                  // a function of src/, defined elsewhere
''',
    'scene/Scene.cpp': '''
#include "scene/Scene.h"
#include <functional>
namespace {
Fonts* fonts() { return Fonts::getInstance(); }        // a helper
Fonts* fontsAgain() { return fonts(); }                 // a helper of a helper
Fonts* kept() { Fonts* f = Fonts::getInstance(); return f; }  // a helper through a local
}
Scene* sceneOf(int) { return nullptr; }
struct Holder { Scene* m_scene = Scene::getInstance(); };  // place: kept in a member
static Scene* s_scene = Scene::getInstance();           // place: kept in a global
void take(Scene*);
int deref() { return Scene::getInstance()->count(); }   // place: dereferenced
int spelled() { return Singleton<Scene>::getInstance()->count(); }  // place: through Singleton<T>
void Scene::self() { getInstance()->count(); }          // place: unqualified, in its own method
int viaHelper() { return fonts()->style(); }            // place: through a helper
int viaHelpers() { return fontsAgain()->style() + kept()->style(); }  // places: helpers of helpers
int viaStatic() { return Scene::orNull()->count(); }    // place: the scene's own helper
void argument() { take(Scene::getInstance()); }         // place: handed on untested
int useFirst() {
    Scene* s = Scene::getInstance();
    int n = s->count();                                 // place: used before the test
    if (!s) return 0;
    return n;
}
int otherTest(Scene* other) {
    Scene* s = Scene::getInstance();
    if (!other) return 0;                               // tests something else
    return s->count();                                  // place
}
int testNotLeaving() {
    Scene* s = Scene::getInstance();
    if (!s) take(nullptr);                              // does not leave
    return s->count();                                  // place
}
int thenElse() {
    Scene* s = Scene::getInstance();
    if (s) return 1; else return s->count();            // place: the else of a non-null test
}
int twice() { return Scene::getInstance()->count() + Scene::getInstance()->count(); }  // two places
void lambdaGuard() {
    Scene* s = Scene::getInstance();
    if (!s) return;
    std::function<int()> later = [&s] { return s->count(); };  // place: read when the lambda runs
    (void)later;
}
void lambdaAlive() {
    if (Scene::isDestroyed()) return;
    std::function<int()> later = [] { return Scene::getInstance()->count(); };  // place: runs later
    (void)later;
}
// Handled.
int condition() { if (Scene* s = Scene::getInstance()) return s->count(); return 0; }
int earlyReturn() {
    Scene* s = Scene::getInstance();
    if (!s) return 0;
    return s->count();
}
int earlyInBlock(int n) {
    for (int i = 0; i < n; ++i) {
        Scene* s = Scene::getInstance();
        if (s == nullptr || i > 3) { continue; }
        n += s->count();
    }
    return n;
}
int conditional() { Scene* s = Scene::getInstance(); return s ? s->count() : 0; }
int direct() { return Scene::getInstance() ? 1 : 0; }
int chain() { Scene* s = Scene::getInstance(); return s && s->count() > 0; }
int orChain() { Scene* s = Scene::getInstance(); return !s || s->count() > 0; }
int notNull() { Scene* s = Scene::getInstance(); if (s != nullptr) return s->count(); return 0; }
int helperTested() { Fonts* f = fonts(); return f ? f->style() : 0; }
int staticHelperTested() { if (Scene* s = Scene::orNull()) return s->count(); return 0; }
int notDestroyed() { return Scene::isDestroyed() ? 0 : Scene::getInstance()->count(); }
int notDestroyedFirst() {
    if (Scene::isDestroyed() || Fonts::isDestroyed()) return 0;
    return Scene::getInstance()->count() + Fonts::getInstance()->style();
}
void lambdaCopy() {
    Scene* s = Scene::getInstance();
    if (!s) return;
    auto each = [s](int n) { return s->count() + n; };  // copied after the test
    each(1);
}
int testedBefore() { if (Scene::getInstance()) return Scene::getInstance()->count(); return 0; }
void made() { Scene::getInstance(); (void)Fonts::getInstance(); }  // answers unused
int assigned() {
    Scene* s = nullptr;
    s = Scene::getInstance();
    if (!s) return 0;
    return s->count();
}
int notManagers() { return Plain::getInstance()->f() + sceneOf(1)->count(); }
''',
}

# Every place, with its key; the handled calls are listed as such.
EXPECTED_PLACES = {
    'scene/Scene.cpp Holder::m_scene::manager(Scene)',
    'scene/Scene.cpp s_scene::manager(Scene)',
    'scene/Scene.cpp deref::manager(Scene)',
    'scene/Scene.cpp spelled::manager(Scene)',
    'scene/Scene.cpp Scene::self::manager(Scene)',
    'scene/Scene.cpp viaHelper::manager(Fonts)',
    'scene/Scene.cpp viaHelpers::manager(Fonts)',
    'scene/Scene.cpp viaHelpers::manager(Fonts)#2',
    'scene/Scene.cpp viaStatic::manager(Scene)',
    'scene/Scene.cpp argument::manager(Scene)',
    'scene/Scene.cpp useFirst::manager(Scene)',
    'scene/Scene.cpp otherTest::manager(Scene)',
    'scene/Scene.cpp testNotLeaving::manager(Scene)',
    'scene/Scene.cpp thenElse::manager(Scene)',
    'scene/Scene.cpp twice::manager(Scene)',
    'scene/Scene.cpp twice::manager(Scene)#2',
    'scene/Scene.cpp lambdaGuard::manager(Scene)',
    'scene/Scene.cpp lambdaAlive::manager(Scene)',
}
# Calls handled, per function (the count of calls each makes).
EXPECTED_HANDLED = {
    'condition': 1, 'earlyReturn': 1, 'earlyInBlock': 1, 'conditional': 1, 'direct': 1, 'chain': 1,
    'orChain': 1, 'notNull': 1, 'helperTested': 1, 'staticHelperTested': 1, 'notDestroyed': 1,
    'notDestroyedFirst': 2, 'lambdaCopy': 1, 'testedBefore': 2, 'made': 2, 'assigned': 1,
    'fonts': 1, 'fontsAgain': 1, 'kept': 1, 'Scene::orNull': 1,
}


def main():
    faults = []
    with tempfile.TemporaryDirectory() as tmp:
        tree, fault = cases.parsed_tree(tmp, TOOLS, SOURCES)
        if fault:
            return cases.report([fault])
        src, build, allowed, saved = tree
        result = cases.run(TOOLS, 'check_managers.py', '--src', src, '--load', saved, '--allowed', allowed, '--list')
        places = set()
        handled = {}
        for line in result.stdout.splitlines():
            parts = line.split(': ')
            if len(parts) < 3 or '::manager(' not in parts[1]:
                continue
            if parts[2].startswith('NOT ALLOWED'):
                places.add(f'{parts[0].split(":")[0]} {parts[1]}')
            else:
                owner = parts[1].rsplit('::manager(', 1)[0]
                handled[owner] = handled.get(owner, 0) + 1
        if places != EXPECTED_PLACES:
            faults.append(f'missed {sorted(EXPECTED_PLACES - places)}, reported {sorted(places - EXPECTED_PLACES)}')
        if handled != EXPECTED_HANDLED:
            faults.append(f'handled calls: expected {EXPECTED_HANDLED}, listed {handled}')
        if result.returncode != 1 or 'cannot parse' in result.stderr:
            faults.append(f'exit {result.returncode} with places not allowed: {result.stderr[-2000:]}')
        # Every place allowed and one entry that names nothing: that one fault.
        cases.allow_all(allowed, places, 'scene/Scene.cpp gone::manager(Scene): a call that no longer exists')
        second = cases.run(TOOLS, 'check_managers.py', '--src', src, '--load', saved, '--allowed', allowed)
        lines = second.stderr.splitlines()
        if second.returncode != 1 or len(lines) != 1 or 'gone::manager(Scene)' not in lines[0]:
            faults.append(f'all allowed and one stale entry: exit {second.returncode}, {second.stderr[-2000:]}')
    return cases.report(faults)


if __name__ == '__main__':
    sys.exit(main())
