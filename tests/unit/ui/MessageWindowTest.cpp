// The engine's message window on the real scene tree, driven through the
// input dispatcher: its layout, its buttons closing it, dragging it by the
// title bar and where a drag stops.
#include "foundation/HostSettings.h"
#include "input/InputDispatcher.h"
#include "platform/window/WindowView.h"
#include "scene/EntityManager.h"
#include "scene/Rect3dEntity.h"
#include "scene/TextEntity.h"
#include "scene/WatchedPtr.h"
#include "ui/ButtonEntity.h"
#include "ui/ControlsInputScene.h"
#include "ui/MessageWindow.h"
#include "ui/WindowEntity.h"
#include "ui/WindowManager.h"
#include "support/SceneInputTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace QeltEngine {
namespace {

// Host settings whose only changing answer is whether the world origin sits at the base rect; its
// base world of 1024 by 768 differs in width from the 1366 by 768 view, so the centre test can
// tell which width the centre came from.
class FakeHost : public HostSettings {
public:
    unsigned char getMinAlphaTestedValue() const override { return 0; }
    bool useShaders() const override { return false; }
    bool checkGLErrors() const override { return false; }
    bool isDebugBorderActive() const override { return false; }
    bool isWorldOriginAtBaseRect() const override { return originAtBase; }
    Vector2f getBaseWorldSize() const override { return Vector2f(1024, 768); }
    void displayLocalizedMessage(const std::string&, const std::string&) override {}
    bool originAtBase = false;
};

// Returns the first direct child with that name, cast without a check, so the caller must know its
// type; nullptr when there is none, which the tests use to assert that a title or cancel button is
// absent.
template <class T>
T* child(Entity* parent, const std::string& name) {
    for (Entity* e : parent->getChilds())
        if (e->getName() == name) return static_cast<T*>(e);
    return nullptr;
}

// A 1366 by 768 world seen one to one (world = window coordinates).
class MessageWindow : public test::SceneInputTest {
protected:
    void SetUp() override {
        // World and window are both 1366 by 768, so pointer positions are world positions and the
        // message window centre is (683, 384).
        view = std::make_unique<WindowView>(Vector2f(1366, 768), Vector2f(1366, 768));
        SceneInputTest::SetUp();
        activate();
        moveTo(5, 5);
    }
    void TearDown() override {
        // Walks a copy of the modal list, so it stays valid whatever destroy does to the manager's
        // own list; the service window is left in place.
        for (WindowEntity* w : std::vector<WindowEntity*>(WindowManager::getInstance()->getModalWindows()))
            if (w != WindowManager::getInstance()->getServiceWindow()) w->destroy();
        SceneInputTest::TearDown();
        // Uninstalls any host a test installed, such as the stack-local FakeHost left installed by
        // the centre test's last case.
        HostSettings::install(nullptr);
        view.reset();
    }

    std::unique_ptr<WindowView> view;
};

TEST_F(MessageWindow, OneOkButtonUnderTheCentredMessage) {
    WindowEntity* w = showMessageWindow("", "Sound is not available.");
    frame();
    EXPECT_TRUE(w->isModal());
    // 683 and 384 are half of 1366 and 768; the 360 by 120 box around that centre spans x 503 to
    // 863 and y 324 to 444.
    EXPECT_FLOAT_EQ(w->getScrX(), 683);
    EXPECT_FLOAT_EQ(w->getScrY(), 384);
    EXPECT_FLOAT_EQ(w->getBoundingBox().getWidth(), 360);
    EXPECT_FLOAT_EQ(w->getBoundingBox().getHeight(), 120);

    TextEntity* message = child<TextEntity>(w, "message");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->getText(), "Sound is not available.");
    EXPECT_FLOAT_EQ(message->getFontSize(), 18);
    EXPECT_FLOAT_EQ(message->getPosition().y, -25);

    Rect3dEntity* background = child<Rect3dEntity>(w, "backgroundRect");
    Rect3dEntity* titleBar = child<Rect3dEntity>(w, "title_bar");
    ASSERT_NE(background, nullptr);
    ASSERT_NE(titleBar, nullptr);
    EXPECT_FLOAT_EQ(titleBar->getRectSize().y, 19);
    // A 19 high bar centred at -69.5 = -60 - 9.5 sits just above the window's top edge at -60.
    EXPECT_FLOAT_EQ(titleBar->getPosition().y, -69.5f);
    EXPECT_EQ(child<TextEntity>(w, "title"), nullptr);

    ButtonEntity* ok = child<ButtonEntity>(w, "okButton");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(child<ButtonEntity>(w, "cancelButton"), nullptr);
    EXPECT_FLOAT_EQ(ok->getPosition().x, 0);
    // Relative (0, 35) puts OK at screen (683, 419), the point a press on it uses.
    EXPECT_FLOAT_EQ(ok->getPosition().y, 35);
    ASSERT_NE(ok->getLabel(), nullptr);
    EXPECT_EQ(ok->getLabel()->getName(), "buttonText");
    EXPECT_EQ(ok->getLabel()->getText(), "OK");
    EXPECT_EQ(ok->getWindow(), w);
    EXPECT_EQ(w->getControls(), std::vector<ControlEntity*>{ok});
}

TEST_F(MessageWindow, TheCentreFollowsTheWorldOrigin) {
    FakeHost host;
    const struct {
        bool installed, originAtBase;
        float x, y;
    } cases[] = {{false, false, 683, 384}, {true, false, 683, 384}, {true, true, 512, 384}};
    for (const auto& c : cases) {
        host.originAtBase = c.originAtBase;
        HostSettings::install(c.installed ? &host : nullptr);
        const Vector2f centre = getMessageWindowCentre();
        EXPECT_FLOAT_EQ(centre.x, c.x) << c.installed << c.originAtBase;
        EXPECT_FLOAT_EQ(centre.y, c.y) << c.installed << c.originAtBase;
    }
}

TEST_F(MessageWindow, EitherButtonOfADialogClosesIt) {
    // OK right of the centre, cancel left of it; window centre (683, 384).
    const struct {
        const char* button;
        float x;
    } cases[] = {{"okButton", 683 + 90}, {"cancelButton", 683 - 90}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        WindowEntity* w = showMessageDialog("Question", "Really?", "Yes", "No");
        WatchedPtr<WindowEntity> watched(w);
        frame();
        ButtonEntity* pressed = child<ButtonEntity>(w, c.button);
        ASSERT_NE(pressed, nullptr);
        EXPECT_FLOAT_EQ(pressed->getScrX(), c.x);
        EXPECT_EQ(child<TextEntity>(w, "title")->getText(), "Question");

        moveTo(c.x, 384 + 35);
        press();
        EXPECT_TRUE(watched.get() != nullptr) << "a press alone closes nothing";
        release();
        frame();
        EXPECT_EQ(watched.get(), nullptr);
        moveTo(5, 5);
    }
}

TEST_F(MessageWindow, ClickingBesideTheButtonsLeavesItOpen) {
    WatchedPtr<WindowEntity> watched(showMessageWindow("", "text"));
    frame();
    // x 833 is still inside the window (right edge 863), but 150 right of the OK button's centre.
    moveTo(683 + 150, 384 + 35);
    press();
    release();
    frame();
    EXPECT_TRUE(watched.get() != nullptr);
}

TEST_F(MessageWindow, TheTitleBarDragsTheWindowUntilItsTopEdgeReaches32) {
    WindowEntity* w = showMessageWindow("Drag me", "text");
    frame();
    // On the title's letters, which begin 5 from the bar's left end.
    const float barX = 683 - 180 + 15, barY = 384 - 60 - 9.5f;
    moveTo(barX, barY);
    press();
    moveTo(barX - 100, barY + 50);
    // The drag of (-100, +50) moves the centre from (683, 384) to (583, 434).
    EXPECT_FLOAT_EQ(w->getScrX(), 583);
    EXPECT_FLOAT_EQ(w->getScrY(), 434);
    // Far up: the title bar's top edge stops at 32.
    moveTo(barX - 100, -500);
    // The bar's top stops at 32, so the window's top is at 32 + 19 and its centre at 32 + 19 + 60
    // = 111.
    EXPECT_FLOAT_EQ(w->getScrY(), 32 + 60 + 19);
    release();
    // Released: the pointer no longer moves it.
    moveTo(900, 600);
    EXPECT_FLOAT_EQ(w->getScrX(), 583);
    EXPECT_FLOAT_EQ(w->getScrY(), 32 + 60 + 19);
}

TEST(MessageWindowClamp, TheDragAreaNarrowedToTheVisibleWorld) {
    const Rectanglef none;
    const Rectanglef world(0.0f, 0.0f, 1366.0f, 768.0f);
    const Rectanglef huge(-500.0f, -500.0f, 4000.0f, 3000.0f);
    const struct {
        const char* what;
        Vector2f in;
        Rectanglef visible;
        Vector2f out;
    } cases[] = {
        {"inside stays", {700, 400}, world, {700, 400}},
        {"no visible world: the drag area alone", {-50, 2000}, none, {0, 802 + 60 + 19}},
        {"no visible world, far right", {5000, 0}, none, {1600, 32 + 60 + 19}},
        {"a larger world keeps the drag area", {5000, 5000}, huge, {1600, 802 + 60 + 19}},
        // The 1366 by 768 world: the centre stays on screen and the title bar
        // above its bottom edge.
        {"right edge of the screen", {5000, 400}, world, {1366, 400}},
        {"bottom edge of the screen", {400, 5000}, world, {400, 768 - 19 + 60 + 19}},
        {"top", {400, -5000}, world, {400, 32 + 60 + 19}},
    };
    for (const auto& c : cases) {
        // 120 is the window height. The expected values show a drag area with x from 0 to 1600 and
        // centre y from 111 to 881, further held inside the visible world: x at most 1366, and y
        // at most 828, where the bar's top is 19 above the bottom edge 768.
        const Vector2f out = clampMessageWindowPosition(c.in, 120, c.visible);
        EXPECT_FLOAT_EQ(out.x, c.out.x) << c.what;
        EXPECT_FLOAT_EQ(out.y, c.out.y) << c.what;
    }
}

} // namespace
} // namespace QeltEngine
