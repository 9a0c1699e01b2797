// Pixels of the scene tree drawn by the OpenGL renderer under Xvfb: draw
// order, hierarchy transforms, opacity, animation at fixed steps, frame
// grids, clipping and render-to-texture.
#include "support/TestGLWindow.h"
#include "platform/window/NativeWindow.h"
#include "render/opengl/RenderSystemOGL.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"
#include "scene/AnimationEffector.h"
#include "scene/CompositionSequence.h"
#include "scene/EntityManager.h"
#include "scene/RTTObject.h"
#include "scene/SpriteEntity.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace QeltEngine;

namespace {

constexpr int kSize = 64;

class ScenePixels : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QeltTest::TestGLWindow::open("scene test", kSize, kSize); }

    void SetUp() override {
        ASSERT_NE(QeltTest::TestGLWindow::context(), nullptr);
        renderer = std::make_unique<RenderSystemOGL>();
        renderer->init();
        setRenderSystem(renderer.get());
        m = EntityManager::getInstance();
    }

    void TearDown() override {
        // Entities made since the last frame become children first.
        m->processPending();
        m->getGame()->destroyChilds();
        m->update(0.01f);
        textures.clear();
        setRenderSystem(nullptr);
        renderer.reset();
    }

    // One frame: the update (dt) and the render pass, without presenting.
    void frame(float dt = 0.01f) {
        m->update(dt);
        renderer->beginFrame();
        m->renderTree();
        renderer->endFrame();
    }

    static std::array<int, 3> pixel(int x, int y) {
        uint8_t rgba[4] = {};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, kSize - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2]};
    }

    SpriteEntity* quad(float x, float y, float w, float h, const Colorf& c) {
        SpriteEntity* s = new SpriteEntity();
        s->setSize(Vector2f(w, h));
        s->setPosition(Vector2f(x, y));
        s->setColor(c);
        return s;
    }

    Texture* texture(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba) {
        RefPtr<Texture> t = ResourceManager::getInstance()->createTexture(" for scene test", w, h, TPF_RGBA);
        t->updateContent(rgba.data());
        textures.push_back(t);
        return t.get();
    }

    EntityManager* m = nullptr;
    std::unique_ptr<RenderSystemOGL> renderer;
    std::vector<RefPtr<Texture>> textures;
};

using RGB = std::array<int, 3>;

TEST_F(ScenePixels, LaterSiblingsDrawOnTopUntilOrderChanges) {
    SpriteEntity* red = quad(32, 32, 20, 20, Colorf(1, 0, 0, 1));
    quad(32, 32, 20, 20, Colorf(0, 0, 1, 1));
    frame();
    EXPECT_EQ(pixel(32, 32), (RGB{0, 0, 255}));
    EXPECT_EQ(pixel(5, 5), (RGB{0, 0, 0}));
    red->setOrder(1);
    frame();
    EXPECT_EQ(pixel(32, 32), (RGB{255, 0, 0}));
}

TEST_F(ScenePixels, ChildrenFollowParentTransformAndOpacity) {
    SpriteEntity* parent = quad(20, 20, 2, 2, Colorf(0, 0, 0, 1));
    parent->setRotationDeg(90);
    SpriteEntity* child = quad(20, 0, 6, 6, Colorf(0, 1, 0, 1));
    child->attachTo(parent);
    SpriteEntity* faded = quad(50, 50, 8, 8, Colorf(1, 1, 1, 1));
    faded->setOpacity(0.5f);
    frame();
    // (20, 0) rotated by 90 degrees about the parent lands at (20, 40).
    EXPECT_EQ(pixel(20, 40), (RGB{0, 255, 0}));
    EXPECT_EQ(pixel(40, 20), (RGB{0, 0, 0}));
    EXPECT_NEAR(pixel(50, 50)[0], 128, 2);
    EXPECT_NEAR(child->getScrPosition().x, 20, 1e-3);
    EXPECT_NEAR(child->getScrPosition().y, 40, 1e-3);
    child->setScrPosition(Vector2f(30, 35));
    EXPECT_NEAR(child->getScrPosition().x, 30, 1e-3);
    EXPECT_NEAR(child->getScrPosition().y, 35, 1e-3);
    // Hidden: nothing of the subtree is drawn.
    parent->setVisible(false);
    frame();
    EXPECT_EQ(pixel(30, 35), (RGB{0, 0, 0}));
}

// Matrices are recomputed only for what changed: each case draws a frame,
// makes one change and draws again. The child shows where the change put
// it and nothing is left where it was.
TEST_F(ScenePixels, ChangesAboveOrOnAChildMoveItOnTheNextFrame) {
    struct Tree {
        SpriteEntity* top;
        SpriteEntity* parent;
        SpriteEntity* child;
        SpriteEntity* other;
    };
    struct Case {
        const char* name;
        std::function<void(Tree&)> change;
        int x, y;   // a pixel the child covers afterwards
        bool moved; // its old place is empty afterwards
    };
    const Case cases[] = {
        {"grandparent moves", [](Tree& t) { t.top->setPosition(Vector2f(8, 30)); }, 24, 30, true},
        {"parent moves", [](Tree& t) { t.parent->setPosition(Vector2f(8, 20)); }, 24, 28, true},
        {"parent turns", [](Tree& t) { t.parent->setRotationDeg(90); }, 16, 16, true},
        {"parent scales", [](Tree& t) { t.parent->setScale(2.0f); }, 35, 11, true},
        {"child grows", [](Tree& t) { t.child->setSize(Vector2f(12, 12)); }, 29, 13, false},
        {"child changes parent", [](Tree& t) { t.child->attachTo(t.other); }, 48, 40, true},
        {"grandparent moves while hidden",
         [this](Tree& t) {
             t.top->setVisible(false);
             frame();
             t.top->setPosition(Vector2f(8, 40));
             t.top->setVisible(true);
         },
         24, 40, true},
    };
    const RGB green{0, 255, 0}, black{0, 0, 0};
    for (const Case& c : cases) {
        Tree t;
        t.top = quad(8, 8, 2, 2, Colorf(0, 0, 0, 1));
        t.parent = quad(8, 0, 2, 2, Colorf(0, 0, 0, 1));
        t.parent->attachTo(t.top);
        t.child = quad(8, 0, 4, 4, Colorf(0, 1, 0, 1));
        t.child->attachTo(t.parent);
        t.other = quad(40, 40, 2, 2, Colorf(0, 0, 0, 1));
        frame();
        frame();
        ASSERT_EQ(pixel(24, 8), green) << c.name;
        c.change(t);
        frame();
        EXPECT_EQ(pixel(c.x, c.y), green) << c.name;
        if (c.moved) {
            EXPECT_EQ(pixel(24, 8), black) << c.name;
        }
        // Entities made since the last frame become children first.
        m->processPending();
        m->getGame()->destroyChilds();
        m->update(0.01f);
    }
}

TEST_F(ScenePixels, AnimationAtFixedSteps) {
    SpriteEntity* s = quad(0, 10, 4, 4, Colorf(1, 1, 0, 1));
    AnimationEffector* fx = new AnimationEffector();
    fx->attachTo(s);
    fx->setKey(1, 0, 0);
    fx->setKey(1, 1, 40);
    fx->setKey(4, 0, 1);
    fx->setKey(4, 1, 0.5f);
    fx->play();
    frame(0.0f);  // the effector moves onto the sprite; dt 0 keeps t = 0
    frame(0.5f);  // t = 0.5
    EXPECT_NEAR(s->getX(), 20, 1e-3);
    EXPECT_EQ(pixel(20, 10)[0], pixel(20, 10)[1]);
    EXPECT_NEAR(pixel(20, 10)[0], 191, 2); // opacity 0.75
    EXPECT_EQ(pixel(4, 10), (RGB{0, 0, 0}));
}

TEST_F(ScenePixels, FrameGridShowsOneCellAndClipsToScissor) {
    // A 2x2 sheet of one-pixel frames: red, green, blue, white.
    Texture* sheet = texture(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
    SpriteEntity* s = new SpriteEntity();
    s->setTexture(sheet);
    s->setSize(Vector2f(16, 16));
    s->setPosition(Vector2f(32, 32));
    s->setAnimationFrameSize(Vector2f(1, 1));
    s->setTextureMinFilteringMode(ETextureFilteringMinNearest);
    s->setTextureMagFilteringMode(ETextureFilteringMagNearest);
    EXPECT_EQ(s->getFramesCount(), 4);
    const RGB expected[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int f = 0; f < 4; ++f) {
        s->setFrame(f);
        frame();
        EXPECT_EQ(pixel(32, 32), expected[f]) << "frame " << f;
    }
    s->setScissorBox(-2, -2, 2, 2);
    frame();
    EXPECT_EQ(pixel(32, 32), expected[3]);
    EXPECT_EQ(pixel(36, 36), (RGB{0, 0, 0}));
}

// A chain of clipped objects, one level deep and far deeper than the stack
// (each level's box once climbed the chain for its screen scale and was cut
// by every box above it): drawn in one frame, its far end clipped by the box
// of its top.
TEST_F(ScenePixels, ADeepChainOfClipBoxesDrawsInsideTheBoxOfItsTop) {
    for (int depth : {1, 100000}) {
        SCOPED_TRACE(depth);
        SpriteEntity* top = quad(32, 32, 0, 0, Colorf(0, 0, 0, 1));
        top->setScissorBox(-6, -6, 6, 6);
        Entity* last = top;
        for (int i = 0; i < depth; ++i) {
            SpriteEntity* e = new SpriteEntity();
            e->setScissorBox(-20, -20, 20, 20);
            m->attachEntity(e, last);
            last = e;
        }
        // Far wider than the box of the top, whichever way it is anchored.
        SpriteEntity* far = quad(0, 0, 40, 40, Colorf(0, 1, 0, 1));
        m->attachEntity(far, last);
        frame();
        EXPECT_EQ(pixel(32, 32), (RGB{0, 255, 0}));
        EXPECT_EQ(pixel(37, 37), (RGB{0, 255, 0}));
        EXPECT_EQ(pixel(40, 32), (RGB{0, 0, 0}));
        EXPECT_EQ(pixel(32, 40), (RGB{0, 0, 0}));
        top->destroy();
        frame();
    }
}

// A mask is any object a script chose, and it may die before what it masks:
// destroyed on its own, or with its level. From the next frame on the
// masked object draws whole, never through the freed mask; so do the
// elements a sequence's play() gave the same mask.
TEST_F(ScenePixels, AMaskThatDiesMasksNothingMore) {
    for (const bool withLevel : {false, true}) {
        SCOPED_TRACE(withLevel ? "with its level" : "on its own");
        SpriteEntity* hud = quad(32, 32, 40, 40, Colorf(1, 0, 0, 1));
        Entity* level = new Entity();
        SpriteEntity* spot = quad(22, 32, 20, 40, Colorf(1, 1, 1, 1));
        spot->attachTo(level);
        hud->setMaskObject(spot);
        hud->setMaskInside(true);
        CompositionSequence* sequence = new CompositionSequence();
        CompositionElement* element = CompositionElement::create("");
        sequence->addElement(element);
        sequence->setMaskObject(spot);
        sequence->setDuration(1);
        sequence->attachTo(m->getGame());
        sequence->play();
        EXPECT_EQ(element->getMaskObject(), spot);
        frame();
        EXPECT_EQ(pixel(20, 32), (RGB{255, 0, 0}));
        EXPECT_EQ(pixel(44, 32), (RGB{0, 0, 0}));
        if (withLevel) level->destroy();
        else spot->destroy();
        frame();
        EXPECT_EQ(hud->getMaskObject(), nullptr);
        EXPECT_EQ(element->getMaskObject(), nullptr);
        EXPECT_EQ(pixel(20, 32), (RGB{255, 0, 0}));
        EXPECT_EQ(pixel(44, 32), (RGB{255, 0, 0}));
        hud->destroy();
        sequence->destroy();
        if (!withLevel) level->destroy();
        frame();
    }
}

// The shape of a mask is its own quad and, while it is visible, its
// children's; the masked object draws inside or outside that shape, and the
// mask itself draws nothing of its own.
TEST_F(ScenePixels, MasksDrawInsideOrOutsideTheirShape) {
    struct MaskCase {
        bool inside, maskVisible;
        RGB onSpot, onChild, elsewhere;
    };
    const RGB red{255, 0, 0}, black{0, 0, 0};
    const MaskCase cases[] = {
        {true, true, red, red, black},
        {false, true, black, black, red},
        {true, false, red, black, black},
        {false, false, black, red, red},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(std::string(c.inside ? "inside" : "outside") + (c.maskVisible ? ", visible" : ", hidden"));
        SpriteEntity* hud = quad(32, 32, 40, 40, Colorf(1, 0, 0, 1));
        SpriteEntity* spot = quad(18, 32, 12, 40, Colorf(1, 1, 1, 1));
        SpriteEntity* child = quad(24, 0, 8, 8, Colorf(0, 0, 1, 1));
        child->attachTo(spot);
        hud->setMaskObject(spot);
        hud->setMaskInside(c.inside);
        frame();
        // Hidden after its first frame: a hidden object's place is not
        // updated, so the shape stays where it was last drawn.
        spot->setVisible(c.maskVisible);
        frame();
        EXPECT_EQ(pixel(18, 32), c.onSpot);
        EXPECT_EQ(pixel(42, 32), c.onChild);
        EXPECT_EQ(pixel(42, 48), c.elsewhere);
        EXPECT_EQ(pixel(2, 2), black);
        hud->destroy();
        spot->destroy();
        frame();
    }
}

// Masks do not nest: what a mask draws into the stencil draws plainly,
// without a mask of its own. So a ring a script closes through masks (a
// mask's child masked by that mask, masks masking each other's children, a
// render target as the mask) draws each entity once into the stencil and the
// frame ends; a render target as a mask masks with what it shows and leaves
// its target before the masked object draws.
TEST_F(ScenePixels, MaskRingsDrawOnceAndTheFrameEnds) {
    const RGB red{255, 0, 0}, black{0, 0, 0}, green{0, 255, 0};
    using Made = std::vector<Entity*>;
    struct Ring {
        const char* name;
        // Makes the mask and what the ring runs through; answers the mask.
        std::function<RenderedObject*(Made& made)> make;
        // Sets the links that close the ring.
        std::function<void(Made& made)> close;
        // Points inside the shape, outside it, and where the mask shows.
        std::vector<std::pair<int, int>> in, out, shown = {};
    };
    auto white = [this](float x, float y, float w, float h, Made& made) {
        SpriteEntity* s = quad(x, y, w, h, Colorf(1, 1, 1, 1));
        made.push_back(s);
        return s;
    };
    auto rendered = [](Made& made, std::size_t i) { return static_cast<RenderedObject*>(made[i]); };
    const Ring rings[] = {
        {"a mask's child masked by the mask",
         [&](Made& made) { return white(18, 32, 12, 40, made); },
         [&](Made& made) {
             SpriteEntity* icon = white(24, 0, 8, 8, made);
             icon->attachTo(made[0]);
             icon->setMaskObject(rendered(made, 0));
         },
         {{18, 32}, {42, 32}},
         {{42, 48}, {30, 20}}},
        {"a mask that draws itself too, masking its own child",
         [&](Made& made) { return white(18, 32, 12, 40, made); },
         [&](Made& made) {
             SpriteEntity* icon = white(24, 0, 8, 8, made);
             icon->attachTo(made[0]);
             icon->setMaskObject(rendered(made, 0));
             rendered(made, 0)->setIsMask(false);
         },
         {{42, 32}},
         {{42, 48}},
         {{18, 32}}},
        {"the mask masked by itself",
         [&](Made& made) { return white(18, 32, 12, 40, made); },
         [&](Made& made) { rendered(made, 0)->setMaskObject(rendered(made, 0)); },
         {{18, 32}},
         {{42, 32}}},
        {"two masks, each masking the other's child",
         [&](Made& made) {
             SpriteEntity* a = white(16, 32, 8, 40, made);
             SpriteEntity* b = white(48, 32, 8, 40, made);
             white(-8, 0, 8, 8, made)->attachTo(b);
             white(8, 0, 8, 8, made)->attachTo(a);
             return a;
         },
         [&](Made& made) {
             rendered(made, 2)->setMaskObject(rendered(made, 0));
             rendered(made, 3)->setMaskObject(rendered(made, 1));
         },
         {{16, 32}, {24, 32}},
         {{40, 32}, {48, 32}}},
        {"three masks in a ring through their children",
         [&](Made& made) {
             SpriteEntity* a = white(14, 32, 4, 40, made);
             SpriteEntity* b = white(30, 48, 4, 4, made);
             SpriteEntity* c = white(46, 32, 4, 40, made);
             white(6, -12, 4, 4, made)->attachTo(a);
             white(-8, -8, 4, 4, made)->attachTo(b);
             white(-8, 8, 4, 4, made)->attachTo(c);
             return a;
         },
         [&](Made& made) {
             rendered(made, 3)->setMaskObject(rendered(made, 1));
             rendered(made, 4)->setMaskObject(rendered(made, 2));
             rendered(made, 5)->setMaskObject(rendered(made, 0));
         },
         {{14, 32}, {20, 20}},
         {{30, 48}, {22, 40}, {46, 32}, {38, 40}}},
        {"a render target's child masked by the render target",
         [&](Made& made) {
             RTTObject* target = new RTTObject(24, 40);
             made.push_back(target);
             target->attachTo(m->getGame());
             target->setPosition(Vector2f(20, 32));
             white(-7, 0, 10, 40, made)->attachTo(target);
             return target;
         },
         [&](Made& made) {
             SpriteEntity* icon = white(6, 0, 8, 8, made);
             icon->attachTo(made[0]);
             icon->setMaskObject(rendered(made, 0));
         },
         {{13, 32}, {26, 32}},
         {{20, 32}, {26, 48}, {42, 32}}},
    };
    for (const Ring& ring : rings) {
        SCOPED_TRACE(ring.name);
        for (const bool closedLater : {false, true}) {
            SCOPED_TRACE(closedLater ? "closed under a drawn mask" : "closed before the first frame");
            Made made;
            SpriteEntity* hud = quad(32, 32, 40, 40, Colorf(1, 0, 0, 1));
            hud->setMaskObject(ring.make(made));
            hud->setMaskInside(true);
            // Drawn after the masked object: it lands on the window.
            SpriteEntity* after = quad(58, 58, 6, 6, Colorf(0, 1, 0, 1));
            if (closedLater) frame();
            ring.close(made);
            frame();
            frame();
            for (const auto& p : ring.in) EXPECT_EQ(pixel(p.first, p.second), red) << p.first << ", " << p.second;
            for (const auto& p : ring.out) EXPECT_EQ(pixel(p.first, p.second), black) << p.first << ", " << p.second;
            for (const auto& p : ring.shown)
                EXPECT_EQ(pixel(p.first, p.second), (RGB{255, 255, 255})) << p.first << ", " << p.second;
            EXPECT_EQ(pixel(58, 58), green);
            hud->destroy();
            after->destroy();
            for (Entity* e : made) e->destroy();
            frame();
        }
    }
}

// A render target as a mask makes its texture as it would unclipped. A clip
// is in window pixels, which mean nothing in the target's texture: left on,
// the clip of the masked object (its own box, a parent's, the sequence that
// draws it) would cut both the clear and the content there. The masked
// drawing itself stays clipped.
TEST_F(ScenePixels, ARenderTargetMasksWithItsWholeContentUnderAClip) {
    const RGB red{255, 0, 0}, black{0, 0, 0};
    Texture* redPixel = texture(1, 1, {255, 0, 0, 255});
    enum class Clip { Own, Parent, Sequence };
    for (const Clip clip : {Clip::Own, Clip::Parent, Clip::Sequence}) {
        SCOPED_TRACE(clip == Clip::Own      ? "its own clip"
                     : clip == Clip::Parent ? "a parent's clip"
                                            : "a sequence's clip");
        // The mask covers x 8 to 32; its shape, its child, x 8 to 18.
        RTTObject* target = new RTTObject(24, 40);
        target->attachTo(m->getGame());
        target->setPosition(Vector2f(20, 32));
        quad(-7, 0, 10, 40, Colorf(1, 1, 1, 1))->attachTo(target);
        // A red square over x 12 to 52, drawn inside the mask, clipped to
        // its left half (x 12 to 32).
        Entity* top = nullptr;
        if (clip == Clip::Sequence) {
            CompositionSequence* sequence = new CompositionSequence();
            sequence->setPosition(Vector2f(12, 12));
            sequence->setBoundingBox(Rectanglef(0, 0, 20, 40));
            CompositionElement* element = new CompositionElement();
            element->setTexture(redPixel);
            element->setSize(Vector2f(40, 40));
            element->setParentElement(sequence);
            element->setPosition(Vector2f(20, 20));
            sequence->addElement(element);
            // The element's own mask: one the sequence had would also mask
            // the sequence's own draw, which comes after the clip is off.
            element->setMaskObject(target);
            element->setMaskInside(true);
            sequence->setDuration(10);
            sequence->attachTo(m->getGame());
            sequence->play();
            top = sequence;
        } else {
            SpriteEntity* hud = quad(32, 32, 40, 40, Colorf(1, 0, 0, 1));
            hud->setMaskObject(target);
            hud->setMaskInside(true);
            top = hud;
            if (clip == Clip::Own) {
                hud->setScissorBox(-20, -20, 0, 20);
            } else {
                RenderedObject* holder = new RenderedObject();
                holder->setScissorBox(-20, -20, 0, 20);
                holder->setPosition(Vector2f(32, 32));
                hud->setPosition(Vector2f(0, 0));
                hud->attachTo(holder);
                top = holder;
            }
        }
        frame();
        frame();
        EXPECT_EQ(pixel(13, 32), red);
        EXPECT_EQ(pixel(16, 14), red);
        EXPECT_EQ(pixel(26, 32), black);
        EXPECT_EQ(pixel(44, 32), black);
        EXPECT_EQ(pixel(2, 2), black);
        top->destroy();
        target->destroy();
        frame();
    }
}

// A looped sprite fires onStart at every wrap an update holds, and a rate
// that cannot be followed wrap by wrap (huge, infinite, not a number) still
// ends its update at once on a frame of the animation.
TEST_F(ScenePixels, LoopedSpritesFireEveryWrapAndRunawayRatesEndTheirUpdate) {
    Texture* sheet = texture(2, 2, std::vector<uint8_t>(16, 255));
    auto makeSprite = [&](int frames, int mode, float fps, int& starts) {
        SpriteEntity* s = new SpriteEntity();
        s->setTexture(sheet);
        s->setAnimationFrameSize(Vector2f(1, 1));
        s->setFramesCount(frames);
        s->setMode(mode);
        s->setFPS(fps);
        s->onStart.connect([&starts](Entity*) { ++starts; });
        s->play();
        starts = 0;
        return s;
    };

    struct WrapCase {
        int frames, mode;
        float fps, dt;
        int starts;
        float position;
    };
    const WrapCase wraps[] = {
        {1, 4, 120, 0.5f, 60, 0},   // one wrap per frame
        {4, 4, 10, 1.0f, 2, 2},
        {4, 5, 10, 1.0f, 2, 1},     // backwards from position 3
        {4, 6, 120, 0.5f, 10, 0},   // ping-pong cycle of 6
        {2, 4, 1000, 0.5f, 250, 0},
    };
    for (const WrapCase& c : wraps) {
        int starts = 0;
        SpriteEntity* s = makeSprite(c.frames, c.mode, c.fps, starts);
        s->update(c.dt);
        EXPECT_EQ(starts, c.starts) << c.frames << " frames, mode " << c.mode << ", " << c.fps << " fps";
        EXPECT_FLOAT_EQ(s->getFramePosition(), c.position) << c.frames << " frames, mode " << c.mode;
        s->destroy();
    }

    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Runaway {
        float fps;
        int maxStarts; // over three updates
    };
    const Runaway runaways[] = {
        {1e12f, 3}, {3.4e38f, 3}, {inf, 3}, {-inf, 0}, {std::numeric_limits<float>::quiet_NaN(), 0},
        {1e8f, 3 * 65536}, // follows its wraps only up to a bound
    };
    for (int mode : {4, 5, 6, 7}) {
        for (const Runaway& r : runaways) {
            int starts = 0;
            SpriteEntity* s = makeSprite(4, mode, r.fps, starts);
            for (int i = 0; i < 3; ++i) s->update(0.5f);
            const float position = s->getFramePosition();
            EXPECT_TRUE(position >= 0 && position <= 6) << "mode " << mode << " fps " << r.fps << ": " << position;
            EXPECT_GE(s->getFrame(), 0) << "mode " << mode << " fps " << r.fps;
            EXPECT_LT(s->getFrame(), 4) << "mode " << mode << " fps " << r.fps;
            EXPECT_LE(starts, r.maxStarts) << "mode " << mode << " fps " << r.fps;
            EXPECT_TRUE(s->isPlaying());
            s->destroy();
        }
    }
}

TEST_F(ScenePixels, RenderToTextureDrawsChildrenIntoItsQuad) {
    RTTObject* rtt = new RTTObject(32, 32);
    EXPECT_TRUE(rtt->isOfKind(QELT_KIND_SPRITE_ENTITY));
    rtt->attachTo(m->getGame());
    rtt->setPosition(Vector2f(32, 32));
    SpriteEntity* child = quad(0, 0, 8, 8, Colorf(1, 0, 0, 1));
    child->attachTo(rtt);
    frame();
    frame();
    EXPECT_EQ(pixel(32, 32), (RGB{255, 0, 0}));
    EXPECT_EQ(pixel(44, 44), (RGB{0, 0, 0}));

    // Manual mode keeps the texture as it was until asked.
    rtt->setManuallyUpdated(true);
    child->setColor(Colorf(0, 1, 0, 1));
    frame();
    EXPECT_EQ(pixel(32, 32), (RGB{255, 0, 0}));
    rtt->manuallyUpdate();
    frame();
    EXPECT_EQ(pixel(32, 32), (RGB{0, 255, 0}));
}

// A render target composes its children with its own blend state, where the
// target's alpha accumulates: its texture holds a child's colour already
// weighed by the child's alpha, and the default blend weighs it again when
// the target's quad is drawn. A white child at opacity 0.5 shows about a
// quarter of white where the same quad drawn directly shows half. With
// EBlendModePremultipliedAlpha the quad shows its children as they would be
// drawn directly, over black and over a backdrop alike (but where
// translucent children overlap one another); a colour of (o, o, o, o) then
// fades them as an opacity of o on a plain parent would.
TEST_F(ScenePixels, RenderTargetChildrenShowAsDrawnDirectlyWithPremultipliedBlend) {
    // Right half: a backdrop, drawn first. Top row: the quads drawn directly.
    quad(48, 32, 32, 64, Colorf(0, 0.4f, 0.8f, 1));
    for (float x : {16.0f, 48.0f}) quad(x, 16, 8, 8, Colorf(1, 1, 1, 1))->setOpacity(0.5f);
    // Bottom row: the same quads inside a render target over both halves.
    RTTObject* rtt = new RTTObject(64, 32);
    rtt->attachTo(m->getGame());
    rtt->setPosition(Vector2f(32, 48));
    for (float x : {-16.0f, 16.0f}) {
        SpriteEntity* child = quad(x, 0, 8, 8, Colorf(1, 1, 1, 1));
        child->setOpacity(0.5f);
        child->attachTo(rtt);
    }
    frame();
    frame();
    const RGB overBlack = pixel(16, 16), overBackdrop = pixel(48, 16);
    EXPECT_NEAR(overBlack[0], 128, 2);
    EXPECT_NEAR(overBackdrop[1], 179, 2);
    auto expectNear = [](const RGB& got, const RGB& want, int tolerance) {
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
    };

    // The default blend: the child's alpha counts twice.
    expectNear(pixel(16, 48), RGB{64, 64, 64}, 2);
    expectNear(pixel(48, 48), RGB{64, 115, 166}, 2);

    rtt->setBlend(EBlendModePremultipliedAlpha);
    frame();
    expectNear(pixel(16, 48), overBlack, 2);
    expectNear(pixel(48, 48), overBackdrop, 2);

    // Faded to 0.5 by its colour, as the children at opacity 0.25 would be.
    rtt->setColor(Colorf(0.5f, 0.5f, 0.5f, 0.5f));
    frame();
    expectNear(pixel(16, 48), RGB{64, 64, 64}, 2);
    expectNear(pixel(48, 48), RGB{64, 140, 217}, 2);

    // Where two translucent children overlap, the target's alpha sums theirs
    // (here to 1): the backdrop shows through less than it would directly.
    rtt->setColor(Colorf(1, 1, 1, 1));
    quad(48, 16, 8, 8, Colorf(1, 1, 1, 1))->setOpacity(0.5f);
    SpriteEntity* over = quad(16, 0, 8, 8, Colorf(1, 1, 1, 1));
    over->setOpacity(0.5f);
    over->attachTo(rtt);
    frame();
    frame();
    expectNear(pixel(48, 16), RGB{191, 217, 242}, 2);
    expectNear(pixel(48, 48), RGB{191, 191, 191}, 2);
}

} // namespace
