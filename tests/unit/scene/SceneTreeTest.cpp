// The scene tree without a window: the pending pass, ordering, activity,
// destruction, effectors, animations and the sprite's frame arithmetic.
#include "foundation/Log.h"
#include "scene/AnimationEffector.h"
#include "scene/Entity.h"
#include "scene/EntityManager.h"
#include "scene/GraveEntity.h"
#include "scene/RenderedObject.h"
#include "scene/SpriteEntity.h"
#include "scene/WatchedPtr.h"

#include <gtest/gtest.h>
#include <climits>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace QeltEngine;

namespace {

EntityManager* manager() { return EntityManager::getInstance(); }
void frame(float dt = 0.1f) { manager()->update(dt); }

// Every test leaves the game layer empty.
class SceneTree : public ::testing::Test {
protected:
    // Entities attach themselves only once the manager has its game layer.
    void SetUp() override { manager(); }
    void TearDown() override {
        frame();
        // Entities made since the last frame become children first.
        manager()->processPending();
        manager()->getGame()->destroyChilds();
        frame();
        ASSERT_TRUE(manager()->getGame()->getChilds().empty());
    }
};

TEST_F(SceneTree, FixedEntitiesAndLockedRefusals) {
    Entity* game = manager()->getGame();
    EXPECT_EQ(game->getName(), "game");
    EXPECT_EQ(game->getParent()->getName(), "root");
    ASSERT_EQ(manager()->getRoot()->getChilds().size(), 3u);
    EXPECT_EQ(manager()->getRoot()->getChilds()[1]->getName(), "gui");
    EXPECT_EQ(manager()->getRoot()->getChilds()[2]->getName(), "top");

    LogBatch batch;
    game->destroy();
    game->attachTo(manager()->getTop());
    std::string text = batch.takeText();
    EXPECT_NE(text.find("Trying to destroy locked entity"), std::string::npos) << text;
    EXPECT_NE(text.find("Trying to reattach locked entity"), std::string::npos) << text;
    frame();
    EXPECT_EQ(game->getParent(), manager()->getRoot());
    EXPECT_FALSE(game->isDestroyRequested());
    EXPECT_EQ(manager()->getRoot()->getEntityNamed("game"), game);
    EXPECT_EQ(manager()->findResponderAt(Vector2f(-9999, -9999), static_cast<Entity*>(nullptr)), manager()->getRoot());
}

TEST_F(SceneTree, NewEntityWaitsForThePendingPass) {
    Entity* a = new Entity();
    EXPECT_EQ(a->getParent(), manager()->getGame());
    EXPECT_FALSE(a->hasParent(manager()->getGame()));
    // Outside the live tree a move happens at once.
    Entity* b = new Entity();
    Entity* c = new Entity();
    manager()->cancelQueuedMove(b);
    manager()->cancelQueuedMove(c);
    c->attachTo(b);
    EXPECT_TRUE(c->hasParent(b));
    b->attachTo(a);
    frame();
    EXPECT_TRUE(a->hasParent(manager()->getGame()));
    EXPECT_TRUE(c->hasParent(manager()->getGame()));
}

TEST_F(SceneTree, TwoMovesInOneFrameOnlyTheSecondHappens) {
    Entity* a = new Entity();
    Entity* b = new Entity();
    Entity* x = new Entity();
    frame();
    x->attachTo(a);
    x->attachTo(b);
    EXPECT_EQ(x->getParent(), b);
    EXPECT_EQ(a->getEntityNamed("Entity"), a);
    x->setName("x");
    EXPECT_EQ(a->getEntityNamed("x"), nullptr);
    EXPECT_EQ(b->getEntityNamed("x"), x);
    frame();
    EXPECT_TRUE(x->hasParent(b));
    EXPECT_TRUE(a->getChilds().empty());
}

// A move that waits for its new parent to leave the moving entity's
// subtree still lands before the moves into that parent asked after it:
// siblings of equal order keep the order in which their moves were asked.
TEST_F(SceneTree, QueuedMovesIntoOneParentLandInTheOrderAsked) {
    Entity* game = manager()->getGame();
    Entity* a = new Entity();
    Entity* b = new Entity();
    Entity* c = new Entity();
    Entity* x = new Entity();
    a->setName("a");
    c->setName("c");
    frame();
    b->attachTo(a);
    frame();
    b->attachTo(x);
    a->attachTo(b);
    b->attachTo(game);
    c->attachTo(b);
    frame();
    ASSERT_EQ(b->getChilds().size(), 2u);
    EXPECT_EQ(b->getChilds()[0], a);
    EXPECT_EQ(b->getChilds()[1], c);
    EXPECT_EQ(b->getOrderList()[0], a);
    EXPECT_EQ(b->getParent(), game);
}

TEST_F(SceneTree, QueuedMoveToADyingParentIsDroppedAndForgotten) {
    Entity* p = new Entity();
    Entity* x = new Entity();
    frame();
    x->attachTo(p);
    p->destroy();
    frame();
    // The move was applied before the destruction step: x died with p.
    EXPECT_TRUE(manager()->getGame()->getChilds().empty());

    Entity* q = new Entity();
    Entity* y = new Entity();
    frame();
    // Queued while q is being deleted: the move is dropped and y no longer
    // names the dead entity as its pending parent.
    q->onDestroy.connect([&](Entity*) { y->attachTo(q); });
    q->destroy();
    frame();
    EXPECT_EQ(y->getParent(), manager()->getGame());
    frame();
    EXPECT_TRUE(y->hasParent(manager()->getGame()));
}

TEST_F(SceneTree, OrderDrawListIsStableAndDeferred) {
    Entity* a = new Entity();
    Entity* b = new Entity();
    Entity* c = new Entity();
    frame();
    const std::vector<Entity*>& order = manager()->getGame()->getOrderList();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], a);
    a->setOrder(1);
    EXPECT_EQ(manager()->getGame()->getOrderList()[0], a); // until the pass
    frame();
    EXPECT_EQ(manager()->getGame()->getOrderList()[2], a);
    EXPECT_EQ(manager()->getGame()->getOrderList()[0], b);

    b->setOrder(5);
    c->setOrder(5.5f);
    a->setOrder(4);
    a->setMaxOrder();
    EXPECT_FLOAT_EQ(a->getOrder(), 6); // above 5 -> 6; 5.5 is already below
    frame();
    Entity* only = new Entity();
    manager()->cancelQueuedMove(only);
    only->setOrder(3);
    only->setMaxOrder();
    EXPECT_FLOAT_EQ(only->getOrder(), 3);
    delete only;
}

TEST_F(SceneTree, ActivityIsDeferredButNotifiedAtOnce) {
    Entity* p = new Entity();
    Entity* c = new Entity();
    frame();
    c->attachTo(p);
    frame();
    std::vector<std::string> seen;
    p->onChangeActivity.connect([&](bool v) { seen.push_back(std::string("p") + (v ? "1" : "0")); });
    c->onChangeActivity.connect([&](bool v) { seen.push_back(std::string("c") + (v ? "1" : "0")); });
    int updates = 0;
    c->onUpdate.connect([&](Entity*, float) { ++updates; });
    p->setActive(false);
    EXPECT_FALSE(p->isActive());
    EXPECT_FALSE(c->isGlobalActive());
    EXPECT_EQ(seen, (std::vector<std::string>{"p0", "c0"}));
    frame();
    EXPECT_EQ(updates, 0);
    p->setActive(true);
    frame();
    EXPECT_EQ(updates, 1);
    // The handlers hold this test's locals: they go before the locals do.
    p->destroy();
    frame();
}

// A handler deep in the subtree moves a later sibling of its ancestors under
// itself and an entity from outside under the top. The walk goes on through
// the lists as they were when it reached each entity; a queued move is
// followed where it goes, after the new parent's children.
TEST_F(SceneTree, ActivityWalkGoesOnAfterAHandlerDeepInsideChangedTheTree) {
    struct Case {
        const char* what;
        bool inTree;
        const char* heard;
    } cases[] = {
        // s is passed over where it was and reached under h; x, queued under
        // the top, comes last.
        {"in the tree, where moves are queued", true, "h hc sc t x "},
        // h's list holds s once h has been notified, and the top's list as it
        // was when the walk began holds it too; x joined the top after that.
        {"outside the tree, where moves happen at once", false, "h hc sc sc t "},
    };
    for (const Case& c : cases) {
        std::string heard;
        auto make = [&](const char* name, Entity* parent, bool handler) {
            Entity* e = new Entity();
            e->setName(name);
            if (!c.inTree) manager()->cancelQueuedMove(e);
            if (parent) e->attachTo(parent);
            if (handler) e->onChangeActivity.connect([&heard, name](bool) { heard += std::string(name) + " "; });
            return e;
        };
        Entity* top = make("top", nullptr, false);
        Entity* a = make("a", top, false);
        Entity* b = make("b", a, false);
        Entity* h = make("h", b, true);
        make("hc", h, true);
        Entity* s = make("s", top, false);
        make("sc", s, true);
        make("t", top, true);
        Entity* x = make("x", nullptr, true);
        bool moved = false;
        h->onChangeActivity.connect([&](bool) {
            if (moved) return;
            moved = true;
            s->attachTo(h);
            x->attachTo(top);
        });
        frame();
        top->setActive(false);
        EXPECT_EQ(heard, c.heard) << c.what;
        frame();
        EXPECT_EQ(s->getParent(), h) << c.what;
        EXPECT_EQ(x->getParent(), top) << c.what;
        // The handlers hold this loop's locals: they go first.
        if (c.inTree) {
            top->destroy();
            frame();
        } else {
            delete top;
        }
    }
}

// No handler can free an entity; were the pending pass run from one all the
// same, the walk would pass over what it freed.
TEST_F(SceneTree, ActivityWalkPassesOverAnEntityFreedWhileAHandlerRuns) {
    std::string heard;
    auto make = [&](const char* name, Entity* parent, bool handler) {
        Entity* e = new Entity();
        e->setName(name);
        if (parent) e->attachTo(parent);
        if (handler) e->onChangeActivity.connect([&heard, name](bool) { heard += std::string(name) + " "; });
        return e;
    };
    Entity* top = make("top", nullptr, false);
    Entity* a = make("a", top, true);
    Entity* b = make("b", top, false);
    make("bc", b, true);
    make("c", top, true);
    frame();
    a->onChangeActivity.connect([&](bool) {
        b->destroy();
        manager()->processPending();
    });
    top->setActive(false);
    EXPECT_EQ(heard, "a c ");
    // The handlers hold this test's locals: they go first.
    top->destroy();
    frame();
}

TEST_F(SceneTree, DestroyedEntitysChildrenStayInItsListWhileHandlersRun) {
    Entity* p = new Entity();
    Entity* c1 = new Entity();
    Entity* c2 = new Entity();
    frame();
    c1->attachTo(p);
    c2->attachTo(p);
    frame();
    std::vector<std::size_t> childCounts;
    auto count = [&](Entity*) { childCounts.push_back(p->getChilds().size()); };
    c1->onDestroy.connect(count);
    c2->onDestroy.connect(count);
    // A handler of one dying entity destroys another: both go in one pass.
    Entity* other = new Entity();
    frame();
    p->onDestroy.connect([&](Entity*) { other->destroy(); });
    p->destroy();
    frame();
    EXPECT_EQ(childCounts, (std::vector<std::size_t>{2u, 2u}));
    EXPECT_TRUE(manager()->getGame()->getChilds().empty());
}

TEST_F(SceneTree, ManyEntitiesAddedMovedAndDestroyedInOnePass) {
    // Linear bookkeeping: 20000 entities make, move and die in single passes.
    const int n = 20000;
    Entity* holder = new Entity();
    std::vector<Entity*> all;
    for (int i = 0; i < n; ++i) all.push_back(new Entity());
    frame();
    for (Entity* e : all) e->attachTo(holder);
    frame();
    EXPECT_EQ(holder->getChilds().size(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; i += 2) all[i]->destroy();
    frame();
    EXPECT_EQ(holder->getChilds().size(), static_cast<std::size_t>(n / 2));
    EXPECT_EQ(holder->getChilds()[0], all[1]);
    holder->destroy();
    frame();
}

TEST_F(SceneTree, LogContentRow) {
    Entity* a = new Entity();
    a->setName("a");
    LogBatch batch;
    a->logContent(4);
    std::string text = batch.takeText();
    std::string expected = ". . . . . . . . <== 'a' (" + std::to_string(a->getObjectId()) + ") [Entity]    # 0";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
}

// ---- effectors --------------------------------------------------------------

TEST_F(SceneTree, EffectorsWaitOnTheGraveAndHaveOneOwner) {
    RenderedObject* a = new RenderedObject();
    RenderedObject* b = new RenderedObject();
    AnimationEffector* fx = new AnimationEffector();
    EXPECT_EQ(fx->getTarget(), manager()->getGrave());
    fx->attachTo(a);
    fx->attachTo(b);
    EXPECT_EQ(fx->getTarget(), b);
    frame();
    EXPECT_EQ(fx->getAttachedTarget(), b);
    fx->attachTo(a); // already running: ignored, and it keeps writing to b
    frame();
    EXPECT_EQ(fx->getTarget(), b);
    EXPECT_EQ(fx->getTargetRendered(), b);

    // addEffector takes a fresh effector off the grave's queue for good.
    AnimationEffector* direct = new AnimationEffector();
    a->addEffector(direct);
    frame();
    frame();
    ASSERT_EQ(a->getEffectors().size(), 1u);
    EXPECT_EQ(direct->getAttachedTarget(), a);
    EXPECT_TRUE(manager()->getGrave()->getEffectors().empty() ||
                std::find(manager()->getGrave()->getEffectors().begin(), manager()->getGrave()->getEffectors().end(),
                          direct) == manager()->getGrave()->getEffectors().end());
    // Moving an owned effector elsewhere leaves the old list.
    b->addEffector(direct);
    EXPECT_TRUE(a->getEffectors().empty());
    EXPECT_EQ(b->getEffectors().size(), 2u);
}

TEST_F(SceneTree, EffectorDestroyedBeforeItsMoveIsDeleted) {
    RenderedObject* a = new RenderedObject();
    AnimationEffector* fx = new AnimationEffector();
    fx->destroy();
    fx->attachTo(a);
    frame();
    EXPECT_TRUE(a->getEffectors().empty());
}

TEST_F(SceneTree, AnimationKeysInterpolateAndRunModes) {
    RenderedObject* s = new RenderedObject();
    AnimationEffector* fx = new AnimationEffector();
    fx->attachTo(s);
    fx->setKey(1, -1, 0);
    fx->setKey(1, 1, 10);
    fx->play();
    EXPECT_FLOAT_EQ(s->getX(), 5); // cut to t=0

    AnimationEffector* g = new AnimationEffector();
    RenderedObject* t = new RenderedObject();
    g->attachTo(t);
    g->setKey(1, 2, 10);
    g->setKey(1, 1, 5);
    int finishes = 0;
    g->onFinish.connect([&](Effector*) { ++finishes; });
    g->play();
    EXPECT_FLOAT_EQ(t->getX(), 5);
    g->update(1.0f);  // t = 1: enters key 0
    g->update(0.5f);  // t = 1.5
    EXPECT_FLOAT_EQ(t->getX(), 7.5f);
    g->update(1.0f);  // past the end
    EXPECT_FLOAT_EQ(t->getX(), 10);
    EXPECT_EQ(finishes, 1);
    EXPECT_TRUE(g->isPaused());
    EXPECT_FLOAT_EQ(g->getCurTime(), 2);

    g->setMode(1);
    g->play();
    EXPECT_FLOAT_EQ(t->getX(), 10);
    EXPECT_FLOAT_EQ(g->getCurTime(), 2);

    int starts = 0;
    g->onStart.connect([&](Effector*) { ++starts; });
    g->setMode(4);
    g->play();
    EXPECT_EQ(starts, 1);
    g->update(2.5f);
    EXPECT_EQ(starts, 2);
    EXPECT_FLOAT_EQ(g->getCurTime(), 0);

    g->setMode(2); // ping-pong turns without onStart and runs backwards
    g->play();
    g->update(2.5f);
    EXPECT_EQ(g->getMode(), 3);
    EXPECT_FLOAT_EQ(g->getCurTime(), 2);

    AnimationEffector* life = new AnimationEffector();
    life->attachTo(t);
    life->setKey(1, 3, 0);
    life->setLifeTime(1, 2);
    life->play();
    EXPECT_FALSE(t->isVisible());
}

TEST_F(SceneTree, EffectorWhosePendingTargetDiesWritesNowhere) {
    RenderedObject* a = new RenderedObject();
    AnimationEffector* fx = new AnimationEffector();
    fx->attachTo(a);
    fx->setKey(1, 0, 3);
    frame();
    // fx is on a now; a second effector is queued to b, and b dies first.
    RenderedObject* b = new RenderedObject();
    AnimationEffector* lost = new AnimationEffector();
    lost->attachTo(b);
    lost->setKey(1, 0, 3);
    delete b;
    EXPECT_EQ(lost->getTargetRendered(), nullptr);
    lost->play(); // must not touch the freed entity
    frame();
    delete lost; // nobody owns an effector whose target never took it
}

// ---- sprites ------------------------------------------------------------------

TEST_F(SceneTree, SpriteFrameMapping) {
    SpriteEntity* s = new SpriteEntity();
    s->setFramesCount(4);
    struct Case {
        int mode;
        const char* frames;
    };
    for (const Case& c : {Case{6, "01232101"}, Case{2, "01232100"}, Case{0, "01233333"}, Case{4, "01230123"}}) {
        s->setMode(c.mode);
        std::string seen;
        for (int i = 0; i < 8; ++i) {
            s->setFrame(i);
            seen += std::to_string(s->getFrame());
        }
        EXPECT_EQ(seen, c.frames) << "mode " << c.mode;
    }
}

// rewind(false) goes where play() starts the run, rewind(true) where the run
// ends, in every mode, without playing or stopping. A ping-pong run goes
// there and back, so both ends lie at or beside the first frame.
TEST_F(SceneTree, SpriteRewindGoesToEitherEndOfTheRun) {
    SpriteEntity* s = new SpriteEntity();
    s->setFramesCount(5);
    struct Case {
        int mode;
        int start, end; // the frame shown after rewind(false) and rewind(true)
    };
    const Case cases[] = {{0, 0, 4}, {1, 4, 0}, {2, 0, 0}, {3, 0, 0},
                          {4, 0, 4}, {5, 4, 0}, {6, 0, 1}, {7, 1, 0}};
    for (const Case& c : cases) {
        s->setMode(c.mode);
        s->play();
        EXPECT_EQ(s->getFrame(), c.start) << "mode " << c.mode << " play";
        s->stop();
        s->setFrame(2);
        s->rewind(false);
        EXPECT_EQ(s->getFrame(), c.start) << "mode " << c.mode << " rewind(false)";
        s->rewind(true);
        EXPECT_EQ(s->getFrame(), c.end) << "mode " << c.mode << " rewind(true)";
        EXPECT_FALSE(s->isPlaying());
    }
}

// A chain far deeper than the stack could hold one frame per level (even in
// the sanitizer build): built (each attach without walking the chain again),
// updated, transformed, drawn, hit tested, searched, hidden, deactivated and
// destroyed, every walk reaching the far end.
TEST_F(SceneTree, DeepChainLivesAFewFramesWithoutRecursion) {
    const int depth = 100000;
    SpriteEntity* top = new SpriteEntity();
    SpriteEntity* last = top;
    int destroyed = 0;
    int updates = 0;
    Entity* firstUpdated = nullptr;
    for (int i = 0; i < depth; ++i) {
        SpriteEntity* e = new SpriteEntity();
        e->setPosition(Vector2f(1, 0));
        e->onDestroy.connect([&destroyed](Entity*) { ++destroyed; });
        e->onUpdate.connect([&](Entity* u, float) {
            if (updates++ == 0) firstUpdated = u;
        });
        manager()->attachEntity(e, last);
        last = e;
    }
    last->setName("far end");
    last->setSize(Vector2f(4, 4));
    frame();
    for (int f = 0; f < 3; ++f) {
        updates = 0;
        frame();
        EXPECT_EQ(updates, depth);
        // Children before their parents: the far end is updated first.
        EXPECT_EQ(firstUpdated, last);
        manager()->renderTree();
    }
    int levels = 0;
    for (Entity* e = last; e && e != top; e = e->getParent()) ++levels;
    EXPECT_EQ(levels, depth);
    const float farX = last->getWorldMatrix().m[12] - top->getWorldMatrix().m[12];
    EXPECT_EQ(farX, static_cast<float>(depth));
    // Screen values climb the whole chain too.
    last->setX(2);
    EXPECT_EQ(last->getScrPosition().x - top->getScrPosition().x, static_cast<float>(depth + 1));
    EXPECT_EQ(last->getScrScale(), Vector2f(1, 1));
    EXPECT_EQ(last->getScrOpacity(), 1.0f);
    EXPECT_EQ(last->getScrRotationDeg(), 0.0f);
    last->setX(1);
    const Vector2f farPoint(last->getWorldMatrix().m[12] + 1, last->getWorldMatrix().m[13] + 1);
    EXPECT_EQ(manager()->findResponderAt(farPoint, static_cast<Entity*>(nullptr)), last);
    EXPECT_EQ(top->getEntityNamed("far end"), last);

    int hidden = 0, deactivated = 0;
    last->onChangeVisibility.connect([&hidden](bool shown) { hidden += shown ? 0 : 1; });
    last->onChangeActivity.connect([&deactivated](bool active) { deactivated += active ? 0 : 1; });
    top->setVisible(false);
    manager()->renderTree();
    EXPECT_EQ(hidden, 1);
    top->setActive(false);
    EXPECT_EQ(deactivated, 1);
    updates = 0;
    frame();
    EXPECT_EQ(updates, 0);

    top->destroy();
    frame();
    EXPECT_EQ(destroyed, depth);
}

// The walks visit as they always have: the update goes children first
// (a child a handler appends is reached in the same walk); the hit test asks
// the order list last first, and an entity ordered into another from
// elsewhere is asked in its place there.
TEST_F(SceneTree, WalksKeepTheirVisitingOrder) {
    // Outside the live tree, so a handler's attach happens at once.
    std::vector<std::string> seen;
    auto make = [&seen](const char* name, Entity* parent) {
        SpriteEntity* e = new SpriteEntity();
        manager()->cancelQueuedMove(e);
        e->setName(name);
        e->setSize(Vector2f(4, 4));
        if (parent) e->attachTo(parent);
        e->onUpdate.connect([&seen](Entity* u, float) { seen.push_back(u->getName()); });
        return e;
    };
    SpriteEntity* a = make("a", nullptr);
    SpriteEntity* b = make("b", a);
    SpriteEntity* c = make("c", a);
    SpriteEntity* d = make("d", b);
    SpriteEntity* late = make("late", nullptr);
    d->onUpdate.connect([&](Entity*, float) {
        if (!late->getParent()) late->attachTo(a);
    });
    a->updateTree(0.1f);
    EXPECT_EQ(seen, (std::vector<std::string>{"d", "b", "c", "late", "a"}));

    a->updateScreenTransform(nullptr, 1.0f, true);
    ResponderQuery query;
    query.screenPoint = Vector2f(1, 1);
    EXPECT_EQ(a->findResponder(query.screenPoint, query), late);
    late->setOrder(-1);
    a->sortLists();
    EXPECT_EQ(a->findResponder(query.screenPoint, query), c);
    d->setOrderParent(c);
    EXPECT_EQ(a->findResponder(query.screenPoint, query), d);
    query.skip = d;
    EXPECT_EQ(a->findResponder(query.screenPoint, query), c);
    delete a;
}

// An entity ordered into a list that its own order walk reaches would be
// drawn and hit-tested without end: the root into its game layer, an entity
// into its child, two entities into each other, a move that closes a loop.
TEST_F(SceneTree, OrderWalksNeverLoop) {
    Entity* root = manager()->getRoot();
    Entity* game = manager()->getGame();
    Entity* a = new Entity();
    Entity* child = new Entity();
    Entity* b = new Entity();
    frame();
    child->attachTo(a);
    frame();

    LogBatch batch;
    root->setOrderParent(game);
    a->setOrderParent(child);
    a->setOrderParent(a);
    EXPECT_EQ(root->getOrderParent(), nullptr);
    EXPECT_EQ(a->getOrderParent(), nullptr);
    b->setOrderParent(a);
    a->setOrderParent(b);
    EXPECT_EQ(b->getOrderParent(), a);
    EXPECT_EQ(a->getOrderParent(), nullptr);
    std::string text = batch.takeText();
    int refusals = 0;
    for (std::size_t at = text.find("Trying to order entity"); at != std::string::npos;
         at = text.find("Trying to order entity", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, 4) << text;

    // b stands in a's order list; a moved under b would stand in b's.
    a->attachTo(b);
    frame();
    text = batch.takeText();
    EXPECT_NE(text.find("which it draws itself"), std::string::npos) << text;
    EXPECT_EQ(a->getParent(), b);
    EXPECT_EQ(manager()->findResponderAt(Vector2f(-9999, -9999), static_cast<Entity*>(nullptr)), root);
    b->setOrderParent(nullptr);
    frame();
}

// What the order count of an entity must be: the entries that stand in
// their order parent's list, in the lists of the entity and of everything
// below it (child links).
int recountOrdered(const Entity* top) {
    int count = 0;
    std::vector<const Entity*> open{top};
    while (!open.empty()) {
        const Entity* e = open.back();
        open.pop_back();
        for (const Entity* entry : e->getOrderList())
            if (entry->getOrderParent() == e) ++count;
        for (const Entity* c : e->getChilds()) open.push_back(c);
    }
    return count;
}

// Whether the order list that draws `e`, the one that draws that list's
// owner, and so on, ever come back to `e` (a walk from any of them would
// never end). Bounded by the number of entities there are.
bool drawsItself(const Entity* e, std::size_t entities) {
    const Entity* x = e;
    for (std::size_t step = 0; step <= entities; ++step) {
        const Entity* owner = nullptr;
        if (x->getOrderParent()) owner = x->getOrderParent();
        else owner = x->getAttachedParent();
        if (!owner) return false;
        // Only a list that really holds x carries the walk on.
        const std::vector<Entity*>& list = owner->getOrderList();
        if (std::find(list.begin(), list.end(), x) == list.end()) return false;
        if (owner == e) return true;
        x = owner;
    }
    return true;
}

// An entity joins a list bringing entries ordered into
// it, loses them, and leaves. Its list then still draws an entity that a
// move would make draw it in turn: the move is made, but the entity is
// left out of that list, with an Error row naming both, and nothing loops.
TEST_F(SceneTree, OrderListsNeverHoldEachOtherAfterTheirEntriesComeAndGo) {
    Entity* a = new Entity();
    Entity* g = new Entity();
    Entity* f = new Entity();
    Entity* o = new Entity();
    Entity* z = new Entity();
    a->setName("A");
    g->setName("G");
    frame();
    g->setOrderParent(a);
    f->setOrderParent(o);
    o->attachTo(a);
    frame();
    f->setOrderParent(nullptr);
    o->attachTo(manager()->getGame());
    frame();
    EXPECT_EQ(a->getOrderedDescendantCount(), 1);

    LogBatch batch;
    a->attachTo(g);
    frame();
    const std::string text = batch.takeText();
    EXPECT_NE(text.find("Entity 'A'("), std::string::npos) << text;
    EXPECT_NE(text.find("is left out of the order of entity 'G'("), std::string::npos) << text;
    EXPECT_EQ(a->getParent(), g);
    EXPECT_FALSE(drawsItself(a, 8));
    EXPECT_FALSE(drawsItself(g, 8));
    // Each of these walked the ring without end before.
    z->setOrderParent(a);
    EXPECT_EQ(z->getOrderParent(), a);
    manager()->getRoot()->drawChilds();
    EXPECT_EQ(manager()->findResponderAt(Vector2f(-9999, -9999), static_cast<Entity*>(nullptr)),
              manager()->getRoot());
    z->setOrderParent(nullptr);
    g->setOrderParent(nullptr);
}

// Random moves, order parents set and cleared, destructions and queued
// moves: after every frame each entity's count equals a recount, and no
// order list draws its own drawer.
TEST_F(SceneTree, OrderCountsStayExactUnderRandomChanges) {
    Entity* game = manager()->getGame();
    LogBatch quiet;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        auto below = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
        std::vector<WatchedPtr<Entity>> pool;
        for (int i = 0; i < 10; ++i) pool.emplace_back(new Entity());
        frame();
        auto pick = [&]() -> Entity* {
            for (int tries = 0; tries < 4; ++tries)
                if (Entity* e = pool[below(pool.size())].get()) return e;
            return nullptr;
        };
        for (int round = 0; round < 30; ++round) {
            for (int op = 0; op < 6; ++op) {
                Entity* e = pick();
                Entity* other = pick();
                if (!e) continue;
                switch (below(6)) {
                case 0: e->attachTo(other && other != e ? other : game); break;
                case 1: e->setOrderParent(other); break;
                case 2: e->setOrderParent(nullptr); break;
                case 3: e->attachTo(game); break;
                case 4:
                    if (below(3) == 0) {
                        e->destroy();
                        pool.emplace_back(new Entity());
                    }
                    break;
                default:
                    // Two moves in one frame: the first may be queued.
                    if (other) other->attachTo(e);
                    e->attachTo(game);
                    break;
                }
            }
            frame();
            std::vector<const Entity*> all{manager()->getRoot()};
            for (const auto& watched : pool)
                if (Entity* e = watched.get()) all.push_back(e);
            for (const Entity* e : all) {
                ASSERT_EQ(e->getOrderedDescendantCount(), recountOrdered(e))
                    << "seed " << seed << " round " << round << " entity " << e->getName();
                ASSERT_FALSE(drawsItself(e, pool.size() + 8)) << "seed " << seed << " round " << round;
            }
        }
        for (const auto& watched : pool)
            if (Entity* e = watched.get()) e->setOrderParent(nullptr);
        game->destroyChilds();
        frame();
    }
}

// An entity that looks, each time its parent changes (and whenever a case
// asks), for a chain of parents that comes back to where it began: of the
// parents attached, or of those as queued moves will leave them. A walk up
// such a chain (isGlobalVisible, hasParent, the hit test's common ancestor)
// would never end. `moved` runs as a focus handler would, from the pass.
class RingWatch : public Entity {
public:
    explicit RingWatch(const char* name) {
        setName(name);
        all().push_back(this);
    }
    ~RingWatch() override { all().erase(std::find(all().begin(), all().end(), this)); }
    void onParentChanged() override {
        look();
        if (moved) moved();
    }
    static std::vector<RingWatch*>& all() {
        static std::vector<RingWatch*> watches;
        return watches;
    }
    static int& rings() {
        static int count = 0;
        return count;
    }
    static void look() {
        for (RingWatch* w : all()) {
            int attached = 0, queued = 0;
            for (const Entity* e = w; e && attached < 64; e = e->getAttachedParent()) ++attached;
            for (const Entity* e = w; e && queued < 64; e = e->getParent()) ++queued;
            if (attached >= 64 || queued >= 64) ++rings();
        }
    }
    std::function<void()> moved;
};

// Moves that would hang an entity below itself, however they come about: an
// attach under its own subtree is refused; a move under an entity that a
// queued move takes out of its subtree waits until that one is applied (also
// off the live tree, where moves happen at once, and when the pass meets
// them in the other order); a queued move that a destruction takes back, and
// so leaves the entity where it was, refuses the move queued below it. At no
// time does any chain of parents close, and the tree ends as asked.
TEST_F(SceneTree, NoMoveHangsAnEntityBelowItself) {
    struct Case {
        const char* what;
        // Builds with `make(name, parent)` (null: off the live tree) and
        // asks for the moves, given the frame to run between steps.
        std::function<void(const std::function<RingWatch*(const char*, Entity*)>&, const std::function<void()>&)>
            script;
        const char* parents; // each watched entity's parent once settled, "name<parent" in making order
        // What the case's rows say, in parts found in this order (none: no row).
        std::vector<std::string> rows;
    };
    Entity* game = manager()->getGame();
    const Case cases[] = {
        {"an attach under itself or its own child",
         [&](auto make, auto step) {
             RingWatch* a = make("a", game);
             RingWatch* b = make("b", a);
             step();
             a->attachTo(a);
             a->attachTo(b);
         },
         "a<game b<a", {"Trying to attach entity 'a'", "below itself", "Trying to attach entity 'a'", "below itself"}},
        {"two entities queued under each other in one frame",
         [&](auto make, auto step) {
             RingWatch* a = make("a", game);
             RingWatch* b = make("b", game);
             step();
             a->attachTo(b);
             b->attachTo(a);
         },
         "a<b b<game", {"Trying to attach entity 'b'", "below itself"}},
        {"a parent queued under its child after the child was queued out, asked again",
         [&](auto make, auto step) {
             RingWatch* p = make("p", game);
             RingWatch* q = make("q", p);
             step();
             q->attachTo(game);
             p->attachTo(q);
             q->attachTo(game);
         },
         "p<q q<game", {}},
        {"a chain turned upside down, the moves asked in two orders",
         [&](auto make, auto step) {
             RingWatch* a = make("a", game);
             RingWatch* b = make("b", a);
             RingWatch* c = make("c", b);
             step();
             c->attachTo(game);
             b->attachTo(c);
             a->attachTo(b);
             c->attachTo(game);
             b->attachTo(c);
         },
         "a<b b<c c<game", {}},
        {"off the live tree: an attach under a grandchild that a queued move takes out",
         [&](auto make, auto step) {
             RingWatch* e = make("e", nullptr);
             RingWatch* x = make("x", e);
             RingWatch* n = make("n", x);
             (void)step;
             x->attachTo(game);
             e->attachTo(n);
             RingWatch::look();
         },
         "e<n x<game n<x", {}},
        {"off the live tree, with the grandchild ordered elsewhere",
         [&](auto make, auto step) {
             RingWatch* e = make("e", nullptr);
             RingWatch* x = make("x", e);
             RingWatch* n = make("n", x);
             RingWatch* w = make("w", nullptr);
             RingWatch* z = make("z", nullptr);
             (void)step;
             n->setOrderParent(w);
             z->setOrderParent(e);
             x->attachTo(game);
             e->attachTo(n);
             RingWatch::look();
             w->attachTo(game);
             z->attachTo(game);
         },
         "e<n x<game n<x w<game z<game", {}},
        {"the move out asked again by a handler of the pass: the move under waits a frame",
         [&](auto make, auto step) {
             RingWatch* first = make("first", game);
             RingWatch* p = make("p", game);
             RingWatch* q = make("q", p);
             RingWatch* other = make("other", game);
             step();
             first->moved = [q, game] { q->attachTo(game); };
             first->attachTo(other);
             q->attachTo(game);
             p->attachTo(q);
         },
         "first<other p<q q<game other<game", {}},
        {"a destroyed entity queued under its own child by an earlier onDestroy handler",
         [&](auto make, auto step) {
             RingWatch* d = make("d", game);
             RingWatch* t = make("t", game);
             RingWatch* p = make("p", t);
             make("keep", game);
             step();
             d->onDestroy.connect([p, t, game](Entity*) {
                 p->attachTo(game);
                 t->attachTo(p);
             });
             t->onDestroy.connect([](Entity*) { RingWatch::look(); });
             p->onDestroy.connect([](Entity*) { RingWatch::look(); });
             d->destroy();
             t->destroy();
         },
         "keep<game",
         {"Trying to reattach entity 'p'", "which is being destroyed"}},
        {"a move into a dying entity refused, which leaves a move queued below it closing a ring",
         [&](auto make, auto step) {
             RingWatch* d = make("d", game);
             RingWatch* a = make("a", game);
             RingWatch* x = make("x", a);
             RingWatch* c = make("c", x);
             RingWatch* doomed = make("doomed", game);
             step();
             d->onDestroy.connect([x, a, c, doomed](Entity*) {
                 x->attachTo(doomed);
                 a->attachTo(c);
             });
             doomed->onDestroy.connect([](Entity*) { RingWatch::look(); });
             d->destroy();
             doomed->destroy();
         },
         "a<game x<a c<x",
         {"Trying to attach entity 'x'", "to entity 'doomed'", "which is being destroyed",
          "Trying to attach entity 'a'", "to entity 'c'", "which lies below it"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RingWatch::rings() = 0;
        LogBatch batch;
        std::vector<WatchedPtr<RingWatch>> made;
        auto make = [&](const char* name, Entity* parent) {
            RingWatch* w = new RingWatch(name);
            made.emplace_back(w);
            manager()->cancelQueuedMove(w);
            if (parent) manager()->attachEntity(w, parent);
            return w;
        };
        auto step = [] {
            frame();
            RingWatch::look();
        };
        c.script(make, step);
        RingWatch::look();
        step();
        step();
        std::string parents;
        for (const WatchedPtr<RingWatch>& w : made) {
            const RingWatch* e = w.get();
            if (!e) continue;
            const Entity* parent = e->getAttachedParent();
            parents += std::string(parents.empty() ? "" : " ") + e->getName() + "<" +
                       (parent ? parent->getName() : std::string("none"));
        }
        EXPECT_EQ(parents, c.parents);
        EXPECT_EQ(RingWatch::rings(), 0);
        const std::string text = batch.takeText();
        std::string::size_type at = 0;
        for (const std::string& part : c.rows) {
            at = text.find(part, at);
            ASSERT_NE(at, std::string::npos) << part << " in: " << text;
        }
        if (c.rows.empty()) {
            EXPECT_EQ(text, "");
        }
        for (const WatchedPtr<RingWatch>& w : made)
            if (RingWatch* e = w.get()) e->moved = nullptr;
        game->destroyChilds();
        frame();
    }
}

// A chain turned upside down, asked once from its far end up and once more
// from its top down within one frame: at the frame's end each move but one
// waits for the move below it, so the pass frees one move at a time. It
// ends with the chain reversed, each entity the only child of the one that
// was below it, and siblings moved into one parent land in the order asked.
TEST_F(SceneTree, AChainTurnedUpsideDownTwiceInOneFrameEndsReversed) {
    Entity* game = manager()->getGame();
    const int links = 3000;
    std::vector<Entity*> chain;
    for (int i = 0; i <= links; ++i) {
        Entity* e = new Entity();
        if (i > 0) {
            manager()->cancelQueuedMove(e);
            manager()->attachEntity(e, chain.back());
        }
        chain.push_back(e);
    }
    Entity* sibling = new Entity();
    frame();
    chain[links]->attachTo(game);
    for (int i = links - 1; i >= 0; --i) chain[i]->attachTo(chain[i + 1]);
    for (int i = 0; i < links; ++i) chain[i]->attachTo(chain[i + 1]);
    chain[links]->attachTo(game);
    sibling->attachTo(chain[1]);
    frame();
    EXPECT_EQ(chain[links]->getAttachedParent(), game);
    int reversed = 0;
    for (int i = 0; i < links; ++i)
        if (chain[i]->getAttachedParent() == chain[i + 1] && chain[i + 1]->getChilds().size() == (i == 0 ? 2u : 1u))
            ++reversed;
    EXPECT_EQ(reversed, links);
    EXPECT_TRUE(chain[0]->getChilds().empty());
    ASSERT_EQ(chain[1]->getChilds().size(), 2u);
    EXPECT_EQ(chain[1]->getChilds()[0], chain[0]);
    EXPECT_EQ(chain[1]->getChilds()[1], sibling);
    EXPECT_EQ(manager()->getQueuedParent(chain[0]), nullptr);
}

// Frame counts at the ends of the int range (what a script's 2^31 becomes)
// with every mode: no overflow in the cycle or frame arithmetic.
TEST_F(SceneTree, HugeFrameCountsStayInRange) {
    SpriteEntity* s = new SpriteEntity();
    for (int count : {INT_MAX, INT_MIN, -INT_MAX, INT_MAX / 2 + 1}) {
        s->setFramesCount(count);
        for (int mode : {0, 1, 2, 3, 4, 6, 7, 99}) {
            s->setMode(mode);
            for (bool toEnd : {false, true}) {
                s->rewind(toEnd);
                const int frame = s->getFrame();
                EXPECT_GE(frame, 0) << count << " mode " << mode;
                EXPECT_LE(frame, count > 0 ? count - 1 : 0) << count << " mode " << mode;
            }
            s->setFrame(INT_MAX);
            EXPECT_GE(s->getFrame(), 0);
        }
    }
}

TEST_F(SceneTree, SpriteWithoutFramesNeverDividesByZeroOrSpins) {
    SpriteEntity* s = new SpriteEntity();
    for (int count : {0, -3, 1}) {
        s->setFramesCount(count);
        for (int mode : {0, 2, 4, 6, 7}) {
            s->setMode(mode);
            s->setFrame(5);
            EXPECT_GE(s->getFrame(), 0);
            s->play();
            s->update(1.0f); // no texture: holds
        }
    }
}

} // namespace
