#!/usr/bin/env python3
"""The kept-pointer check finds what it must and only that: a small source
tree of its own, with the places a pointer to a destroyable object hides."""
import os
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]

SOURCES = {
    'scene/Entity.h': '''
class InputResponder {};
class Entity : public InputResponder {
    Entity* m_parent = nullptr;                        // kept: a member
    std::vector<Entity*> m_childs;                     // kept: a container
    std::function<void(Entity*)> m_callback;           // a parameter type, no pointer kept
    Notification<void(Entity*)> onDestroy{"onDestroy"};
    Entity* getParent() const { return m_parent; }     // a function
    void attachTo(Entity* parent);
    WatchedPtr<Entity> m_watched;
};
class Effector {};
class Fader : public Effector {};
''',
    'scene/Track.h': '''
class IAudioTrack { public: virtual ~IAudioTrack(); };
class Track : public Entity, public IAudioTrack {};
class Mixer {
    using TrackList = std::vector<IAudioTrack*>;
    TrackList m_tracks;                                // kept: through an alias of a base
    Fader* m_fader = nullptr;                          // kept: an effector's subclass
    std::map<std::string, std::unique_ptr<Track>> m_owned;
    const char* m_name = "Entity* m_fake;";
};
static Entity* s_current = nullptr;                    // kept: a static
''',
    'scene/Walk.cpp': '''
void walk(Entity* e) {
    Entity* local = e;                                 // a plain local: the loop audit's
    const std::vector<Entity*>& kids = e->childs();    // kept: a reference to a live list
    std::vector<Entity*> copy(kids);                   // kept: a container across the body
    std::vector<Entity*> toVisit{e};                   // kept: a braced initialiser
    if (local) {
        int unrelated = 0;
    }
    struct Frame { Entity* entity; int next; };        // kept: a local struct's member
    for (Entity* child : copy) walk(child);
}
''',
}

EXPECTED = {
    'Entity::m_parent', 'Entity::m_childs', 'Mixer::m_tracks', 'Mixer::m_fader', 's_current',
    'walk::kids', 'walk::copy', 'walk::toVisit', 'walk::Frame::entity',
}


def run(src, allowed, *extra):
    return subprocess.run([sys.executable, CHECK, '--src', src, '--allowed', allowed, *extra],
                          capture_output=True, text=True)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, 'src')
        allowed = os.path.join(tmp, 'allowed')
        os.makedirs(allowed)
        for path, text in SOURCES.items():
            os.makedirs(os.path.dirname(os.path.join(src, path)), exist_ok=True)
            with open(os.path.join(src, path), 'w') as f:
                f.write(text)
        result = run(src, allowed, '--list')
        found = {line.split(': ')[1] for line in result.stdout.splitlines()}
        faults = []
        if found != EXPECTED:
            faults.append(f'found {sorted(found)}, expected {sorted(EXPECTED)}')
        if result.returncode != 1:
            faults.append(f'exit {result.returncode} with places not allowed')
        # Every place allowed, and one entry that names nothing: the stale entry fails.
        with open(os.path.join(allowed, 'scene.txt'), 'w') as f:
            for line in result.stdout.splitlines():
                where, name = line.split(': ')[0:2]
                path = where.rsplit(':', 1)[0]
                f.write(f'{path} {name}: test reason\n')
        ok = run(src, allowed)
        if ok.returncode != 0:
            faults.append(f'all allowed, yet exit {ok.returncode}: {ok.stderr}')
        with open(os.path.join(allowed, 'scene.txt'), 'a') as f:
            f.write('scene/Entity.h Entity::m_gone: a place that no longer exists\n')
        stale = run(src, allowed)
        if stale.returncode != 1 or 'names no kept pointer' not in stale.stderr:
            faults.append('a stale entry passed')
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
