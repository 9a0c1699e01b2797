// Scroll bars and scroll views on the real scene tree, driven through the
// input dispatcher (world = window coordinates, no window).
#include "foundation/LuaCheckedPtrBinding.h"
#include "input/InputDispatcher.h"
#include "input/ScreenFocusInfo.h"
#include "scene/EntityManager.h"
#include "scene/Rect3dEntity.h"
#include "scene/SpriteEntity.h"
#include "script/ScriptManager.h"
#include "ui/ButtonEntity.h"
#include "ui/ControlsInputScene.h"
#include "ui/WindowEntity.h"
#include "ui/WindowLayerEntity.h"
#include "ui/WindowManager.h"
#include "ui/ScrollBarEntity.h"
#include "ui/ScrollViewEntity.h"
#include "support/SceneInputTest.h"
#include "ui/WindowEntity.h"
#include "ui/WindowLayerEntity.h"
#include "ui/WindowManager.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <luabind/luabind.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace QeltEngine {
namespace {

SpriteEntity* quad(float w, float h) {
    SpriteEntity* s = new SpriteEntity();
    s->setSize(Vector2f(w, h));
    return s;
}

class Scrolling : public test::SceneInputTest {
protected:
    void SetUp() override {
        SceneInputTest::SetUp();
        activate();
        moveTo(5000, 5000);
    }
};

// ---- scroll bars ------------------------------------------------------------------------

class ScrollBars : public Scrolling {
protected:
    void SetUp() override {
        Scrolling::SetUp();
        bar = new ScrollBarEntity(200);
        bar->setPosition(Vector2f(500, 300));
        bar->onValueChange.connect([this](Entity* e, float v) {
            EXPECT_EQ(e, bar);
            changes.push_back(v);
        });
        frame();
    }
    // The window point over the bar's local y (a vertical bar).
    void pointAt(float localY) { moveTo(500, 300 + localY); }
    float thumbY() const { return bar->getThumb()->getY(); }

    ScrollBarEntity* bar = nullptr;
    std::vector<float> changes;
};

TEST_F(ScrollBars, ABuiltBarIsAGreyTrackWithAFiftyLongThumb) {
    EXPECT_EQ(bar->getName(), "ScrollBarEntity");
    EXPECT_TRUE(bar->shouldHoldFocus());
    EXPECT_TRUE(bar->hasBar());
    EXPECT_EQ(bar->getBarRect().getLeftTop(), Vector2f(-5, -100));
    EXPECT_EQ(bar->getBarRect().getRightBottom(), Vector2f(5, 100));
    EXPECT_EQ(bar->getBoundingBox().getSize(), Vector2f(10, 200));
    EXPECT_EQ(bar->getThumbLength(), 50);
    EXPECT_EQ(bar->getValue(), 0);
    Rect3dEntity* track = bar->getTrack();
    EXPECT_EQ(track->getName(), "m_rect");
    EXPECT_EQ(track->getRectSize(), Vector2f(10, 200));
    EXPECT_FALSE(track->isRespondable());
    EXPECT_EQ(track->getBackground()->getColor().r, 0.85f);
    EXPECT_EQ(bar->getThumb()->getPosition().x, 1);
    EXPECT_EQ(bar->getThumb()->getOrder(), 1.0f);
    EXPECT_EQ(bar->getThumbCenter()->getName(), "m_cursor_center");
    EXPECT_EQ(bar->getThumbCenter()->getHeight(), 50);
    EXPECT_EQ(bar->getThumbTopCap()->getName(), "m_cursor_up");
    // Until the sizes are known every value is 0.
    bar->setValue(0.5f);
    EXPECT_EQ(bar->getValue(), 0);
    EXPECT_TRUE(changes.empty());
}

TEST_F(ScrollBars, ThumbFollowsTheVisibleShare) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float content, visible;
        bool shown;
        int thumb;
        float yAt0, yAt1; // thumb group's y at value 0 and at value 1
    } cases[] = {
        {1000, 200, true, 40, -80, 80},
        {1000, 999, true, 199, -1, 0},
        {1000, 500, true, 100, -50, 50},
        {1000, 1000, false, 0, 0, 0},
        {1000, 1500, false, 0, 0, 0},
        // No content, or sizes that are no numbers: everything counts as visible.
        {0, 0, false, 0, 0, 0},
        {0, 100, false, 0, 0, 0},
        {nan, 100, false, 0, 0, 0},
        {1000, -5, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.content) + "/" + std::to_string(c.visible));
        bar->setContentSize(1000, 200);
        bar->setValue(0.5f);
        bar->setContentSize(c.content, c.visible);
        EXPECT_EQ(bar->hasBar(), c.shown);
        EXPECT_EQ(bar->getThumb()->isVisible(), c.shown);
        EXPECT_EQ(bar->getThumb()->isRespondable(), c.shown);
        ResponderQuery query;
        EXPECT_EQ(bar->findResponder(Vector2f(0, 0), query) == bar, c.shown);
        if (!c.shown) {
            EXPECT_EQ(bar->getValue(), 0);
            EXPECT_TRUE(std::isfinite(thumbY()));
            bar->onScroll(-1); // a wheel step while everything fits changes nothing
            EXPECT_EQ(bar->getValue(), 0);
            continue;
        }
        EXPECT_EQ(bar->getThumbLength(), c.thumb);
        EXPECT_EQ(bar->getThumbCenter()->getHeight(), c.thumb);
        EXPECT_EQ(bar->getValue(), 0.5f); // a new share keeps the value
        bar->setValue(0);
        EXPECT_FLOAT_EQ(thumbY(), c.yAt0);
        bar->setValue(1);
        EXPECT_FLOAT_EQ(thumbY(), c.yAt1);
    }
}

TEST_F(ScrollBars, CapsLongerThanTheShareBecomeTheThumb) {
    bar->getThumbTopCap()->setSize(6, 30);
    bar->setContentSize(1000, 500); // share 100: the centre takes 100 - 60
    EXPECT_EQ(bar->getThumbLength(), 100);
    EXPECT_EQ(bar->getThumbCenter()->getHeight(), 40);
    EXPECT_EQ(bar->getThumbTopCap()->getY(), -35);
    EXPECT_EQ(bar->getThumbBottomCap()->getY(), 35);
    bar->setContentSize(1000, 200); // share 40 <= 60: a one-unit centre between the caps
    EXPECT_EQ(bar->getThumbLength(), 70);
    EXPECT_EQ(bar->getThumbCenter()->getHeight(), 1);
    EXPECT_EQ(bar->getThumbTopCap()->getY(), -15);
    EXPECT_EQ(bar->getThumbBottomCap()->getY(), 15);
}

TEST_F(ScrollBars, PressBesideTheThumbJumpsPressOnItKeepsTheGrab) {
    bar->setContentSize(1000, 200);
    SpriteEntity* center = bar->getThumbCenter();
    pointAt(50);
    EXPECT_EQ(center->getColor().r, 0.4f); // pointed at
    press();
    EXPECT_FLOAT_EQ(bar->getValue(), 0.8125f);
    EXPECT_FLOAT_EQ(thumbY(), 50);
    EXPECT_EQ(bar->getGrabOffset(), 0);
    pointAt(1000); // far beyond the bar, still held
    EXPECT_EQ(bar->getValue(), 1);
    release();
    moveTo(5000, 5000);
    EXPECT_EQ(center->getColor().r, 0.5f);
    EXPECT_EQ(bar->getValue(), 1);

    bar->setValue(0);
    changes.clear();
    pointAt(-75);
    press();
    EXPECT_EQ(bar->getGrabOffset(), -5);
    EXPECT_EQ(bar->getValue(), 0);
    EXPECT_TRUE(changes.empty());
    pointAt(5); // the pointer moved 80: the thumb moves 80 under it
    EXPECT_FLOAT_EQ(bar->getValue(), 0.5f);
    EXPECT_FLOAT_EQ(thumbY(), 0);
    release();
    EXPECT_EQ(changes, (std::vector<float>{0.5f}));

    // A press that begins elsewhere does not drag the bar.
    moveTo(900, 600);
    press();
    pointAt(-100);
    EXPECT_FLOAT_EQ(bar->getValue(), 0.5f);
    release();
}

TEST_F(ScrollBars, WheelScrollsTenUnitsOfContentPerStep) {
    // A window of a fresh (and so focused) layer: the wheel follows its focus.
    WindowManager::getInstance()->createWindowLayer()->createWindow()->registerControl(bar);
    bar->setContentSize(1000, 200);
    pointAt(-80); // on the thumb: the press takes the keyboard focus and keeps the value
    press();
    release();
    bar->setValue(0.5f);
    changes.clear();
    input->onMouseWheel(1);
    EXPECT_FLOAT_EQ(bar->getValue(), 0.5f - 0.0125f);
    input->onMouseWheel(-1);
    EXPECT_FLOAT_EQ(bar->getValue(), 0.5f);
    bar->setValue(0.995f);
    input->onMouseWheel(-1);
    EXPECT_EQ(bar->getValue(), 1);
    bar->setValue(1); // the same ratio again: no notification
    EXPECT_EQ(changes, (std::vector<float>{0.5f - 0.0125f, 0.5f, 0.995f, 1}));
}

TEST_F(ScrollBars, AHorizontalBarDoesTheSameArithmeticAlongItsLength) {
    bar->setHorizontal();
    EXPECT_EQ(bar->getRotationDeg(), -90);
    EXPECT_EQ(bar->getTrack()->getRectSize(), Vector2f(200, 10));
    EXPECT_EQ(bar->getTrack()->getRotationDeg(), 90);
    bar->setContentSize(1000, 200);
    const Vector2f at = bar->localToScreen(Vector2f(0, 50));
    EXPECT_NEAR(at.y, 300, 1e-3); // along x on screen
    moveTo(at);
    press();
    release();
    EXPECT_NEAR(bar->getValue(), 0.8125f, 1e-4);
    const Vector2f thumb = bar->getThumb()->getScrPosition();
    EXPECT_NEAR(thumb.x, at.x, 1e-3);
}

TEST_F(ScrollBars, AThumbThatFillsTheBarOrAnEmptyBarNeverGivesNaN) {
    // Caps make the thumb as long as the bar: it has no room to travel.
    ScrollBarEntity* small = new ScrollBarEntity(50);
    small->setPosition(Vector2f(200, 300));
    small->getThumbTopCap()->setSize(6, 40);
    small->setContentSize(1000, 200);
    ASSERT_EQ(small->getThumbLength(), 50);
    frame();
    moveTo(200, 310);
    press();
    release();
    EXPECT_TRUE(std::isfinite(small->getValue()));
    small->setBarSize(10, 0);
    small->setValue(1);
    EXPECT_TRUE(std::isfinite(small->getThumb()->getY()));
    small->setValue(std::nanf(""));
    EXPECT_TRUE(std::isfinite(small->getValue()));
}

// ---- scroll views -------------------------------------------------------------------------

class ScrollViews : public Scrolling {
protected:
    void SetUp() override {
        Scrolling::SetUp();
        view = new ScrollViewEntity();
        view->setPosition(Vector2f(500, 300));
        view->setSize(Vector2f(400, 300));
        view->setContentSize(Vector2f(1000, 300));
        // A plain sprite filling the content: presses on it start the drag.
        m->attachEntity(quad(1000, 300), view->getContent());
        frame();
    }
    float contentX() const { return view->getContent()->getX(); }
    // Drags from the view's centre by `step` per frame for `frames` frames
    // and releases while still moving.
    void flick(const Vector2f& step, int frames) {
        Vector2f p(500, 300);
        moveTo(p);
        press();
        for (int i = 0; i < frames; ++i) {
            p += step;
            input->onMouseMove(p);
            frame();
        }
        release();
    }

    ScrollViewEntity* view = nullptr;
};

TEST_F(ScrollViews, RatiosPlaceTheContentAgainstTheViewEdges) {
    struct Case {
        Vector2f size, content, ratio, position;
    } cases[] = {
        {{400, 300}, {1000, 300}, {0, 0}, {300, 0}},
        {{400, 300}, {1000, 300}, {1, 0}, {-300, 0}},
        {{400, 300}, {1000, 300}, {0.25f, 0}, {150, 0}},
        {{400, 300}, {1000, 900}, {0.5f, 1}, {0, -300}},
        {{400, 300}, {1000, 300}, {2, 0}, {-900, 0}}, // not clamped
        // Content smaller than the view is not treated apart.
        {{400, 300}, {300, 200}, {0, 0}, {-50, -50}},
    };
    for (const Case& c : cases) {
        view->setSize(c.size);
        view->setContentSize(c.content);
        view->setContentPosRatio(c.ratio);
        EXPECT_EQ(view->getContent()->getPosition(), c.position) << c.ratio.x << "," << c.ratio.y;
        const Vector2f back = view->getContentPosRatio();
        EXPECT_FLOAT_EQ(back.x, c.ratio.x);
        // The same height on both gives ratio 0.
        EXPECT_FLOAT_EQ(back.y, c.content.y == c.size.y ? 0 : c.ratio.y);
    }
}

TEST_F(ScrollViews, EitherOrderOfSizesEndsAtTheTopLeft) {
    for (bool sizeFirst : {true, false}) {
        ScrollViewEntity* v = new ScrollViewEntity();
        EXPECT_EQ(v->getName(), "ScrollViewEntity");
        EXPECT_EQ(v->getContent()->getName(), "m_content");
        v->getContent()->setPosition(Vector2f(7, 7));
        if (sizeFirst) v->setSize(Vector2f(400, 300));
        else v->setContentSize(Vector2f(1000, 500));
        EXPECT_EQ(v->getContent()->getPosition(), Vector2f(7, 7)); // only one of the two is known
        if (sizeFirst) v->setContentSize(Vector2f(1000, 500));
        else v->setSize(Vector2f(400, 300));
        EXPECT_EQ(v->getContent()->getPosition(), Vector2f(300, 100)) << sizeFirst;
        v->destroy();
    }
}

TEST_F(ScrollViews, TheViewClipsHitsAndEmptyPartsHitTheView) {
    view->setContentSize(Vector2f(100, 100));
    view->getContent()->setPosition(Vector2f(0, 0));
    view->getContent()->destroyChilds();
    SpriteEntity* inside = quad(40, 40);
    SpriteEntity* outside = quad(40, 40);
    m->attachEntity(inside, view->getContent());
    m->attachEntity(outside, view->getContent());
    outside->setPosition(Vector2f(300, 0)); // beyond the view's right edge
    frame();
    struct Case {
        Vector2f local;
        InputResponder* expected;
    } cases[] = {{{0, 0}, inside}, {{150, 100}, view}, {{300, 0}, nullptr}, {{-201, 0}, nullptr}};
    for (const Case& c : cases) {
        ResponderQuery query;
        EXPECT_EQ(view->findResponder(c.local, query), c.expected) << c.local.x << "," << c.local.y;
    }
}

TEST_F(ScrollViews, AFlickGlidesByTheLastMoveUntilTheEdge) {
    view->setContentPosRatio(Vector2f(0.5f, 0)); // centred: x 0, limits +-300
    flick(Vector2f(12, 5), 3);
    // The vertical component stopped at once: the heights are equal.
    EXPECT_EQ(view->getVelocity(), Vector2f(12, 0));
    std::vector<float> xs;
    for (int i = 0; i < 40; ++i) {
        frame();
        xs.push_back(contentX());
    }
    EXPECT_EQ(view->getContent()->getY(), 0);
    for (std::size_t i = 1; i < xs.size(); ++i) {
        const float step = xs[i] - xs[i - 1];
        if (xs[i] < 300) EXPECT_FLOAT_EQ(step, 12) << i;
        else EXPECT_LE(step, 12) << i;
    }
    EXPECT_EQ(xs.back(), 300);
    EXPECT_EQ(view->getVelocity(), Vector2f(0, 0));

    // A press stops a glide at once.
    flick(Vector2f(-12, 0), 3);
    const float x = contentX();
    moveTo(500, 300);
    press();
    frame();
    EXPECT_EQ(view->getVelocity(), Vector2f(0, 0));
    release();
    frame();
    EXPECT_EQ(contentX(), x - 12); // one more step while the pointer came back to press
}

TEST_F(ScrollViews, HoldingStillBeforeTheReleaseLeavesNothingToGlide) {
    view->setContentPosRatio(Vector2f(0.5f, 0));
    moveTo(500, 300);
    press();
    moveTo(530, 300);
    moveTo(560, 300);
    frame(); // no movement in this frame
    EXPECT_EQ(view->getVelocity(), Vector2f(0, 0));
    release();
    const float x = contentX();
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(contentX(), x);
    EXPECT_FLOAT_EQ(x, 60); // it followed the pointer
}

TEST_F(ScrollViews, AScaledViewKeepsTheContentUnderThePointer) {
    view->setScale(2.0f);
    view->setContentPosRatio(Vector2f(0.5f, 0));
    moveTo(500, 300);
    press();
    moveTo(540, 300);
    moveTo(580, 300);
    frame();
    release();
    EXPECT_FLOAT_EQ(contentX(), 40); // 80 on screen is 40 in the view
}

TEST_F(ScrollViews, AButtonInsideKeepsItsClickAPlainSpriteStartsTheDrag) {
    ButtonEntity* button = createDefaultButtonEntity(Vector2f(60, 40));
    m->attachEntity(button, view->getContent());
    button->setOrder(1); // above the plain sprite
    view->setContentPosRatio(Vector2f(0.5f, 0)); // the button at screen (500, 300)
    int presses = 0;
    button->onPress.connect([&](InputResponder*, ScreenFocusInfo*) { ++presses; });
    frame();
    moveTo(500, 300);
    press();
    EXPECT_FALSE(input->getScreenFocus(1)->isDragging());
    moveTo(520, 300);
    moveTo(500, 300);
    release();
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(contentX(), 0);

    moveTo(600, 300); // the plain sprite
    press();
    EXPECT_EQ(input->getScreenFocus(1)->getDragResponder(), view);
    release();
}

// ---- scripts ----------------------------------------------------------------------------

TEST_F(Scrolling, ScriptsScrollViewsAndPassScrollControlsAsControls) {
    ScriptManager* scripts = ScriptManager::getInstance();
    lua_State* L = scripts->getLuaState();
    // A bar built by engine code, as a tree view builds it; scripts find it by name.
    ScrollBarEntity* bar = new ScrollBarEntity(100);
    bar->setName("bar");
    frame();
    ASSERT_TRUE(scripts->doString(R"(
        v = CreateScrollViewEntity()
        v:setSize(Vector2f(400, 300))
        v:setContentSize(Vector2f(1000, 500))
        content = v:getContent()
        local r = v:getContentPosRatio()
        seen = content:getX() .. " " .. content:getY() .. " " .. r.x .. " " .. r.y
        v:setContentPosRatio(Vector2f(1, 0.5))
        r = v:getContentPosRatio()
        seen = seen .. " | " .. content:getX() .. " " .. r.x .. " " .. r.y
        layer = CreateWindowLayerEntity()
        win = layer:createWindow()
        win:registerControl(v)
        win:registerControl(getGameRoot():getEntityNamed("bar"))
    )", "scroll test"));
    lua_getglobal(L, "seen");
    EXPECT_EQ(std::string(lua_tostring(L, -1)), "300 100 0 0 | -300 1 0.5");
    lua_pop(L, 1);
    lua_getglobal(L, "win");
    WindowEntity* win = luabind::object_cast<WindowEntity*>(luabind::object(luabind::from_stack(L, -1)));
    lua_pop(L, 1);
    ASSERT_NE(win, nullptr);
    const std::vector<ControlEntity*> controls = win->getControls();
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[1], bar);

    // The kept content died with its view: the handle is refused.
    ASSERT_TRUE(scripts->doString("v:destroy()", "scroll test"));
    frame();
    frame();
    ASSERT_TRUE(scripts->doString(R"(
        ok = pcall(function() return content:getX() end)
    )", "scroll test"));
    lua_getglobal(L, "ok");
    EXPECT_FALSE(lua_toboolean(L, -1));
    lua_pop(L, 1);
    scripts->doString("v = nil; content = nil; win = nil; layer:destroy(); layer = nil; collectgarbage()",
                      "scroll test");
}

} // namespace
} // namespace QeltEngine
