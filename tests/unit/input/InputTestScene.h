#pragma once
// A small responder tree standing in for the scene: axis-aligned boxes in
// world coordinates, children hit topmost (last added) first, and a recorder
// of every event delivery.

#include "foundation/Log.h"
#include "input/InputDispatcher.h"
#include "input/InputResponder.h"
#include "input/InputScene.h"
#include "input/ScreenFocusInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace QeltEngine {
namespace test {

class Box : public InputResponder {
public:
    // A box without size never answers for itself (like a plain entity).
    Box(const std::string& name, Box* parent, float left = 0, float top = 0, float right = 0,
        float bottom = 0)
        : m_left(left), m_top(top), m_right(right), m_bottom(bottom) {
        setName(name);
        if (parent) parent->attach(this);
    }

    // Boxes may die before their parent (locals of a test): like entities,
    // they are released by the dispatcher first, then leave the tree.
    ~Box() override {
        if (InputDispatcher* input = InputDispatcher::peekInstance()) input->releaseResponder(this);
        if (m_parentBox) m_parentBox->detach(this);
        for (Box* child : m_children) {
            child->m_parentBox = nullptr;
            child->setParentResponder(nullptr);
        }
    }

    void attach(Box* child) {
        child->setParentResponder(this);
        child->m_parentBox = this;
        m_children.push_back(child);
    }
    // Leaves its parent's list and goes under `parent` as an entity moves:
    // one parent link set, none cleared on the way.
    void moveUnder(Box* parent) {
        if (m_parentBox) {
            std::vector<Box*>& siblings = m_parentBox->m_children;
            siblings.erase(std::find(siblings.begin(), siblings.end(), this));
        }
        parent->attach(this);
    }
    void detach(Box* child) {
        for (auto it = m_children.begin(); it != m_children.end(); ++it)
            if (*it == child) { m_children.erase(it); break; }
        child->setParentResponder(nullptr);
        child->m_parentBox = nullptr;
    }

    InputResponder* findResponder(const Vector2f& point, ResponderQuery& query) override {
        if (this == query.skip) return nullptr;
        for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
            if (!(*it)->isRespondable()) continue;
            if (InputResponder* hit = (*it)->findResponder(point, query)) return hit;
        }
        if (m_right > m_left && point.x >= m_left && point.x <= m_right && point.y >= m_top &&
            point.y <= m_bottom) {
            setLocalHitPosition(Vector2f(point.x - m_left, point.y - m_top));
            return this;
        }
        return nullptr;
    }

private:
    float m_left, m_top, m_right, m_bottom;
    std::vector<Box*> m_children;
    Box* m_parentBox = nullptr;
};

class BoxScene : public InputScene {
public:
    BoxScene() : root("root", nullptr), game("game", &root) {}
    InputResponder* getRootResponder() override { return &root; }
    InputResponder* getGameResponder() override { return &game; }
    void update(float) override { calls.push_back("entities.update"); }
    void processPending() override { calls.push_back("entities.pending"); }
    void draw() override { calls.push_back("draw"); }
    void scrollKeyboardFocus(float notches) override { scrolled.push_back(notches); }

    Box root;
    Box game;
    std::vector<std::string> calls;
    std::vector<float> scrolled;
};

// "name.event" for every delivery to the responders it watches, in order.
class EventRecorder {
public:
    void watch(InputResponder& r) {
        const std::string name = r.getName();
        struct Item { InputResponder::EventNotification InputResponder::*event; const char* label; };
        static const Item items[] = {
            {&InputResponder::onFocusIn, "onFocusIn"},
            {&InputResponder::onFocusOut, "onFocusOut"},
            {&InputResponder::onFocusKeep, "onFocusKeep"},
            {&InputResponder::onSlide, "onSlide"},
            {&InputResponder::onClickBegin, "onClickBegin"},
            {&InputResponder::onClickEnd, "onClickEnd"},
            {&InputResponder::onRightClickBegin, "onRightClickBegin"},
            {&InputResponder::onRightClickEnd, "onRightClickEnd"},
            {&InputResponder::onDragFocusIn, "onDragFocusIn"},
            {&InputResponder::onDragFocusOut, "onDragFocusOut"},
            {&InputResponder::onDragFocusKeep, "onDragFocusKeep"},
            {&InputResponder::onDragFinish, "onDragFinish"},
            {&InputResponder::onDragAbort, "onDragAbort"},
            {&InputResponder::onDragClickBegin, "onDragClickBegin"},
            {&InputResponder::onDragClickEnd, "onDragClickEnd"},
            {&InputResponder::onDragRightClickBegin, "onDragRightClickBegin"},
            {&InputResponder::onDragRightClickEnd, "onDragRightClickEnd"},
        };
        for (const Item& item : items) {
            std::string label = name + "." + item.label;
            (r.*(item.event)).connect([this, label](InputResponder*, ScreenFocusInfo*) {
                if (!m_paused) events.push_back(label);
            });
        }
    }
    // Keep-alive events arrive every frame; most tests leave them out.
    std::vector<std::string> take(bool withKeeps = false) {
        std::vector<std::string> out;
        for (const std::string& e : events) {
            if (!withKeeps && (e.find(".onFocusKeep") != std::string::npos ||
                               e.find(".onSlide") != std::string::npos ||
                               e.find(".onDragFocusKeep") != std::string::npos))
                continue;
            out.push_back(e);
        }
        events.clear();
        return out;
    }
    void setPaused(bool paused) { m_paused = paused; }

    std::vector<std::string> events;

private:
    bool m_paused = false;
};

using Events = std::vector<std::string>;

// The dispatcher on a box scene with the mouse focus created by activation,
// at world = window coordinates.
class InputFixture : public ::testing::Test {
protected:
    void SetUp() override {
        InputDispatcher::setStandaloneLogLevel(0);
        InputDispatcher::setScene(&scene);
        input = InputDispatcher::getInstance();
        input->activationSignal.notify(true);
    }

    void TearDown() override {
        input->update(0.0f); // lets pending requests run out
        input->clearFocuses();
        input->clearKeyStates();
        input->setSimulateTouch(false);
        input->setMultiTouchEnabled(true);
        InputDispatcher::setScene(nullptr);
        InputDispatcher::setStandaloneLogLevel(0);
    }

    ScreenFocusInfo* mouse() { return input->getScreenFocus(InputDispatcher::kMouseFocusId); }

    void moveTo(float x, float y) {
        input->onMouseMove(Vector2f(x, y));
        input->update(1.0f / 60);
    }
    void press(int button = QELT_MOUSE_LEFT) { input->mouseButtonSignal.notify(button, true, 1); }
    void release(int button = QELT_MOUSE_LEFT) { input->mouseButtonSignal.notify(button, false, 1); }
    void frame() { input->update(1.0f / 60); }

    BoxScene scene;
    InputDispatcher* input = nullptr;
    EventRecorder rec;
};

} // namespace test
} // namespace QeltEngine
