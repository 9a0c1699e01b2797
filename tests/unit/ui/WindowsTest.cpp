// Windows, window layers and the window manager: Tab order inside a window,
// raising windows in a layer, the focused layer and the modal stack.
#include "foundation/LuaCheckedPtrBinding.h"
#include "input/InputDispatcher.h"
#include "scene/EntityManager.h"
#include "scene/WatchedPtr.h"
#include "script/ScriptManager.h"
#include "ui/ControlEntity.h"
#include "ui/ControlsInputScene.h"
#include "ui/WindowEntity.h"
#include "ui/WindowLayerEntity.h"
#include "ui/WindowManager.h"
#include "support/SceneInputTest.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace QeltEngine {
namespace {

// Every focus change, key and scroll an entity receives, as "name+",
// "name-", "name:key/count", "name~delta"; shared by all recorders.
std::vector<std::string>& events() {
    static std::vector<std::string> list;
    return list;
}
std::vector<std::string> takeEvents() {
    std::vector<std::string> out;
    out.swap(events());
    return out;
}

class Recorder : public ControlEntity {
public:
    explicit Recorder(const std::string& name) { setName(name); }
    void onKeyboardFocusGain(ScreenFocusInfo*) override { events().push_back(getName() + "+"); }
    void onKeyboardFocusLoss() override { events().push_back(getName() + "-"); }
    void onKey(QeltKey key, int count, int) override {
        events().push_back(getName() + ":" + std::to_string(key) + "/" + std::to_string(count));
    }
    void onScroll(float delta) override { events().push_back(getName() + "~" + std::to_string(int(delta))); }
};

// A recorder whose hook runs after it has recorded a gain ('+'), a loss
// ('-') or a key ('k').
class Hooked : public Recorder {
public:
    using Recorder::Recorder;
    void onKeyboardFocusGain(ScreenFocusInfo* focus) override {
        Recorder::onKeyboardFocusGain(focus);
        if (hook) hook('+');
    }
    void onKeyboardFocusLoss() override {
        Recorder::onKeyboardFocusLoss();
        if (hook) hook('-');
    }
    void onKey(QeltKey key, int count, int character) override {
        Recorder::onKey(key, count, character);
        if (hook) hook('k');
    }
    std::function<void(char)> hook;
};

// Modal focus notifications as "name:1" / "name:0".
void watchModal(WindowEntity* w, const std::string& name) {
    w->onModalFocusGain.connect([name](Entity*, bool on) { events().push_back(name + ":" + (on ? "1" : "0")); });
}

class Windows : public test::SceneInputTest {
protected:
    void SetUp() override {
        SceneInputTest::SetUp();
        manager = WindowManager::getInstance();
        takeEvents();
    }
    void TearDown() override {
        for (WindowEntity* w : std::vector<WindowEntity*>(manager->getModalWindows())) w->destroy();
        SceneInputTest::TearDown();
        takeEvents();
    }
    // A window in a fresh layer, with n registered recorders "C0".."Cn-1".
    WindowEntity* windowWith(int n, std::vector<Recorder*>& controls) {
        WindowEntity* w = manager->createWindowLayer()->createWindow();
        for (int i = 0; i < n; ++i) {
            controls.push_back(new Recorder("C" + std::to_string(i)));
            controls.back()->attachTo(w);
            w->registerControl(controls.back());
        }
        takeEvents();
        return w;
    }

    // `depth` windows, each the registered control of the one before, and
    // `end` registered with the last. They are made in layers of 500 (cheap
    // to make), and the link into a window that is its layer's top window
    // goes through the layer. The head, a window made last in a layer of
    // its own, holds the keyboard and has the first window registered;
    // nothing is focused yet.
    struct DeepChain {
        WindowEntity* head = nullptr;
        std::vector<WindowEntity*> windows;
        // The layer on the link into each window, or null.
        std::vector<WindowLayerEntity*> layerInto;
    };
    DeepChain deepChain(int depth, ControlEntity* end) {
        DeepChain chain;
        WindowLayerEntity* layer = nullptr;
        for (int i = 0; i < depth; ++i) {
            if (i % 500 == 0) layer = manager->createWindowLayer();
            chain.windows.push_back(layer->createWindow());
        }
        chain.layerInto.assign(depth, nullptr);
        for (int i = 1; i < depth; ++i) {
            WindowEntity* w = chain.windows[i];
            ControlEntity* next = w;
            if (w->getLayer()->getTopWindow() == w) next = chain.layerInto[i] = w->getLayer();
            chain.windows[i - 1]->registerControl(next);
        }
        chain.windows.back()->registerControl(end);
        chain.head = manager->createWindowLayer()->createWindow();
        chain.head->registerControl(chain.windows.front());
        takeEvents();
        return chain;
    }

    WindowManager* manager = nullptr;
};

TEST_F(Windows, TabCyclesForwardThroughTheRegisteredControls) {
    struct Case {
        const char* what;
        int registered;
        int focused;  // index, -1 none, -2 an unregistered control
        std::vector<int> presses;
        std::vector<std::string> expected;
    };
    const std::vector<Case> table = {
        {"none focused starts at the first", 3, -1, {1}, {"C0+"}},
        {"moves on and wraps", 3, 1, {1, 1}, {"C1-", "C2+", "C2-", "C0+"}},
        {"auto-repeat moves, release does not", 2, 0, {1, 2, 0}, {"C0-", "C1+", "C1-", "C0+"}},
        {"unregistered focus goes to the second of two", 2, -2, {1}, {"X-", "C1+"}},
        {"unregistered focus goes to the only one", 1, -2, {1}, {"X-", "C0+"}},
        {"no controls: nothing moves", 0, -1, {1, 0}, {}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        std::vector<Recorder*> controls;
        WindowEntity* w = windowWith(c.registered, controls);
        if (c.focused >= 0) w->switchControlFocus(controls[c.focused], nullptr);
        if (c.focused == -2) {
            Recorder* x = new Recorder("X");
            x->attachTo(w);
            w->switchControlFocus(x, nullptr);
        }
        takeEvents();
        for (int count : c.presses) w->onKey(QELTK_TAB, count, 0);
        // Tab itself never reaches a control.
        EXPECT_EQ(c.expected, takeEvents());
    }
}

TEST_F(Windows, KeysAndTheWheelFollowTheChainToTheFocusedControl) {
    std::vector<Recorder*> controls;
    WindowEntity* w = windowWith(2, controls);
    w->switchControlFocus(controls[1], nullptr);
    int windowKeys = 0;
    w->keyNotification.connect([&](QeltKey, int, int) { ++windowKeys; });
    takeEvents();
    input->onKey(QELTK_A, true, 'a');
    ControlsInputScene::get()->scrollKeyboardFocus(3); // the dispatcher's wheel route
    EXPECT_EQ((std::vector<std::string>{"C1:" + std::to_string(QELTK_A) + "/1", "C1~3"}), takeEvents());
    EXPECT_EQ(1, windowKeys);
    input->onKey(QELTK_A, false, 0);
}

TEST_F(Windows, DestroyedControlsAreDroppedAndOutlivingControlsForgetTheWindow) {
    std::vector<Recorder*> controls;
    WindowEntity* w = windowWith(3, controls);
    w->switchControlFocus(controls[1], nullptr);
    controls[1]->destroy();
    frame();
    takeEvents();
    w->onKey(QELTK_TAB, 1, 0);
    w->onKey(QELTK_A, 1, 0);
    EXPECT_EQ((std::vector<std::string>{"C0+", "C0:" + std::to_string(QELTK_A) + "/1"}), takeEvents());
    EXPECT_EQ(2u, w->getControls().size());

    // A registered control that lives elsewhere outlives the window.
    Recorder* outside = new Recorder("O");
    w->registerControl(outside);
    w->destroy();
    frame();
    EXPECT_EQ(nullptr, outside->getWindow());
    outside->destroy();
    frame();
}

// A screen that makes and drops controls keeps no records of them in its
// window: they go as each control dies, not at the next focus change or
// key. A control registered with two windows is dropped by the one it was
// registered with last and swept out of the other as it registers more.
TEST_F(Windows, DestroyedControlsLeaveNoRecordsBehind) {
    ScriptManager* scripts = ScriptManager::getInstance();
    ASSERT_TRUE(scripts->doString(R"(
        win = CreateWindowLayerEntity():createWindow()
        other = CreateWindowLayerEntity():createWindow()
        kept = createTextFieldEntity()
        win:registerControl(kept)
        function churn(windows)
            for i = 1, 25 do
                local made = {
                    CreateButtonEntity(CreateSpriteEntity(""), CreateSpriteEntity(""), CreateSpriteEntity("")),
                    createSliderEntity(CreateSpriteEntity(""), CreateSpriteEntity("")),
                    createCheckBoxEntity(CreateSpriteEntity(""), CreateSpriteEntity("")),
                    createTextFieldEntity(),
                }
                for _, c in ipairs(made) do
                    for _, w in ipairs(windows) do w:registerControl(c); w:registerControl(c) end
                    c:destroy()
                end
            end
        end
    )", "windows test"));
    lua_State* L = scripts->getLuaState();
    WindowEntity* win = luabind::object_cast<WindowEntity*>(luabind::globals(L)["win"]);
    WindowEntity* other = luabind::object_cast<WindowEntity*>(luabind::globals(L)["other"]);
    for (int round = 0; round < 4; ++round) {
        ASSERT_TRUE(scripts->doString("churn({win})", "windows test"));
        frame();
        EXPECT_EQ(1u, win->getControlRecordCount()) << "round " << round;
    }
    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(scripts->doString("churn({other, win})", "windows test"));
        frame();
        EXPECT_EQ(1u, win->getControlRecordCount()) << "round " << round;
        EXPECT_LE(other->getControlRecordCount(), 2u * 200u) << "round " << round;
    }
    EXPECT_EQ(1u, win->getControls().size());
    scripts->doString("win:destroy(); other:destroy(); kept:destroy(); win = nil; other = nil; kept = nil; churn = nil",
                      "windows test");
    frame();
}

TEST_F(Windows, AWindowThatIsItsOwnFocusedControlDoesNotLoop) {
    std::vector<Recorder*> controls;
    WindowEntity* w = windowWith(1, controls);
    w->registerControl(w);
    int keys = 0;
    w->keyNotification.connect([&](QeltKey, int, int) { ++keys; });
    w->onKey(QELTK_TAB, 1, 0);
    w->onKey(QELTK_TAB, 1, 0);
    EXPECT_EQ(w, w->getFocusedControl());
    w->onKey(QELTK_A, 1, 0);
    w->onScroll(1);
    w->onKeyboardFocusLoss();
    w->onKeyboardFocusGain(nullptr);
    EXPECT_EQ(3, keys);
}

// Windows and layers linked back to where they began: a window registered
// with itself, two windows each the other's focused control, a layer
// registered with its own top window, a window of one layer on top of
// another layer that is its control, a modal window in such a ring. The
// wheel passes along the chain and each window passes it on once (a layer
// reached again through its window hears it again); focus changes and Tab
// end too.
TEST_F(Windows, RingsOfWindowsAndLayersPassTheWheelOnAndEnd) {
    ScriptManager* scripts = ScriptManager::getInstance();
    struct Case {
        const char* what;
        const char* script;
        const char* heard; // the wheel notches each control heard, in listening order
    };
    const Case cases[] = {
        {"a window registered with itself", "w:registerControl(w); w:switchControlFocus(w, nil)", "layer 1 w 1"},
        {"two windows, each the other's focused control",
         "v = layer:createWindow(); listen(v, 'v'); w:registerControl(v); v:registerControl(w); "
         "w:switchControlFocus(v, nil); v:switchControlFocus(w, nil)",
         "layer 1 w 1 v 1"},
        {"a layer registered with its own top window", "w:registerControl(layer); w:switchControlFocus(layer, nil)",
         "layer 2 w 1"},
        {"a window on top of another layer that is its control",
         "other = CreateWindowLayerEntity(); listen(other, 'other'); ow = other:createWindow(); listen(ow, 'ow'); "
         "w:registerControl(other); w:switchControlFocus(other, nil); other:setWindowToTop(w, nil)",
         "layer 0 w 1 other 2 ow 0"},
        {"a modal window in the ring",
         "m = CreateModalWindow(); listen(m, 'm'); m:registerControl(layer); m:switchControlFocus(layer, nil); "
         "w:registerControl(m); w:switchControlFocus(m, nil)",
         "layer 1 w 1 m 1"},
    };
    lua_State* L = scripts->getLuaState();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(scripts->doString(R"(
            heard = {}; order = {}
            function listen(control, name)
                order[#order + 1] = name
                control.onScrolling:add(function() heard[name] = (heard[name] or 0) + 1 end)
            end
            layer = CreateWindowLayerEntity(); listen(layer, "layer")
            w = layer:createWindow(); listen(w, "w")
        )", "windows test"));
        ASSERT_TRUE(scripts->doString(c.script, "windows test"));
        ControlsInputScene::get()->scrollKeyboardFocus(1);
        input->onKey(QELTK_TAB, true, 0);
        input->onKey(QELTK_TAB, false, 0);
        ASSERT_TRUE(scripts->doString(R"(
            layer:setWindowToTop(w, nil)
            w:switchControlFocus(nil, nil)
            out = ""
            for _, name in ipairs(order) do
                out = out .. (out == "" and "" or " ") .. name .. " " .. (heard[name] or 0)
            end
            for _, e in pairs({layer, other, m}) do e:destroy() end
            layer = nil; w = nil; v = nil; other = nil; ow = nil; m = nil
        )", "windows test"));
        lua_getglobal(L, "out");
        EXPECT_STREQ(c.heard, lua_tostring(L, -1));
        lua_pop(L, 1);
        frame();
    }
    scripts->doString("heard = nil; order = nil; out = nil; listen = nil; collectgarbage()", "windows test");
}

// Chains far deeper than the stack could take a frame per window: focus
// switched onto the chain, a key, a wheel step, the loss and the gain of
// the focus through the window manager each reach its end, and on the way
// back every window and layer of it runs its own key and wheel handling,
// the nearest to the end first.
TEST_F(Windows, DeepChainsPassFocusKeysAndTheWheelWithoutRecursion) {
    const int depth = 200000;
    DeepChain chain = deepChain(depth, new Recorder("end"));
    // Window i as i, the layer on the link into window i as -i.
    std::vector<int> heard;
    std::vector<int> expected;
    for (int i = depth - 1; i >= 0; --i) {
        chain.windows[i]->keyNotification.connect([&heard, i](QeltKey, int, int) { heard.push_back(i); });
        chain.windows[i]->onScrolling.connect([&heard, i](float) { heard.push_back(i); });
        expected.push_back(i);
        if (WindowLayerEntity* layer = chain.layerInto[i]) {
            layer->keyNotification.connect([&heard, i](QeltKey, int, int) { heard.push_back(-i); });
            layer->onScrolling.connect([&heard, i](float) { heard.push_back(-i); });
            expected.push_back(-i);
        }
    }
    ASSERT_GT(expected.size(), static_cast<size_t>(depth) + 100);

    chain.head->switchControlFocus(chain.windows.front(), nullptr);
    EXPECT_EQ((std::vector<std::string>{"end+"}), takeEvents());
    manager->onKeyEvent(QELTK_A, 1, 'a');
    EXPECT_EQ((std::vector<std::string>{"end:" + std::to_string(QELTK_A) + "/1"}), takeEvents());
    EXPECT_TRUE(heard == expected) << heard.size() << " heard of " << expected.size();
    heard.clear();
    manager->onScrollEvent(2);
    EXPECT_EQ((std::vector<std::string>{"end~2"}), takeEvents());
    EXPECT_TRUE(heard == expected) << heard.size() << " heard of " << expected.size();

    // Another layer takes the keyboard, then the head's layer again.
    manager->createWindowLayer()->createWindow();
    EXPECT_EQ((std::vector<std::string>{"end-"}), takeEvents());
    chain.head->getLayer()->setWindowToTop(chain.head, nullptr);
    EXPECT_EQ((std::vector<std::string>{"end+"}), takeEvents());
    chain.head->switchControlFocus(nullptr, nullptr);
    EXPECT_EQ((std::vector<std::string>{"end-"}), takeEvents());
}

// Handlers that change a deep chain while a walk is down it: the walk goes
// back over the levels it went through, as one call per level did; the next
// walk follows the chain as they left it; and an error that unwinds a walk
// leaves no window believing it is still passing something on.
TEST_F(Windows, HandlersChangingADeepChainUnderAWalk) {
    const int depth = 200000;
    const int mid = depth / 2;
    Hooked* end = new Hooked("end");
    DeepChain chain = deepChain(depth, end);
    WindowEntity* middle = chain.windows[mid];
    int heard = 0;
    for (WindowEntity* w : chain.windows) w->keyNotification.connect([&heard](QeltKey, int, int) { ++heard; });
    chain.head->switchControlFocus(chain.windows.front(), nullptr);
    takeEvents();
    auto key = [&](QeltKey k) {
        heard = 0;
        manager->onKeyEvent(k, 1, 0);
    };
    const std::string keyA = "end:" + std::to_string(QELTK_A) + "/1";

    // The end's handler registers the middle window with the head and
    // focuses it there (no window still passing the key hears a loss or a
    // gain), and destroys the window above the middle one.
    end->hook = [&](char what) {
        if (what != 'k') return;
        chain.head->registerControl(middle);
        chain.head->switchControlFocus(middle, nullptr);
        chain.windows[mid - 1]->destroy();
    };
    key(QELTK_A);
    end->hook = nullptr;
    EXPECT_EQ((std::vector<std::string>{keyA}), takeEvents());
    EXPECT_EQ(depth, heard);
    frame();
    key(QELTK_A);
    EXPECT_EQ((std::vector<std::string>{keyA}), takeEvents());
    EXPECT_EQ(depth - mid, heard);

    // An error out of the end's handler unwinds the walk; the next key
    // goes down the whole chain again.
    end->hook = [](char what) {
        if (what == 'k') throw std::runtime_error("handler error");
    };
    EXPECT_THROW(key(QELTK_A), std::runtime_error);
    end->hook = nullptr;
    takeEvents();
    key(QELTK_A);
    EXPECT_EQ((std::vector<std::string>{keyA}), takeEvents());
    EXPECT_EQ(depth - mid, heard);

    // The end's gain handler cuts the chain at a layer between the middle
    // and the end: the gain walk ends, and keys stop at the cut.
    int cut = mid + 1;
    while (!chain.layerInto[cut]) ++cut;
    end->hook = [&](char what) {
        if (what == '+') chain.layerInto[cut]->setWindowToTop(nullptr, nullptr);
    };
    chain.head->switchControlFocus(nullptr, nullptr);
    chain.head->switchControlFocus(middle, nullptr);
    end->hook = nullptr;
    EXPECT_EQ((std::vector<std::string>{"end-", "end+"}), takeEvents());
    key(QELTK_A);
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ(cut - mid, heard);
}

TEST_F(Windows, RaisingAWindowReordersItsLayerAndFocusesTheLayer) {
    WindowLayerEntity* layer = manager->createWindowLayer();
    WindowEntity* w1 = layer->createWindow();
    WindowEntity* w2 = layer->createWindow();
    WindowEntity* w3 = layer->createWindow();
    // Each new window goes on top; those above order 0 move down by one.
    EXPECT_EQ((std::vector<float>{0, 1, 3}), (std::vector<float>{w1->getOrder(), w2->getOrder(), w3->getOrder()}));
    EXPECT_EQ(w3, layer->getTopWindow());
    w1->setOrder(1);
    w2->setOrder(2);
    WindowLayerEntity* other = manager->createWindowLayer();
    other->createWindow();
    EXPECT_EQ(other, manager->getFocusedLayer());

    layer->setWindowToTop(w1, nullptr);
    EXPECT_EQ((std::vector<float>{3, 1, 2}), (std::vector<float>{w1->getOrder(), w2->getOrder(), w3->getOrder()}));
    EXPECT_EQ(layer, manager->getFocusedLayer());
    layer->setWindowToTop(w1, nullptr);
    EXPECT_EQ((std::vector<float>{3, 1, 2}), (std::vector<float>{w1->getOrder(), w2->getOrder(), w3->getOrder()}));

    // The destroyed top window is not kept.
    w1->destroy();
    frame();
    EXPECT_EQ(nullptr, layer->getTopWindow());
}

TEST_F(Windows, ADestroyedLayerIsNeverKeptFocused) {
    WindowLayerEntity* a = manager->createWindowLayer();
    a->createWindow();
    WindowLayerEntity* b = manager->createWindowLayer();
    b->createWindow();
    ASSERT_EQ(b, manager->getFocusedLayer());
    b->destroy();
    frame();
    EXPECT_EQ(a, manager->getFocusedLayer());

    // A layer made later and never focused sits behind the focused one.
    WindowLayerEntity* later = manager->createWindowLayer();
    WatchedPtr<WindowLayerEntity> focused(a);
    a->destroy();
    frame();
    EXPECT_FALSE(focused.get());
    EXPECT_NE(nullptr, manager->getFocusedLayer());
    for (WindowLayerEntity* l : manager->getLayers()) EXPECT_NE(static_cast<void*>(l), focused.raw());
    (void)later;
}

TEST_F(Windows, ModalWindowsStackAboveTheLayersAndTakeTheKeys) {
    std::vector<Recorder*> controls;
    WindowEntity* layered = windowWith(1, controls);
    layered->switchControlFocus(controls[0], nullptr);
    takeEvents();

    WindowEntity* a = manager->createWindow();
    Recorder* ca = new Recorder("A0");
    ca->attachTo(a);
    a->registerControl(ca);
    watchModal(a, "A");
    EXPECT_EQ((std::vector<std::string>{"C0-"}), takeEvents());
    frame();
    EXPECT_EQ(m->getGui(), a->getParent());
    EXPECT_TRUE(a->isModal());
    // A modal window takes every point none of its children takes.
    EXPECT_EQ(a, m->findResponderAt(Vector2f(4321, 1234), static_cast<Entity*>(nullptr)));

    // Keys go to the top modal window only.
    manager->onKeyEvent(QELTK_TAB, 1, 0);
    EXPECT_EQ((std::vector<std::string>{"A0+"}), takeEvents());

    WindowEntity* b = manager->createWindow();
    watchModal(b, "B");
    EXPECT_EQ((std::vector<std::string>{"A:0", "A0-"}), takeEvents());
    EXPECT_EQ(b, manager->getKeyboardFocus());

    // While a modal window is up, raising a layer window reaches no layer.
    layered->getLayer()->setWindowToTop(layered, nullptr);
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ(b, manager->getKeyboardFocus());

    // Destroying the top hands the modal focus down without a gain.
    b->destroy();
    frame();
    EXPECT_EQ((std::vector<std::string>{"B:0", "A:1"}), takeEvents());
    EXPECT_EQ(a, manager->getKeyboardFocus());

    // Destroying the lower of two: no modal notification, gain to the layer.
    WindowEntity* c = manager->createWindow();
    watchModal(c, "C");
    takeEvents();
    a->destroy();
    frame();
    EXPECT_EQ((std::vector<std::string>{"C0+"}), takeEvents());
    EXPECT_EQ(c, manager->getKeyboardFocus());
    c->destroy();
    frame();
    EXPECT_TRUE(manager->getModalWindows().empty());
    EXPECT_EQ(layered->getLayer(), manager->getKeyboardFocus());
}

TEST_F(Windows, TheKeyboardFocusChainIsLoggedOncePerHolder) {
    std::vector<Recorder*> controls;
    WindowEntity* w = windowWith(1, controls);
    w->setName("W");
    w->getLayer()->setName("L");
    w->switchControlFocus(controls[0], nullptr);
    takeEvents();
    auto rows = [](const std::string& out) {
        std::vector<std::string> found;
        for (size_t at = out.find("Keyboard focus chain:  "); at != std::string::npos;
             at = out.find("Keyboard focus chain:  ", at + 1))
            found.push_back(out.substr(at + 23, out.find_first_of("\r\n", at) - at - 23));
        return found;
    };
    InputDispatcher::setStandaloneLogLevel(1);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i) {
        input->onKey(QELTK_A, true, 'a');
        input->onKey(QELTK_A, false, 'a');
    }
    WindowEntity* modal = manager->createWindow();
    modal->setName("M");
    input->onKey(QELTK_B, true, 'b');
    ControlsInputScene::get()->scrollKeyboardFocus(1);
    input->onKey(QELTK_B, false, 'b');
    modal->destroy();
    frame();
    input->onKey(QELTK_A, true, 'a');
    input->onKey(QELTK_A, false, 'a');
    const std::vector<std::string> found = rows(testing::internal::GetCapturedStdout());
    InputDispatcher::setStandaloneLogLevel(0);
    ASSERT_EQ(3u, found.size());
    EXPECT_EQ(0u, found[0].find("'L'")) << found[0];
    EXPECT_EQ(0u, found[1].find("'M'")) << found[1];
    EXPECT_EQ(0u, found[2].find("'L'")) << found[2];
    // Keys went to the layer's control, then to the modal window (which has
    // none: the key and the wheel stop there), then back to the control,
    // which the popped modal window does not give a new gain.
    std::vector<std::string> expected = {"C0:65/1", "C0:65/0", "C0:65/1", "C0:65/0", "C0:65/1", "C0:65/0",
                                         "C0-", "C0:65/1", "C0:65/0"};
    EXPECT_EQ(expected, takeEvents());
}

TEST_F(Windows, ScriptsMakeLayersModalWindowsAndRegisterControls) {
    ScriptManager* scripts = ScriptManager::getInstance();
    ASSERT_TRUE(scripts->doString(R"(
        seen = ""
        local layer = CreateWindowLayerEntity()
        local w = layer:createWindow()
        layer:setWindowToTop(w, nil)
        w:registerControl(w)
        w:switchControlFocus(nil, nil)
        modal = CreateModalWindow()
        modal.onModalFocusGain:add(function(e, on) seen = seen .. tostring(on) end)
        modal:destroy()
    )", "windows test"));
    frame();
    lua_State* L = scripts->getLuaState();
    lua_getglobal(L, "seen");
    EXPECT_STREQ("false", lua_tostring(L, -1));
    lua_pop(L, 1);
    // The handle of the destroyed window is checked, not dangling.
    EXPECT_FALSE(scripts->doString("modal:registerControl(nil)", "windows test"));
    scripts->doString("modal = nil; seen = nil; collectgarbage()", "windows test");
}

} // namespace
} // namespace QeltEngine
