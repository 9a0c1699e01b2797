// Shapes a script builds cheaply out of long chains (of parents, of order
// lists, of clip boxes): each is built, and its frames updated, drawn and
// hit tested, in time that grows with its size, not with its size times its
// depth. And what the walks keep to get there (answers of climbs up a chain,
// which entity is above which in the order lists) always equals a recount.
#include "foundation/Log.h"
#include "input/InputResponder.h"
#include "render/RenderBatch.h"
#include "scene/Entity.h"
#include "scene/EntityManager.h"
#include "scene/RenderedObject.h"
#include "scene/SpriteEntity.h"
#include "scene/WatchedPtr.h"
#include "support/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace QeltEngine;

namespace {

EntityManager* manager() { return EntityManager::getInstance(); }
void frame() { manager()->update(0.1f); }

// Records which objects the draw walk hands over, in order.
class RecordingRenderSystem : public QeltTest::FakeRenderSystem {
public:
    RecordingRenderSystem() : FakeRenderSystem(true) { setRenderSystem(this); }
    ~RecordingRenderSystem() override { setRenderSystem(nullptr); }
    void renderBatch(RenderBatch& batch) override { drawn.push_back(batch.surfaces); }
    bool wasDrawn(const RenderedObject* o) const {
        return std::find(drawn.begin(), drawn.end(), o->getSurfaces()) != drawn.end();
    }
    std::vector<const Surface*> drawn;
};

class DeepShapes : public ::testing::Test {
protected:
    void SetUp() override { manager(); }
    void TearDown() override {
        frame();
        manager()->processPending();
        manager()->getGame()->destroyChilds();
        frame();
        ASSERT_TRUE(manager()->getGame()->getChilds().empty());
    }

    // A chain of `depth` sprites below `top`, each at (0, 0) in its parent.
    static std::vector<SpriteEntity*> chainBelow(Entity* top, int depth) {
        std::vector<SpriteEntity*> chain;
        chain.reserve(static_cast<std::size_t>(depth));
        Entity* last = top;
        for (int i = 0; i < depth; ++i) {
            SpriteEntity* e = new SpriteEntity();
            manager()->attachEntity(e, last);
            chain.push_back(e);
            last = e;
        }
        return chain;
    }
};

int countOf(const std::string& text, const char* what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

constexpr int kDepth = 100000;

// A deep chain, every level ordered into one flat entity: its list draws
// each level after asking whether the level's parents all show, and the hit
// test asks each whether its parents all respond and where the point lies in
// it. The far end stands first in the list, so the hit test asks every other
// entry before it.
TEST_F(DeepShapes, AChainOrderedIntoOneEntityDrawsAndHitsEveryFrame) {
    RecordingRenderSystem renderer;
    manager()->renderTree();
    const std::size_t others = renderer.drawn.size();
    SpriteEntity* top = new SpriteEntity();
    top->setPosition(Vector2f(300, 200));
    SpriteEntity* flat = new SpriteEntity();
    std::vector<SpriteEntity*> chain = chainBelow(top, kDepth);
    SpriteEntity* far = chain.back();
    far->setSize(Vector2f(4, 4));
    far->setPosition(Vector2f(10, 0));
    for (std::size_t i = chain.size(); i-- > 0;) chain[i]->setOrderParent(flat);
    frame();
    ASSERT_EQ(flat->getOrderList().front(), far);

    for (int f = 0; f < 3; ++f) {
        frame();
        renderer.drawn.clear();
        manager()->renderTree();
        EXPECT_EQ(renderer.drawn.size(), others + kDepth + 2);
        EXPECT_EQ(manager()->findResponderAt(Vector2f(311, 201), static_cast<Entity*>(nullptr)), far);
        EXPECT_EQ(manager()->findResponderAt(Vector2f(100, 100), static_cast<Entity*>(nullptr)),
                  manager()->getRoot());
    }
    // What a level above changes reaches every entry below it at once.
    chain[kDepth / 2]->setRespondable(false);
    EXPECT_EQ(manager()->findResponderAt(Vector2f(311, 201), static_cast<Entity*>(nullptr)), manager()->getRoot());
    chain[kDepth / 2]->setRespondable(true);
    chain[kDepth / 2]->setPosition(Vector2f(5, 5));
    EXPECT_EQ(manager()->findResponderAt(Vector2f(311, 201), static_cast<Entity*>(nullptr)), manager()->getRoot());
    EXPECT_EQ(manager()->findResponderAt(Vector2f(316, 206), static_cast<Entity*>(nullptr)), far);
    chain[kDepth / 2]->setVisible(false);
    renderer.drawn.clear();
    manager()->renderTree();
    // Neither the hidden level nor any level below it is drawn.
    EXPECT_EQ(renderer.drawn.size(), others + kDepth / 2 + 2);
    EXPECT_FALSE(renderer.wasDrawn(far));
}

// Long chains of order lists, built by the calls a script makes: flat
// entities each ordered into the next, linked from the far end (each call
// once climbed every list above), and a deep chain each ordered into its own
// parent (each once counted itself into every ancestor). The ring a last
// call would close is refused with one Error row, and the chain draws and
// hits its far end.
TEST_F(DeepShapes, LongChainsOfOrderListsAreBuiltAndRefuseTheRingThatClosesThem) {
    struct Case {
        const char* what;
        bool deep;
    } cases[] = {{"flat entities each ordered into the next", false},
                 {"a deep chain each ordered into its parent", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingRenderSystem renderer;
        manager()->renderTree();
        const std::size_t others = renderer.drawn.size();
        Entity* game = manager()->getGame();
        std::vector<SpriteEntity*> e;
        if (c.deep) {
            e = chainBelow(game, kDepth);
            for (std::size_t i = 1; i < e.size(); ++i) e[i]->setOrderParent(e[i - 1]);
        } else {
            for (int i = 0; i < kDepth; ++i) e.push_back(new SpriteEntity());
            for (std::size_t i = e.size() - 1; i-- > 0;) e[i]->setOrderParent(e[i + 1]);
        }
        // The entity drawn last of all, at the far end of every list.
        SpriteEntity* last = c.deep ? e.back() : e.front();
        SpriteEntity* first = c.deep ? e.front() : e.back();
        last->setSize(Vector2f(4, 4));
        last->setPosition(Vector2f(50, 50));
        frame();
        EXPECT_EQ(game->getOrderedDescendantCount(), kDepth - 1);
        EXPECT_TRUE(first->hasOrderedDescendants());

        QeltTest::LogCapture log;
        first->setOrderParent(last);
        EXPECT_EQ(first->getOrderParent(), nullptr);
        EXPECT_EQ(countOf(log.text(), "Trying to order entity"), 1);

        frame();
        renderer.drawn.clear();
        manager()->renderTree();
        EXPECT_EQ(renderer.drawn.size(), others + kDepth);
        EXPECT_TRUE(renderer.wasDrawn(last));
        // Drawn last, so hit first.
        EXPECT_EQ(manager()->findResponderAt(Vector2f(51, 51), static_cast<Entity*>(nullptr)), last);
        // Taking a middle entry out leaves everything below it out of the
        // first entity's walk, and the counts follow.
        e[kDepth / 2]->setOrderParent(nullptr);
        e[kDepth / 2 + (c.deep ? 1 : -1)]->setOrderParent(nullptr);
        EXPECT_EQ(game->getOrderedDescendantCount(), kDepth - 3);
        game->destroyChilds();
        frame();
    }
}

// The scene's log of a deep chain of sprites: each row once climbed the
// chain for its activity, screen opacity and position, and was indented in
// full though the log keeps 16383 characters of a row. At a depth whose rows
// the log keeps whole, the far end's row gives the sum of the positions above
// it; at 100,000 levels (logging off, the rows are made all the same) the
// log ends.
TEST_F(DeepShapes, TheSceneLogOfADeepChainEnds) {
    for (int depth : {3000, kDepth}) {
        SCOPED_TRACE(depth);
        Entity* holder = new Entity();
        holder->setName("holder");
        std::vector<SpriteEntity*> chain = chainBelow(holder, depth);
        for (SpriteEntity* e : chain) e->setPosition(Vector2f(1, 0));
        chain.back()->setName("far end");
        chain.back()->setOpacity(0.5f);
        frame();
        // Changed since the last placement: the far end's row places it anew.
        chain.front()->setX(2);
        if (depth == kDepth) {
            Log::setEnabled(false);
            manager()->logContent();
            Log::setEnabled(true);
        } else {
            QeltTest::LogCapture log;
            manager()->logContent();
            const std::string rows = log.text();
            const std::size_t first = rows.find("'holder'");
            const std::size_t far = rows.find("'far end'");
            ASSERT_NE(first, std::string::npos);
            ASSERT_NE(far, std::string::npos);
            EXPECT_EQ(std::count(rows.begin() + static_cast<std::ptrdiff_t>(first),
                                 rows.begin() + static_cast<std::ptrdiff_t>(far), '\n'),
                      depth);
            const std::string row = rows.substr(far, rows.find('\n', far) - far);
            EXPECT_NE(row.find("  op = 0.50  x = " + std::to_string(depth + 1) + " (1), y = 0 (0)"),
                      std::string::npos)
                << row;
        }
        holder->destroy();
        frame();
    }
}

// A row deeper than the log keeps whole is its indentation alone, as long as
// the log keeps: the entity's own part never shows.
TEST_F(DeepShapes, TheLogRowOfAnEntityDeeperThanTheLogKeepsIsItsIndentation) {
    Entity* holder = new Entity();
    std::vector<SpriteEntity*> chain = chainBelow(holder, 5000);
    chain.back()->setName("far end");
    frame();
    QeltTest::LogCapture log;
    manager()->logContent();
    const std::string rows = log.text();
    EXPECT_EQ(rows.find("'far end'"), std::string::npos);
    std::string deepest;
    for (int i = 0; i < 4096; ++i) deepest += ". . ";
    deepest.pop_back();
    EXPECT_NE(rows.find("\n" + deepest + "\n"), std::string::npos);
}

// ---- exactness ------------------------------------------------------------

// The straightforward answers, climbing every time.
bool climbVisible(const Entity* e) {
    for (; e; e = e->getParent())
        if (!e->isVisible()) return false;
    return true;
}

bool climbRespondable(const InputResponder* r) {
    for (; r; r = r->getParentResponder())
        if (!r->isRespondable()) return false;
    return true;
}

Vector2f climbToLocal(const Entity* e, const Vector2f& point) {
    std::vector<const Entity*> chain;
    for (; e; e = e->getParent()) chain.push_back(e);
    Vector2f p = point;
    for (std::size_t i = chain.size(); i-- > 0;) p = chain[i]->parentToLocal(p);
    return p;
}

Vector2f climbScrScale(const RenderedObject* o) {
    std::vector<const RenderedObject*> chain;
    for (; o; o = o->getRenderedParent()) chain.push_back(o);
    Vector2f s = chain.back()->getScale();
    for (std::size_t i = chain.size() - 1; i-- > 0;) s = chain[i]->getScale() * s;
    return s;
}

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

// The entity whose order list holds e, if any.
const Entity* listHolding(const Entity* e) {
    for (const Entity* owner : {e->getOrderParent(), e->getAttachedParent()}) {
        if (!owner) continue;
        const std::vector<Entity*>& list = owner->getOrderList();
        if (std::find(list.begin(), list.end(), e) != list.end()) return owner;
    }
    return nullptr;
}

// Whether e's order walk reaches `to`: e holds it, or the list that holds
// it, and so on up. Bounded by the number of entities.
bool walkReaches(const Entity* e, const Entity* to, std::size_t entities) {
    const Entity* x = to;
    for (std::size_t step = 0; x && step <= entities; ++step, x = listHolding(x))
        if (x == e) return true;
    return false;
}

// What the draw walk must draw, as a plain recursion over a small tree.
void drawnByRecount(const Entity* e, std::vector<const Surface*>& out) {
    const auto* rendered = e->isOfKind(QELT_KIND_RENDERED_OBJECT) ? static_cast<const RenderedObject*>(e) : nullptr;
    bool all = e->isVisible();
    if (rendered && all) out.push_back(rendered->getSurfaces());
    if (!all && !rendered) return;
    for (const Entity* entry : e->getOrderList()) {
        if (entry->getAttachedParent() == e) {
            if (all) drawnByRecount(entry, out);
        } else if (entry->getAttachedParent() && climbVisible(entry->getAttachedParent())) {
            drawnByRecount(entry, out);
        }
    }
}

bool samePoint(const Vector2f& a, const Vector2f& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// What the hit test must answer, as a plain recursion over a small tree of
// entities and sprites (no texture, no clip box: a sprite answers inside its
// bounding box). The list is asked last first; an entry ordered in from
// elsewhere is asked whole at its own place when it and its parents respond.
const Entity* hitByRecount(const Entity* owner, const Vector2f& point, bool whole, const Vector2f& screen);

const Entity* enterByRecount(const Entity* e, const Vector2f& point, const Vector2f& screen) {
    if (const Entity* child = hitByRecount(e, point, true, screen)) return child;
    if (!e->isOfKind(QELT_KIND_RENDERED_OBJECT)) return nullptr;
    auto* o = const_cast<RenderedObject*>(static_cast<const RenderedObject*>(e));
    return o->getBoundingBox().isInside(point) ? e : nullptr;
}

const Entity* hitByRecount(const Entity* owner, const Vector2f& point, bool whole, const Vector2f& screen) {
    const std::vector<Entity*>& list = owner->getOrderList();
    for (std::size_t i = list.size(); i-- > 0;) {
        const Entity* e = list[i];
        const Entity* hit = nullptr;
        if (e->getAttachedParent() != owner) {
            if (!e->isRespondable()) continue;
            if (e->getParentResponder() && !climbRespondable(e->getParentResponder())) continue;
            hit = enterByRecount(e, climbToLocal(e, screen), screen);
        } else if (whole && e->isRespondable()) {
            hit = enterByRecount(e, e->parentToLocal(point), screen);
        } else if (recountOrdered(e) > 0) {
            hit = hitByRecount(e, e->parentToLocal(point), false, screen);
        }
        if (hit) return hit;
    }
    return nullptr;
}

// The scene's log row of e, and what it must say as the climbing getters
// answer: the activity marker, the screen opacity and position.
void checkLogRow(const std::string& rows, Entity* e) {
    const std::string id = "(" + std::to_string(e->getObjectId()) + ") [";
    const std::size_t at = rows.find(id);
    ASSERT_NE(at, std::string::npos) << id;
    const std::string row = rows.substr(at, rows.find('\n', at) - at);
    EXPECT_EQ(row.find("  no_upd") != std::string::npos, e->isActive() && !e->isGlobalActive()) << row;
    if (!e->isOfKind(QELT_KIND_RENDERED_OBJECT)) return;
    auto* o = static_cast<RenderedObject*>(e);
    char expected[160];
    const float op = o->getScrOpacity();
    std::snprintf(expected, sizeof expected, "  op = %.2f", op);
    EXPECT_EQ(row.find(expected) != std::string::npos, op != 1) << row;
    const Vector2f scr = o->getScrPosition();
    std::snprintf(expected, sizeof expected, "  x = %d (%d), y = %d (%d)", static_cast<int>(scr.x),
                  static_cast<int>(o->getX()), static_cast<int>(scr.y), static_cast<int>(o->getY()));
    EXPECT_NE(row.find(expected), std::string::npos) << row << " | " << expected;
}

// Random moves (applied and queued), order parents, visibility,
// respondability, activity, transforms and destructions on a small pool, the
// walks run between them: after every change, each entity's kept answers
// equal the climbs, the hit test answers what a plain recursion answers and
// each refusal of an order parent equals a walk of the lists; after every
// frame the draw walk draws what a plain recursion draws, and the scene's
// log reads as the climbing getters answer.
TEST_F(DeepShapes, KeptAnswersEqualARecountUnderRandomChanges) {
    Entity* game = manager()->getGame();
    RecordingRenderSystem renderer;
    QeltTest::LogCapture quiet;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        auto below = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
        std::vector<WatchedPtr<Entity>> pool;
        auto make = [&]() {
            // Plain entities among the sprites: the climbs pass both.
            Entity* e = below(4) == 0 ? new Entity() : new SpriteEntity();
            if (auto* s = dynamic_cast<SpriteEntity*>(e)) s->setSize(Vector2f(8, 8));
            pool.emplace_back(e);
        };
        for (int i = 0; i < 12; ++i) make();
        frame();
        auto pick = [&]() -> Entity* {
            for (int tries = 0; tries < 4; ++tries)
                if (Entity* e = pool[below(pool.size())].get()) return e;
            return nullptr;
        };
        auto check = [&](int round, int op) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) + " op " +
                         std::to_string(op));
            std::vector<Entity*> all{manager()->getRoot(), game};
            for (const auto& watched : pool)
                if (Entity* e = watched.get()) all.push_back(e);
            const Vector2f point(static_cast<float>(below(40)), static_cast<float>(below(40)));
            for (Entity* e : all) {
                ASSERT_EQ(e->isGlobalVisible(), climbVisible(e));
                ASSERT_EQ(e->isGlobalRespondable(), climbRespondable(e));
                ASSERT_TRUE(samePoint(e->screenToLocal(point), climbToLocal(e, point)));
                if (e->isOfKind(QELT_KIND_RENDERED_OBJECT)) {
                    auto* o = static_cast<RenderedObject*>(e);
                    ASSERT_TRUE(samePoint(o->getScrScale(), climbScrScale(o)));
                }
                ASSERT_EQ(e->hasOrderedDescendants(), recountOrdered(e) > 0);
            }
            Entity* root = manager()->getRoot();
            const Entity* hit = enterByRecount(root, root->parentToLocal(point), point);
            ASSERT_EQ(manager()->findResponderAt(point, static_cast<Entity*>(nullptr)), hit ? hit : root);
        };
        for (int round = 0; round < 30; ++round) {
            for (int op = 0; op < 8; ++op) {
                Entity* e = pick();
                Entity* other = pick();
                if (!e) continue;
                auto* rendered = e->isOfKind(QELT_KIND_RENDERED_OBJECT) ? static_cast<RenderedObject*>(e) : nullptr;
                switch (below(10)) {
                case 0: e->attachTo(other && other != e ? other : game); break;
                case 1: {
                    Entity* before = e->getOrderParent();
                    Entity* owner = other ? other : e->getAttachedParent();
                    const bool refused = other != before && owner && walkReaches(e, owner, pool.size() + 8);
                    e->setOrderParent(other);
                    ASSERT_EQ(e->getOrderParent(), refused ? before : other) << "seed " << seed;
                    break;
                }
                case 2: e->setOrderParent(nullptr); break;
                case 3: e->setVisible(below(3) != 0); break;
                case 4: e->setRespondable(below(3) != 0); break;
                case 5:
                    if (rendered) {
                        rendered->setPosition(Vector2f(static_cast<float>(below(20)), static_cast<float>(below(20))));
                        rendered->setScale(Vector2f(0.5f + static_cast<float>(below(4)) * 0.5f, 1.5f));
                        rendered->setRotationDeg(static_cast<float>(below(4)) * 30.0f);
                        rendered->setOpacity(below(2) == 0 ? 1.0f : 0.9f);
                    } else {
                        e->setActive(below(2) == 0);
                    }
                    break;
                case 6:
                    if (below(3) == 0) {
                        e->destroy();
                        make();
                    }
                    break;
                case 7:
                    if (below(2) == 0) {
                        renderer.drawn.clear();
                        manager()->renderTree();
                    } else {
                        manager()->findResponderAt(Vector2f(static_cast<float>(below(40)), 4), e);
                    }
                    break;
                default:
                    // Two moves in one frame: the first may be queued.
                    if (other) other->attachTo(e);
                    e->attachTo(game);
                    break;
                }
                check(round, op);
                if (HasFatalFailure()) return;
            }
            // Before the frame too: moves queued, transforms not yet placed.
            for (int pass = 0; pass < 2; ++pass) {
                QeltTest::LogCapture log;
                manager()->logContent();
                const std::string rows = log.text();
                // Asked in the order of the rows: a screen position asked of
                // one entity places its ancestors anew, as its row always did
                // once theirs were written.
                std::vector<std::pair<std::size_t, Entity*>> byRow;
                for (const auto& watched : pool)
                    if (Entity* e = watched.get())
                        byRow.emplace_back(rows.find("(" + std::to_string(e->getObjectId()) + ") ["), e);
                std::sort(byRow.begin(), byRow.end());
                for (const auto& entry : byRow) checkLogRow(rows, entry.second);
                if (HasFatalFailure()) return;
                if (pass == 0) frame();
            }
            check(round, -1);
            if (HasFatalFailure()) return;
            renderer.drawn.clear();
            manager()->renderTree();
            std::vector<const Surface*> expected;
            drawnByRecount(manager()->getRoot(), expected);
            ASSERT_EQ(renderer.drawn, expected) << "seed " << seed << " round " << round;
        }
        for (const auto& watched : pool)
            if (Entity* e = watched.get()) e->setOrderParent(nullptr);
        game->destroyChilds();
        frame();
    }
}

// A handler that runs inside the draw walk (a sprite hidden since the last
// frame hears of it there) changes what the rest of that walk must see: two
// entries below one parent, ordered into one entity, with the handler's
// sprite between them in its list. The second entry is drawn as the change
// leaves its parents, though the first was drawn or left out (and its
// parents' answer found) before the change.
TEST_F(DeepShapes, AHandlerInsideTheDrawWalkChangesWhatTheRestOfItSees) {
    struct Case {
        const char* what;
        bool hiddenBefore;
        std::function<void(Entity* a, Entity* b, Entity* hidden)> change;
    } cases[] = {
        {"hides an ancestor", false, [](Entity* a, Entity*, Entity*) { a->setVisible(false); }},
        {"moves the parent under a hidden entity", false,
         [](Entity*, Entity* b, Entity* hidden) { manager()->attachEntity(b, hidden); }},
        {"shows a hidden ancestor", true, [](Entity* a, Entity*, Entity*) { a->setVisible(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingRenderSystem renderer;
        SpriteEntity* flat = new SpriteEntity();
        SpriteEntity* hidden = new SpriteEntity();
        hidden->setVisible(false);
        SpriteEntity* a = new SpriteEntity();
        SpriteEntity* b = new SpriteEntity();
        SpriteEntity* first = new SpriteEntity();
        SpriteEntity* teller = new SpriteEntity();
        SpriteEntity* second = new SpriteEntity();
        frame();
        b->attachTo(a);
        first->attachTo(b);
        second->attachTo(b);
        frame();
        first->setOrderParent(flat);
        teller->setOrderParent(flat);
        second->setOrderParent(flat);
        frame();
        manager()->renderTree();
        a->setVisible(!c.hiddenBefore);
        teller->onChangeVisibility.connect([&](bool) { c.change(a, b, hidden); });
        teller->setVisible(false);
        renderer.drawn.clear();
        manager()->renderTree();
        EXPECT_EQ(renderer.wasDrawn(first), !c.hiddenBefore);
        EXPECT_EQ(renderer.wasDrawn(second), c.hiddenBefore);
        teller->onChangeVisibility.removeAll();
        manager()->getGame()->destroyChilds();
        frame();
    }
}

} // namespace
