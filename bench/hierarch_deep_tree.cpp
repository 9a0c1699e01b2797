// Cost of the hierarchy inspector over a deep scene, beside the same number
// of entities in a shallow one, measured in the same run.
//
// The deep scene is one chain of N entities under the game layer; the
// shallow one holds the same N entities as 100 rows of N/100 under one
// entity, two levels. For each scene and each way of opening (no filter,
// with the pointer over the far end of the chain or over the last entity of
// the last row; a filter every entity matches, which expands every row),
// three phases are timed: show (the items made and linked), the first frame
// (every row laid out, the moves into the rows' holders applied, the
// description of the selection written) and the close (hide and the frame
// that deletes the rows). Printed: milliseconds per phase for each scene
// and the deep/shallow ratio of their sums. With the filter both scenes
// show every row; without it the deep one shows its whole chain (down to
// the pointed far end) and the shallow one a single row of its hundred.
// A ratio near 1 says the deep scene costs what its size costs; a walk per
// level on the way would show as a ratio growing with N.
//
// No window is needed:
//   build/bench/hierarch_deep_tree [N]   (default 100000)
#include "input/InputDispatcher.h"
#include "resources/ResourceManager.h"
#include "scene/EntityManager.h"
#include "scene/SpriteEntity.h"
#include "ui/ControlsInputScene.h"
#include "ui/Hierarch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace QeltEngine;

namespace {

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void frame() { InputDispatcher::getInstance()->update(1.0f / 60); }

SpriteEntity* makeUnder(Entity* parent) {
    SpriteEntity* e = new SpriteEntity();
    e->setName("level");
    if (parent) EntityManager::getInstance()->attachEntity(e, parent);
    return e;
}

// The scene's top entity under the game layer and the entity to point at
// (sized and placed under the pointer).
struct Scene {
    Entity* top = nullptr;
    SpriteEntity* pointed = nullptr;
};

Scene buildChain(int n) {
    Scene s;
    SpriteEntity* top = makeUnder(nullptr);
    SpriteEntity* last = top;
    for (int i = 1; i < n; ++i) last = makeUnder(last);
    top->setPosition(Vector2f(200, 300));
    s.top = top;
    s.pointed = last;
    return s;
}

Scene buildRows(int n) {
    Scene s;
    SpriteEntity* top = makeUnder(nullptr);
    const int rows = 100;
    SpriteEntity* last = top;
    int made = 1;
    for (int r = 0; r < rows && made < n; ++r) {
        SpriteEntity* row = makeUnder(top);
        ++made;
        last = row;
        for (int i = 0; i < n / rows - 1 && made < n; ++i, ++made) last = makeUnder(row);
    }
    top->setPosition(Vector2f(200, 300));
    s.top = top;
    s.pointed = last;
    return s;
}

struct Phases {
    double show = 0, firstFrame = 0, close = 0;
    double sum() const { return show + firstFrame + close; }
};

Phases measure(const Scene& scene, const char* filter) {
    scene.pointed->setSize(Vector2f(40, 40));
    scene.pointed->setName("far end");
    frame();
    InputDispatcher::getInstance()->onMouseMove(Vector2f(200, 300));
    frame();
    const std::vector<std::string> params = filter[0] ? std::vector<std::string>{filter} : std::vector<std::string>{};
    Phases p;
    double t = nowMs();
    Hierarch::show(params);
    p.show = nowMs() - t;
    t = nowMs();
    frame();
    p.firstFrame = nowMs() - t;
    frame();
    t = nowMs();
    Hierarch::hide();
    frame();
    p.close = nowMs() - t;
    frame();
    return p;
}

} // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::max(100, std::atoi(argv[1])) : 100000;
    InputDispatcher::setStandaloneLogLevel(0);
    EntityManager::getInstance();
    InputDispatcher* input = InputDispatcher::getInstance();
    ControlsInputScene::install();
    ResourceManager* resources = ResourceManager::getInstance();
    if (!resources->getSystemFont()) resources->createBuiltinResources();
    input->activationSignal.notify(true);
    frame();

    // The first opening touches memory the process never used, whose page
    // faults can cost more than the work itself: one unprinted round first,
    // so that every measured one reuses what it left.
    {
        Scene warmUp = buildRows(n);
        frame();
        measure(warmUp, "level");
        warmUp.top->destroy();
        frame();
    }

    std::printf("hierarchy inspector over %d entities (ms: show / first frame / close)\n", n);
    for (const char* filter : {"", "level"}) {
        Scene chain = buildChain(n);
        frame();
        const Phases deep = measure(chain, filter);
        chain.top->destroy();
        frame();
        Scene rows = buildRows(n);
        frame();
        const Phases shallow = measure(rows, filter);
        rows.top->destroy();
        frame();
        std::printf("%-22s deep %8.1f / %8.1f / %8.1f   shallow %8.1f / %8.1f / %8.1f   deep/shallow %.2f\n",
                    filter[0] ? "filter matching all:" : "no filter, pointed:", deep.show, deep.firstFrame,
                    deep.close, shallow.show, shallow.firstFrame, shallow.close, deep.sum() / shallow.sum());
    }
    return 0;
}
