// Cost of switching the activity of a big layer (a pause screen opening over
// a level), beside a plain walk of the same tree measured in the same run.
//
// The layer holds 50 rooms of 10 props, each of 9 parts of 10 bits: 50,050
// entities, four levels deep. A row per count of connected onChangeActivity
// handlers, spread evenly over the layer's entities (C++ handlers that count
// their calls: what a handler does is not what is measured here).
//
// Printed per row: the median of the switches (setActive on the layer, false
// and true in turn, each followed by an unmeasured frame so the change is
// applied as in a game), the median of the plain walks (a visit of the same
// tree by its child lists that sets a flag on every entity), and their
// ratio. Switches and walks alternate, so both meet the same load of a
// shared machine. Handler counts may be given as arguments.
//
// No window is needed:
//   build/bench/scene_activity [handler counts...]
#include "scene/Entity.h"
#include "scene/EntityManager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace QeltEngine;

namespace {

constexpr int kRooms = 50;
constexpr int kProps = 10;
constexpr int kParts = 9;
constexpr int kBits = 10;
constexpr int kWarmup = 4;
constexpr int kSwitches = 41;

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// New entities join the game layer in the next pending pass; a move between
// two entities that are not in the tree yet happens at once.
Entity* makeUnder(Entity* parent) {
    Entity* e = new Entity();
    e->attachTo(parent);
    return e;
}

// The layer, attached to the game layer, and every entity below it in the
// order the activity walk reaches them.
Entity* buildLayer(std::vector<Entity*>& below) {
    Entity* layer = new Entity();
    layer->setName("level");
    EntityManager::getInstance()->cancelQueuedMove(layer);
    for (int r = 0; r < kRooms; ++r) {
        Entity* room = makeUnder(layer);
        below.push_back(room);
        for (int p = 0; p < kProps; ++p) {
            Entity* prop = makeUnder(room);
            below.push_back(prop);
            for (int q = 0; q < kParts; ++q) {
                Entity* part = makeUnder(prop);
                below.push_back(part);
                for (int b = 0; b < kBits; ++b) below.push_back(makeUnder(part));
            }
        }
    }
    layer->attachTo(EntityManager::getInstance()->getGame());
    EntityManager::getInstance()->update(0);
    return layer;
}

int g_flag = 0;

// The reference: every entity of the subtree visited through its child
// lists, a flag set on each.
__attribute__((noinline)) void plainWalk(Entity* top) {
    ++g_flag;
    void* flag = &g_flag + (g_flag & 1);
    std::vector<Entity*> stack{top};
    while (!stack.empty()) {
        Entity* e = stack.back();
        stack.pop_back();
        e->userData = flag;
        const std::vector<Entity*>& childs = e->getChilds();
        for (std::size_t i = childs.size(); i-- > 0;) stack.push_back(childs[i]);
    }
}

__attribute__((noinline)) void measuredSwitch(Entity* layer, bool active) { layer->setActive(active); }

struct Figures {
    double switchMs = 0, walkMs = 0;
    long calls = 0;
};

Figures measure(Entity* layer, const std::vector<Entity*>& below, int handlers) {
    long calls = 0;
    std::vector<Connection> connections;
    if (handlers > 0) {
        const std::size_t step = std::max<std::size_t>(1, below.size() / static_cast<std::size_t>(handlers));
        for (std::size_t i = step / 2; i < below.size() && connections.size() < static_cast<std::size_t>(handlers);
             i += step)
            connections.push_back(below[i]->onChangeActivity.connect([&calls](bool) { ++calls; }));
    }
    EntityManager* m = EntityManager::getInstance();
    std::vector<double> switches, walks;
    bool active = true;
    for (int i = 0; i < kWarmup + kSwitches; ++i) {
        active = !active;
        const double start = nowMs();
        measuredSwitch(layer, active);
        const double switched = nowMs();
        m->update(0);
        const double walkStart = nowMs();
        plainWalk(layer);
        const double walked = nowMs();
        if (i < kWarmup) continue;
        switches.push_back(switched - start);
        walks.push_back(walked - walkStart);
    }
    if (!active) {
        layer->setActive(true);
        m->update(0);
    }
    for (Connection& c : connections) c.remove();
    Figures out;
    out.switchMs = median(switches);
    out.walkMs = median(walks);
    out.calls = calls;
    return out;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {0, 50, 5000};

    EntityManager* m = EntityManager::getInstance();
    std::vector<Entity*> below;
    Entity* layer = buildLayer(below);

    std::printf("%9s %9s %11s %14s %7s %13s\n", "entities", "handlers", "switch ms", "plain walk ms", "ratio",
                "handler calls");
    for (int handlers : counts) {
        const Figures f = measure(layer, below, handlers);
        std::printf("%9zu %9d %11.3f %14.3f %7.2f %13ld\n", below.size(), handlers, f.switchMs, f.walkMs,
                    f.switchMs / f.walkMs, f.calls);
        std::fflush(stdout);
    }
    layer->destroy();
    m->update(0);
    return 0;
}
